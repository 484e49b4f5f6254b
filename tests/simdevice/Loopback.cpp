/*
 * Builds loopback socket addresses for IPv4 or IPv6 and sets up, sends on and reads the ports of
 * plain POSIX UDP sockets. BindLoopback creates the socket, binds it to the family's loopback
 * address through LoopbackOf, then reads the bound port back, so that a port of 0 yields the one
 * the system chose. SendToLoopback builds the same kind of address as its destination. Setup
 * failures throw std::system_error carrying errno, while a failed send is only reported as false.
 */
#include "Loopback.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace simdevice {
namespace {

// Builds the exception from errno straight away, before another call can change it.
[[noreturn]] void ThrowErrno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// The loopback address:port of the family, with its length.
std::pair<sockaddr_storage, socklen_t> LoopbackOf(Family family, uint16_t port) {
  // Zeroed, so that the bytes past the family's own struct stay 0; the returned length tells the
  // kernel how many of them count.
  sockaddr_storage storage{};
  if (family == Family::IPv4) {
    const sockaddr_in address = LoopbackAddress(port);
    std::memcpy(&storage, &address, sizeof address);
    return {storage, sizeof address};
  }
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(port);
  address.sin6_addr = in6addr_loopback;
  std::memcpy(&storage, &address, sizeof address);
  return {storage, sizeof address};
}

}  // namespace

// A descriptor of -1 marks a moved-from or released holder, which closes nothing.
UniqueFd::~UniqueFd() {
  if (fd_ >= 0) close(fd_);
}

sockaddr_in LoopbackAddress(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

std::pair<UniqueFd, uint16_t> BindLoopback(uint16_t port, Blocking blocking, Family family) {
  // SOCK_CLOEXEC keeps the descriptor out of child processes; without SOCK_NONBLOCK, recvfrom on a
  // drained socket would block instead of failing with EAGAIN.
  const int type = SOCK_DGRAM | SOCK_CLOEXEC | (blocking == Blocking::No ? SOCK_NONBLOCK : 0);
  UniqueFd fd(socket(family == Family::IPv4 ? AF_INET : AF_INET6, type, 0));
  if (fd.Get() < 0) ThrowErrno("socket");
  auto [address, length] = LoopbackOf(family, port);
  if (bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    ThrowErrno(family == Family::IPv4 ? "bind 127.0.0.1" : "bind ::1");
  }
  // Needed because with port 0 only the kernel knows the port it chose; address and length are
  // reused and overwritten with the bound address.
  if (getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ThrowErrno("getsockname");
  }
  return {std::move(fd), PortOf(address)};
}

bool SendToLoopback(int fd, uint16_t port, std::span<const uint8_t> bytes, Family family) {
  const auto [address, length] = LoopbackOf(family, port);
  // A short count is reported as false just like a failed call, so true means the whole datagram
  // went.
  return sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&address),
                length) == static_cast<ssize_t>(bytes.size());
}

// Anything that is not AF_INET6 is read as sockaddr_in.
uint16_t PortOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  }
  return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
}

}  // namespace simdevice
