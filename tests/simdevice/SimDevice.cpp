/*
 * Simulates a device on a loopback UDP port. A background thread polls the socket and a wake pipe,
 * opens each datagram as a frame, records those carrying a record command and, as the current
 * Behaviour says, answers with an acknowledgement at once or after a delay. The behaviour, records
 * and counters shared with the test thread sit under one mutex, and a condition variable wakes
 * WaitForRecords and WaitForDatagrams whenever a counter moves. Delayed replies wait in pending_,
 * which only the thread touches, and the earliest deadline sets the poll timeout. Greetings go out
 * from the caller's thread, and Flood sends a seeded mix of greetings, near-valid frames and junk
 * from a socket of its own.
 */
#include "SimDevice.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <random>
#include <span>
#include <system_error>
#include <utility>

#include "Loopback.h"

namespace simdevice {
namespace {

constexpr std::string_view kMacSearchText =
    "This is ZQ Quorvanel Media Converter searching for new MAC. MAC: ";
constexpr std::string_view kAppSearchText =
    "This is ZQ Quorvanel Media Converter searching for new App. MAC: ";
constexpr std::string_view kBridgeText = "This is ZQ Network Bridge.";

// Command byte, record data and a two-byte body CRC. A body of any other length is counted as
// ignored, not rejected.
constexpr size_t kRecordBodyLength = 1 + image::kRecordDataSize + 2;
// Enough for the largest UDP payload, so recvfrom never cuts a datagram short.
constexpr size_t kMaxDatagram = 65536;
// Bounds one round of reception so that due replies are not held back by a
// sender that keeps the socket full.
constexpr int kReceiveBurst = 256;

[[noreturn]] void ThrowErrno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

std::span<const uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Both callers use it only on a datagram that OpenFrame has accepted.
MacBytes FrameMac(std::span<const uint8_t> datagram) {
  MacBytes mac{};
  std::copy_n(datagram.begin() + frame::kMac, mac.size(), mac.begin());
  return mac;
}

// The same frame with its body CRC broken and its frame CRC right again.
// Works on any frame that opens under keyWords.
std::vector<uint8_t> WithBrokenBodyCrc(std::vector<uint8_t> datagram,
                                       const FixedKeyWords& keyWords) {
  // n is the body length. Under 2 there is no CRC byte to break, and a frame that does not open is
  // returned as it came.
  const std::optional<size_t> n = OpenFrame(datagram, keyWords);
  if (!n || *n < 2) return datagram;
  std::vector<uint8_t> body(datagram.begin() + frame::kBody,
                            datagram.begin() + static_cast<std::ptrdiff_t>(frame::kBody + *n));
  // Flipping the last body byte breaks the body CRC, and BuildFrame then computes a fresh frame
  // CRC, so only the body check fails.
  body.back() ^= 0xFF;
  return BuildFrame(body, FrameMac(datagram), keyWords);
}

// Taken by value, so whatever OpenFrame does to the buffer leaves the caller's bytes as they are.
bool IsValidAck(std::vector<uint8_t> datagram, const FixedKeyWords& keyWords) {
  const std::optional<size_t> n = OpenFrame(datagram, keyWords);
  return n && ParseAckBody(std::span(datagram).subspan(frame::kBody), *n).has_value();
}

}  // namespace

// The fixed text, then macText, then shape.trailing. A shape.length cuts the result to exactly
// that length, or pads it with padByte.
std::string BuildGreeting(Greeting kind, std::string_view macText, const GreetingShape& shape) {
  std::string text;
  switch (kind) {
    case Greeting::MacSearch:
      text = kMacSearchText;
      break;
    case Greeting::AppSearch:
      text = kAppSearchText;
      break;
    case Greeting::Bridge:
      text = kBridgeText;
      break;
  }
  text += macText;
  text += shape.trailing;
  if (shape.length) text.resize(*shape.length, shape.padByte);
  return text;
}

// The socket and pipe are first held by UniqueFd owners, so a throw from pipe2 or from starting
// the thread closes them; the members get plain descriptors.
SimDevice::SimDevice(SimDeviceConfig config)
    : keyWords_(config.keyWords),
      family_(config.family),
      toolPort_(config.toolPort),
      onRecord_(std::move(config.onRecord)),
      receiveBuffer_(kMaxDatagram),
      behaviour_(std::move(config.behaviour)) {
  auto [socketFd, port] = BindLoopback(config.port, Blocking::No, family_);
  std::array<int, 2> wake{};
  if (pipe2(wake.data(), O_NONBLOCK | O_CLOEXEC) != 0) ThrowErrno("pipe2");
  UniqueFd wakeRead(wake[0]);
  UniqueFd wakeWrite(wake[1]);
  port_ = port;
  socket_ = socketFd.Get();
  wakeRead_ = wakeRead.Get();
  wakeWrite_ = wakeWrite.Get();
  // If the thread cannot start, the fds close with their owners here.
  thread_ = std::thread(&SimDevice::Run, this);
  // From here the members own the descriptors, and Stop closes them.
  socketFd.Release();
  wakeRead.Release();
  wakeWrite.Release();
}

SimDevice::~SimDevice() { Stop(); }

// One byte in the wake pipe ends the thread's poll. The join comes before the closes, so the
// thread never polls a closed descriptor. A second call finds the thread joined and every
// descriptor at -1, and does nothing.
void SimDevice::Stop() {
  if (thread_.joinable()) {
    const uint8_t wake = 1;
    // The pipe is empty until now, so this write cannot fail for lack of room.
    [[maybe_unused]] const ssize_t written = write(wakeWrite_, &wake, 1);
    thread_.join();
  }
  for (int* fd : {&socket_, &wakeRead_, &wakeWrite_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

// Applies from the next datagram on, since HandleDatagram reads behaviour_ under the same mutex.
void SimDevice::SetBehaviour(const Behaviour& behaviour) {
  std::lock_guard lock(mutex_);
  behaviour_ = behaviour;
}

// After Stop, socket_ is -1 and nothing is sent. Otherwise the greeting leaves from the device's
// own socket, so the tool sees the device's port as the sender.
bool SimDevice::SendGreeting(Greeting kind, std::string_view macText, const GreetingShape& shape) {
  if (socket_ < 0) return false;
  return SendToLoopback(socket_, toolPort_, AsBytes(BuildGreeting(kind, macText, shape)), family_);
}

std::vector<ReceivedRecord> SimDevice::Records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

Counters SimDevice::GetCounters() const {
  std::lock_guard lock(mutex_);
  return counters_;
}

// With a predicate, spurious wake-ups are ignored and a count already reached returns true at
// once; false means the timeout passed first.
bool SimDevice::WaitForRecords(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return counters_.records >= count; });
}

bool SimDevice::WaitForDatagrams(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return counters_.datagrams >= count; });
}

