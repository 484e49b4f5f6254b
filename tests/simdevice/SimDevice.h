#pragma once
// A simulated device on 127.0.0.1 (or ::1): a real UDP peer for the tool's tests, the
// benchmark and the demo. It takes command datagrams like a converter in its
// bootloader, keeps every record it got and acknowledges them, with switchable
// faults. Plain C++ and POSIX sockets, no Qt: it answers from a thread of its
// own, so it keeps answering while the tool's main thread is busy in a
// transfer.
//
// Every datagram it sends goes to its own loopback address and nowhere else.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ChecksumCipher.h"
#include "Datagram.h"
#include "FirmwareImage.h"
#include "Loopback.h"

namespace simdevice {

inline constexpr uint16_t kDevicePort = 31461;
inline constexpr uint16_t kToolPort = 31462;

// How the device answers records. Every field combines with the others; the
// default is a healthy device.
struct Behaviour {
  // Never answer.
  bool silent = false;
  // Also answer records whose ac is 3. A real device restarts after such a
  // record instead of answering it.
  bool answerFinalRecords = false;
  // Send every acknowledgement twice.
  bool answerTwice = false;
  // Delay of every acknowledgement; reception goes on meanwhile.
  std::chrono::milliseconds replyDelay{0};
  // Per pn, overrides replyDelay.
  std::map<uint16_t, std::chrono::milliseconds> replyDelayByPn;
  // Per pn, how many of its first sends get no answer (counted since the
  // device started; a later SetBehaviour does not reset the count).
  std::map<uint16_t, unsigned> dropFirstSends;
  // Encipher acknowledgements under these words instead of the device's.
  std::optional<FixedKeyWords> replyKeyWords;
  // MAC field (and so key word k0) of acknowledgements instead of the MAC
  // field of the received frame.
  std::optional<MacBytes> replyMac;
  // Acknowledgements with a wrong body CRC (the frame CRC stays right).
  bool corruptBodyCrc = false;
};

struct ReceivedRecord {
  RecordData data{};  // the 280 data bytes as deciphered
  std::chrono::steady_clock::time_point receivedAt;
  uint16_t senderPort = 0;
  unsigned sendNumber = 0;  // 1 for the first datagram with this pn, 2 for its repeat...
  bool answered = false;    // an acknowledgement was sent or scheduled
};

struct Counters {
  size_t datagrams = 0;  // everything received, empty datagrams included
  size_t rejected = 0;   // failed the frame or body checks: junk, wrong key
  size_t ignored = 0;    // a correct frame that is not a record (other command or length)
  size_t records = 0;
  size_t acksSent = 0;  // datagrams actually sent, a double answer counts two
};

struct SimDeviceConfig {
  FixedKeyWords keyWords{};
  // Where it listens, and where the tool's port is: 127.0.0.1 or ::1.
  Family family = Family::IPv4;
  uint16_t port = 0;  // 0: the system chooses; see SimDevice::Port()
  uint16_t toolPort = kToolPort;
  Behaviour behaviour;
  // Called on the device's thread after each record, outside the device's
  // lock; may call the device's accessors.
  std::function<void(const ReceivedRecord&)> onRecord;
};

enum class Greeting {
  MacSearch,  // converter searching for a new MAC
  AppSearch,  // converter searching for a new application
  Bridge,
};

struct GreetingShape {
  std::string_view trailing{};     // bytes after the MAC text
  std::optional<size_t> length{};  // cut or pad to exactly this many bytes
  char padByte = ' ';
};

// Fixed text + macText + trailing, then cut or padded to shape.length. The MAC
// text is not validated and may hold any bytes, zero bytes included.
std::string BuildGreeting(Greeting kind, std::string_view macText, const GreetingShape& shape = {});

class SimDevice {
 public:
  // Binds its loopback address:config.port and starts answering. Throws std::system_error
  // when the socket cannot be set up.
  explicit SimDevice(SimDeviceConfig config);
  ~SimDevice();
  SimDevice(const SimDevice&) = delete;
  SimDevice& operator=(const SimDevice&) = delete;

  // Joins the thread and closes the socket; acknowledgements still scheduled
  // are dropped. Idempotent.
  void Stop();

  // The bound port (never 0).
  uint16_t Port() const { return port_; }

  // Takes effect for records received after the call.
  void SetBehaviour(const Behaviour& behaviour);

  // Sends BuildGreeting(kind, macText, shape) from the device's socket to
  // its loopback address:toolPort. False when the send failed or the device is stopped.
  bool SendGreeting(Greeting kind, std::string_view macText, const GreetingShape& shape = {});

  std::vector<ReceivedRecord> Records() const;
  Counters GetCounters() const;

  // Wait, at most timeout, until so many records / datagrams have been taken.
  bool WaitForRecords(size_t count, std::chrono::milliseconds timeout) const;
  bool WaitForDatagrams(size_t count, std::chrono::milliseconds timeout) const;

 private:
  struct PendingReply {
    std::chrono::steady_clock::time_point due;
    std::vector<uint8_t> datagram;
  };

  void Run();
  void ReceiveAll();
  void HandleDatagram(std::vector<uint8_t>& datagram, uint16_t senderPort);
  std::vector<uint8_t> BuildReply(const AckValues& ack, const MacBytes& frameMac,
                                  const Behaviour& behaviour) const;
  void SendDueReplies();
  bool SendToTool(const std::vector<uint8_t>& datagram);

  const FixedKeyWords keyWords_;
  const Family family_;
  const uint16_t toolPort_;
  const std::function<void(const ReceivedRecord&)> onRecord_;
  int socket_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;

  // Touched by the device thread only.
  std::vector<PendingReply> pending_;
  std::map<uint16_t, unsigned> sendsByPn_;
  std::vector<uint8_t> receiveBuffer_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Behaviour behaviour_;
  std::vector<ReceivedRecord> records_;
  Counters counters_;
};

struct FloodConfig {
  uint16_t toolPort = kToolPort;
  size_t maxDatagrams = 20000;
  std::chrono::milliseconds duration{2000};  // spread over it, and never longer
  uint32_t seed = 1;
  // Near-valid frames are built under these words, so that some of them pass
  // the frame CRC and fail only later checks. None is a valid acknowledgement.
  FixedKeyWords keyWords{};
};

struct FloodResult {
  size_t sent = 0;
  size_t greetings = 0;
  size_t nearFrames = 0;
};

// Sends a bounded burst of junk, near-valid frames and greetings (0 to 600
// bytes each) from an ephemeral socket on 127.0.0.1 to 127.0.0.1:toolPort.
// Returns when maxDatagrams were sent or duration has passed, whichever comes
// first. Throws std::system_error when the socket cannot be set up.
FloodResult Flood(const FloodConfig& config);

}  // namespace simdevice
