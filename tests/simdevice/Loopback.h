#pragma once
// UDP on the loopback address, 127.0.0.1 (or ::1), with plain POSIX sockets:
// what the simulated device, its tests and the benchmark share.

#include <netinet/in.h>

#include <cstdint>
#include <span>
#include <utility>

namespace simdevice {

// Closes the descriptor it holds, unless released.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  ~UniqueFd();
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int Get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// 127.0.0.1:port.
sockaddr_in LoopbackAddress(uint16_t port);

enum class Blocking { No, Yes };

// Which loopback address: 127.0.0.1 or ::1.
enum class Family { IPv4, IPv6 };

// A UDP socket bound to the loopback address:port (0: the system chooses),
// with the port it got. Throws std::system_error when it cannot be set up.
std::pair<UniqueFd, uint16_t> BindLoopback(uint16_t port, Blocking blocking = Blocking::No,
                                           Family family = Family::IPv4);

// Sends bytes as one datagram to the loopback address:port from fd, a socket
// of that family; false when not all went.
bool SendToLoopback(int fd, uint16_t port, std::span<const uint8_t> bytes,
                    Family family = Family::IPv4);

// The port of a sender address that recvfrom filled in.
uint16_t PortOf(const sockaddr_storage& address);

}  // namespace simdevice