// With no pending reply, poll waits without limit. Otherwise it waits until the earliest deadline,
// rounded up to whole milliseconds so the wake-up is not early (2.3 ms left gives 3), and is
// clamped at 0 for overdue replies.
void SimDevice::Run() {
  for (;;) {
    int timeoutMs = -1;
    if (!pending_.empty()) {
      const auto due = std::min_element(pending_.begin(), pending_.end(),
                                        [](const PendingReply& a, const PendingReply& b) {
                                          return a.due < b.due;
                                        })
                           ->due;
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
      timeoutMs = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }
    std::array<pollfd, 2> fds{{{socket_, POLLIN, 0}, {wakeRead_, POLLIN, 0}}};
    const int ready = poll(fds.data(), fds.size(), timeoutMs);
    // EINTR just goes round the loop again; any other poll error ends the thread.
    if (ready < 0 && errno != EINTR) return;
    if (fds[1].revents != 0) return;  // Stop()
    if ((fds[0].revents & POLLERR) != 0) {
      // Clear a pending socket error, or poll would report it at once forever.
      int error = 0;
      socklen_t length = sizeof error;
      getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &length);
    }
    if ((fds[0].revents & POLLIN) != 0) ReceiveAll();
    // Runs on every wake-up, timeouts included, which is how delayed replies leave.
    SendDueReplies();
  }
}

void SimDevice::ReceiveAll() {
  for (int i = 0; i < kReceiveBurst; ++i) {
    sockaddr_storage sender{};
    socklen_t senderLength = sizeof sender;
    const ssize_t received = recvfrom(socket_, receiveBuffer_.data(), receiveBuffer_.size(), 0,
                                      reinterpret_cast<sockaddr*>(&sender), &senderLength);
    if (received < 0) return;  // EAGAIN: drained; anything else: try again at the next poll
    // Copied out at the received size, so the shared buffer can take the next datagram.
    std::vector<uint8_t> datagram(receiveBuffer_.begin(),
                                  receiveBuffer_.begin() + static_cast<std::ptrdiff_t>(received));
    HandleDatagram(datagram, PortOf(sender));
  }
}

// OpenFrame runs before the lock, since it uses only the datagram and keyWords_. Every datagram is
// counted once, then as rejected, ignored or a record.
void SimDevice::HandleDatagram(std::vector<uint8_t>& datagram, uint16_t senderPort) {
  const std::optional<size_t> n = OpenFrame(datagram, keyWords_);
  std::unique_lock lock(mutex_);
  ++counters_.datagrams;
  // A frame under the wrong key passes the frame CRC, which covers the
  // enciphered bytes; only the body CRC catches it.
  if (!n || *n == 0 || ComputeCrc16(std::span(datagram).subspan(frame::kBody, *n)) != 0) {
    ++counters_.rejected;
    changed_.notify_all();
    return;
  }
  // A valid body that is not a record is ignored rather than rejected.
  if (*n != kRecordBodyLength || datagram[frame::kBody] != kRecordCommand) {
    ++counters_.ignored;
    changed_.notify_all();
    return;
  }

  ReceivedRecord record;
  std::copy_n(datagram.begin() + frame::kBody + 1, record.data.size(), record.data.begin());
  record.receivedAt = std::chrono::steady_clock::now();
  record.senderPort = senderPort;
  const AckValues ack = RecordAckValues(record.data);
  // Counts records per pn from 1. With dropFirstSends holding 2 for a pn, that pn's first and
  // second records go unanswered and the third (3 > 2) is answered.
  record.sendNumber = ++sendsByPn_[ack.pn];

  // Read by reference under the lock. The reply, delay and copy count are all fixed before the
  // unlock, so a concurrent SetBehaviour cannot change this record's answer partway.
  const Behaviour& behaviour = behaviour_;
  const auto drop = behaviour.dropFirstSends.find(ack.pn);
  // A record with ac 3 is answered only when answerFinalRecords is set.
  record.answered = !behaviour.silent && (ack.ac != 3 || behaviour.answerFinalRecords) &&
                    (drop == behaviour.dropFirstSends.end() || record.sendNumber > drop->second);
  std::vector<uint8_t> reply;
  std::chrono::milliseconds delay = behaviour.replyDelay;
  int copies = behaviour.answerTwice ? 2 : 1;
  if (record.answered) {
    reply = BuildReply(ack, FrameMac(datagram), behaviour);
    if (const auto it = behaviour.replyDelayByPn.find(ack.pn);
        it != behaviour.replyDelayByPn.end()) {
      delay = it->second;
    }
  }
  records_.push_back(record);
  ++counters_.records;
  changed_.notify_all();
  // Released before sending, since SendToTool takes mutex_ again, and before onRecord_, which can
  // then call Records or GetCounters.
  lock.unlock();

  if (record.answered) {
    // The delay counts from receipt, not from the end of handling.
    const auto due = record.receivedAt + delay;
    for (; copies > 0; --copies) {
      // With no delay, both copies of a double answer leave back to back. Otherwise they queue
      // with the same deadline, and the stable handling in SendDueReplies keeps their order.
      if (delay.count() > 0) {
        pending_.push_back({due, reply});
      } else {
        SendToTool(reply);
      }
    }
  }
  if (onRecord_) onRecord_(record);
}

std::vector<uint8_t> SimDevice::BuildReply(const AckValues& ack, const MacBytes& frameMac,
                                           const Behaviour& behaviour) const {
  // replyMac and replyKeyWords override the frame's MAC and the device's keys. The body CRC is
  // broken under the same keys, so the frame still opens as built.
  const MacBytes& mac = behaviour.replyMac ? *behaviour.replyMac : frameMac;
  const FixedKeyWords& keyWords = behaviour.replyKeyWords ? *behaviour.replyKeyWords : keyWords_;
  std::vector<uint8_t> reply = BuildAckDatagram(ack, mac, keyWords);
  if (behaviour.corruptBodyCrc) reply = WithBrokenBodyCrc(std::move(reply), keyWords);
  return reply;
}

void SimDevice::SendDueReplies() {
  const auto now = std::chrono::steady_clock::now();
  // Stable, so that the two copies of a double answer and replies with equal
  // deadlines leave in the order they were scheduled.
  const auto firstLater =
      std::stable_partition(pending_.begin(), pending_.end(),
                            [&](const PendingReply& reply) { return reply.due <= now; });
  // Due replies are moved out and erased before sending, then sorted by deadline so the earliest
  // leaves first.
  std::vector<PendingReply> due(std::make_move_iterator(pending_.begin()),
                                std::make_move_iterator(firstLater));
  pending_.erase(pending_.begin(), firstLater);
  std::stable_sort(due.begin(), due.end(),
                   [](const PendingReply& a, const PendingReply& b) { return a.due < b.due; });
  for (const PendingReply& reply : due) SendToTool(reply.datagram);
}

bool SimDevice::SendToTool(const std::vector<uint8_t>& datagram) {
  // Counted under the lock around the send, so that whoever has received the
  // acknowledgement already sees it counted.
  std::lock_guard lock(mutex_);
  // A failed send returns false and is not counted.
  if (!SendToLoopback(socket_, toolPort_, datagram, family_)) return false;
  ++counters_.acksSent;
  changed_.notify_all();
  return true;
}

// Seeded, so one seed gives the same sequence of choices, though the deadline can cut it short.
// Slots are evenly spaced: 1 s for 1000 datagrams puts them 1 ms apart. A maxDatagrams of 0
// divides by 1 and sends nothing.
FloodResult Flood(const FloodConfig& config) {
  const UniqueFd fd = BindLoopback(0).first;
  std::mt19937 random(config.seed);
  const auto uniform = [&random](size_t low, size_t high) {
    return std::uniform_int_distribution<size_t>(low, high)(random);
  };
  const auto randomByte = [&] { return static_cast<uint8_t>(uniform(0, 255)); };
  const auto randomMacText = [&] {
    // 22 characters plus the terminating NUL, so sizeof kHex - 2 = 21 is the last digit's index.
    static constexpr char kHex[] = "0123456789ABCDEFabcdef";
    std::string text = uniform(0, 1) == 0 ? "5E:A2:9C:" : "";
    while (text.size() < kMacTextLength) {
      // Each size where size % 3 == 2 gets a colon, so digits come in pairs; with the prefix,
      // filling begins after its final colon.
      if (text.size() % 3 == 2) {
        text += ':';
      } else {
        text += kHex[uniform(0, sizeof kHex - 2)];
      }
    }
    return text;
  };

  FloodResult result;
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + config.duration;
  const auto interval = std::chrono::duration_cast<std::chrono::nanoseconds>(config.duration) /
                        static_cast<int64_t>(std::max<size_t>(config.maxDatagrams, 1));
  std::vector<uint8_t> datagram;
  for (size_t i = 0; i < config.maxDatagrams; ++i) {
    // An absolute schedule catches up after a late wake-up.
    const auto slot = start + interval * static_cast<int64_t>(i);
    if (slot > std::chrono::steady_clock::now()) std::this_thread::sleep_until(slot);
    if (std::chrono::steady_clock::now() >= deadline) break;

    // 0 to 1 gives a greeting (20%), 2 to 4 a near frame (30%), 5 to 9 junk (50%).
    const size_t kind = uniform(0, 9);
    bool isGreeting = false;
    bool isNearFrame = false;
    if (kind < 2) {
      isGreeting = true;
      const auto greeting = static_cast<Greeting>(uniform(0, 2));
      GreetingShape shape;
      // Mostly well-formed, sometimes one byte short or long.
      if (uniform(0, 3) == 0) {
        // The well-formed length is measured with a placeholder MAC of kMacTextLength; uniform(0,
        // 2) - 1 then makes it one short, exact or one long.
        const size_t wellFormed = BuildGreeting(greeting, std::string(kMacTextLength, 'x')).size();
        shape.length = wellFormed + uniform(0, 2) - 1;
      }
      const std::string text = BuildGreeting(
          greeting, uniform(0, 7) == 0 ? "5E:A2:9C:00:00:00" : randomMacText(), shape);
      datagram.assign(text.begin(), text.end());
    } else if (kind < 5) {
      isNearFrame = true;
      MacBytes mac{};
      for (uint8_t& byte : mac) byte = randomByte();
      const AckValues ack{randomByte(), randomByte(), static_cast<uint16_t>(uniform(0, 0xFFFF)),
                          static_cast<uint16_t>(uniform(0, 0xFFFF))};
      datagram = BuildAckDatagram(ack, mac, config.keyWords);
      // Six cases: 0 to 4 below, 5 the default.
      switch (uniform(0, 5)) {
        case 0:  // one byte flipped: the frame CRC fails
          datagram[uniform(0, datagram.size() - 1)] ^= static_cast<uint8_t>(uniform(1, 255));
          break;
        case 1:  // one byte short or long: the length rule fails
          if (uniform(0, 1) == 0) {
            datagram.pop_back();
          } else {
            datagram.push_back(randomByte());
          }
          break;
        case 2:  // right frame, wrong body CRC
          datagram = WithBrokenBodyCrc(std::move(datagram), config.keyWords);
          break;
        case 3: {  // right frame and body, wrong command byte
          const std::array<uint8_t, 6> data{randomByte(), randomByte(), randomByte(),
                                            randomByte(), randomByte(), randomByte()};
          datagram = BuildCommandDatagram(static_cast<uint8_t>(uniform(9, 255)), data, mac,
                                          config.keyWords);
          break;
        }
        case 4: {  // other key words: passes the frame CRC, fails the body CRC
          FixedKeyWords other = config.keyWords;
          // XOR with a non-zero value always changes the chosen key word.
          other[uniform(0, 2)] ^= static_cast<uint32_t>(uniform(1, 0xFFFFFFFF));
          datagram = BuildAckDatagram(ack, mac, other);
          break;
        }
        default: {  // a record as the tool sends it: the body length is wrong for a reply
          RecordData data{};
          for (uint8_t& byte : data) byte = randomByte();
          datagram = BuildCommandDatagram(kRecordCommand, data, mac, config.keyWords);
          break;
        }
      }
      // A changed key word can, once in 65536, give a right body CRC.
      if (IsValidAck(datagram, config.keyWords)) datagram[frame::kMagic] ^= 0xFF;
    } else {
      // Lengths 0 to 600, so an empty datagram is among them.
      datagram.resize(uniform(0, 600));
      for (uint8_t& byte : datagram) byte = randomByte();
      // Junk that begins like a frame gets past the first glance.
      if (datagram.size() >= 2 && uniform(0, 3) == 0) {
        datagram[0] = frame::kMagic0;
        datagram[1] = frame::kMagic1;
      }
      if (IsValidAck(datagram, config.keyWords)) datagram[frame::kMagic] ^= 0xFF;
    }

    // Only datagrams that left whole are counted.
    if (SendToLoopback(fd.Get(), config.toolPort, datagram)) {
      ++result.sent;
      if (isGreeting) ++result.greetings;
      if (isNearFrame) ++result.nearFrames;
    }
  }
  return result;
}

}  // namespace simdevice
