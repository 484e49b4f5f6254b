// The simulated device over loopback, seen from the tool's side: plain POSIX
// sockets on ephemeral ports of 127.0.0.1, every wait bounded.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "Loopback.h"
#include "SimDevice.h"

namespace simdevice {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Shares the first two words with kOtherKeyWords; the two differ only in the third word, so a
// frame built under one fails the body check under the other.
constexpr FixedKeyWords kKeyWords{0x01234567, 0x89ABCDEF, 0x0F1E2D3C};
constexpr FixedKeyWords kOtherKeyWords{0x01234567, 0x89ABCDEF, 0x0F1E2D3D};
// kTargetMac and kOtherMac share their first three bytes and differ in the last three, so a test
// can tell which MAC field a reply carries.
constexpr MacBytes kTargetMac{0x5E, 0xA2, 0x9C, 0x12, 0x34, 0x56};
constexpr MacBytes kOtherMac{0x5E, 0xA2, 0x9C, 0xAB, 0xCD, 0xEF};
// Bound of every wait for something that must arrive: it ends as soon as
// that comes, so only a loaded machine ever waits long.
constexpr std::chrono::milliseconds kWait = 10s;
// How long a test listens to conclude that nothing comes.
constexpr auto kQuiet = 300ms;

// One datagram as the tool's side took it, with the sender's port and IPv4 address so tests can
// check where a reply came from.
struct Received {
  std::vector<uint8_t> bytes;
  uint16_t senderPort = 0;
  uint32_t senderAddress = 0;  // host byte order
};

// One UDP socket of the tool's side on 127.0.0.1, ephemeral port.
class ToolSocket {
 public:
  // SOCK_CLOEXEC keeps the descriptor out of any child process; a failed socket only marks the
  // test failed, so later calls on fd_ fail in their turn.
  ToolSocket() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    EXPECT_GE(fd_, 0);
    // Room for a whole flood, so that the tests see what was sent.
    const int bufferSize = 8 << 20;
    // 8 << 20 is 8,388,608 bytes; the result is not checked, so the tests do not depend on getting
    // all of it.
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
    // Port 0 lets the system pick a free ephemeral port; getsockname then reads back which one, so
    // two ToolSockets never collide.
    sockaddr_in address = LoopbackAddress(0);
    EXPECT_EQ(bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~ToolSocket() { close(fd_); }
  ToolSocket(const ToolSocket&) = delete;
  ToolSocket& operator=(const ToolSocket&) = delete;

  uint16_t Port() const { return port_; }

  // ASSERT_EQ in a void helper ends only this helper on failure, but it still marks the test
  // failed; a short send counts as a failure.
  void SendTo(uint16_t port, const std::vector<uint8_t>& bytes) const {
    const sockaddr_in address = LoopbackAddress(port);
    ASSERT_EQ(sendto(fd_, bytes.data(), bytes.size(), 0,
                     reinterpret_cast<const sockaddr*>(&address), sizeof address),
              static_cast<ssize_t>(bytes.size()));
  }

  // Returns nullopt on timeout, on a poll error and on a failed recvfrom alike, so callers cannot
  // tell "nothing came" from an error.
  std::optional<Received> Receive(std::chrono::milliseconds timeout) const {
    pollfd polled{fd_, POLLIN, 0};
    // poll returns 1 only when fd_ is readable; 0 means the timeout ran out and -1 an error, and
    // both end here without reading.
    if (poll(&polled, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
    Received received;
    // 65536 bytes holds any UDP payload, so no datagram is cut; the vector is then shrunk to the
    // size actually received.
    received.bytes.resize(65536);
    sockaddr_in sender{};
    socklen_t length = sizeof sender;
    const ssize_t size = recvfrom(fd_, received.bytes.data(), received.bytes.size(), 0,
                                  reinterpret_cast<sockaddr*>(&sender), &length);
    if (size < 0) return std::nullopt;
    received.bytes.resize(static_cast<size_t>(size));
    received.senderPort = ntohs(sender.sin_port);
    received.senderAddress = ntohl(sender.sin_addr.s_addr);
    return received;
  }

 private:
  int fd_;
  uint16_t port_ = 0;
};

// Record data with a pattern in every byte and the four fields written in
// their wire order (pn and lpn little-endian).
RecordData MakeRecord(uint8_t ac, uint8_t blv, uint16_t pn, uint16_t lpn) {
  // Each byte gets (i * 7 + pn) truncated to 8 bits, so records with different pn differ
  // throughout; for pn 0x1234, byte 5 is (35 + 0x34) & 0xFF = 0x57.
  RecordData data{};
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + pn);
  data[0] = ac;
  data[1] = blv;
  // pn 0x1234 becomes data[20] = 0x34 and data[21] = 0x12; these writes and the ones at 0, 1 and
  // 22 to 23 overwrite the pattern.
  data[20] = static_cast<uint8_t>(pn & 0xFF);
  data[21] = static_cast<uint8_t>(pn >> 8);
  data[22] = static_cast<uint8_t>(lpn & 0xFF);
  data[23] = static_cast<uint8_t>(lpn >> 8);
  return data;
}

// Takes the datagram by value, so the caller's received bytes stay as they came whatever OpenFrame
// does with its argument.
std::optional<AckValues> OpenAck(std::vector<uint8_t> datagram, const FixedKeyWords& keyWords) {
  const std::optional<size_t> n = OpenFrame(datagram, keyWords);
  if (!n) return std::nullopt;
  // OpenFrame yields the body length n; the acknowledgement body starts at frame::kBody and is
  // parsed from there, and any failure of either step gives nullopt.
  return ParseAckBody(std::span(datagram).subspan(frame::kBody), *n);
}

class SimDeviceTest : public testing::Test {
 protected:
  // Each call starts a fresh device on a system-chosen port, set to answer to tool_, so replies
  // never reach sender_ and a test that starts several devices reuses the same tool socket.
  std::unique_ptr<SimDevice> StartDevice(const Behaviour& behaviour = {}) {
    SimDeviceConfig config;
    config.keyWords = kKeyWords;
    config.toolPort = tool_.Port();
    config.behaviour = behaviour;
    auto device = std::make_unique<SimDevice>(std::move(config));
    EXPECT_NE(device->Port(), 0);
    return device;
  }

  // Every record goes out as a record command for kTargetMac under the device's own key words, so
  // a healthy device accepts and answers it.
  void SendRecord(const SimDevice& device, const RecordData& data) {
    sender_.SendTo(device.Port(),
                   BuildCommandDatagram(kRecordCommand, data, kTargetMac, kKeyWords));
  }

  // The next acknowledgement that reaches the tool, deciphered under the
  // device's key words.
  std::optional<AckValues> NextAck(std::chrono::milliseconds timeout = kWait) {
    // Reads whatever datagram arrives first; a greeting or junk there makes OpenAck fail and so
    // yields nullopt, not a skipped datagram.
    const std::optional<Received> reply = tool_.Receive(timeout);
    if (!reply) return std::nullopt;
    return OpenAck(reply->bytes, kKeyWords);
  }

  // The tool sends from a port of its own and receives on another one, as the
  // real tool does.
  ToolSocket sender_;
  // Declared after sender_, so it is destroyed first; both live as long as the test, across every
  // device it starts.
  ToolSocket tool_;
};

TEST_F(SimDeviceTest, RecordIsKeptAndAcknowledgedToTheToolPort) {
  auto device = StartDevice();
  const RecordData data = MakeRecord(2, 7, 0x1234, 0x0457);
  const auto before = Clock::now();
  SendRecord(*device, data);

  const std::optional<Received> reply = tool_.Receive(kWait);
  const auto after = Clock::now();
  ASSERT_TRUE(reply);
  // A 30-byte datagram is the acknowledgement size the later tests also expect.
  EXPECT_EQ(reply->bytes.size(), 30u);
  EXPECT_EQ(reply->senderPort, device->Port());
  EXPECT_EQ(reply->senderAddress, INADDR_LOOPBACK);
  EXPECT_TRUE(std::equal(kTargetMac.begin(), kTargetMac.end(), reply->bytes.begin() + frame::kMac));
  EXPECT_EQ(OpenAck(reply->bytes, kKeyWords), (AckValues{2, 7, 0x1234, 0x0457}));

  const std::vector<ReceivedRecord> records = device->Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].data, data);
  // The record was sent from sender_, so its sender port differs from tool_'s, which is where the
  // acknowledgement went.
  EXPECT_EQ(records[0].senderPort, sender_.Port());
  EXPECT_GE(records[0].receivedAt, before);
  EXPECT_LE(records[0].receivedAt, after);
  EXPECT_EQ(records[0].sendNumber, 1u);
  EXPECT_TRUE(records[0].answered);

  // Listening kQuiet more shows no second reply, and the counters show the one datagram was
  // neither rejected nor ignored.
  EXPECT_FALSE(tool_.Receive(kQuiet)) << "one record, one acknowledgement";
  const Counters counters = device->GetCounters();
  EXPECT_EQ(counters.datagrams, 1u);
  EXPECT_EQ(counters.records, 1u);
  EXPECT_EQ(counters.acksSent, 1u);
  EXPECT_EQ(counters.rejected, 0u);
  EXPECT_EQ(counters.ignored, 0u);
}

// Each record waits for its acknowledgement before the next is sent, so reception order equals
// send order.
TEST_F(SimDeviceTest, RecordsAreKeptInOrderWithTheirSendNumbers) {
  auto device = StartDevice();
  const uint16_t pns[] = {10, 11, 10, 12};
  for (const uint16_t pn : pns) {
    SendRecord(*device, MakeRecord(2, 1, pn, 100));
    ASSERT_EQ(NextAck(), (AckValues{2, 1, pn, 100}));
  }
  const std::vector<ReceivedRecord> records = device->Records();
  ASSERT_EQ(records.size(), 4u);
  // pn 10 comes again as the third record, so its send number is 2, while 11 and 12 are each seen
  // once.
  const unsigned sendNumbers[] = {1, 1, 2, 1};
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(RecordAckValues(records[i].data).pn, pns[i]) << i;
    EXPECT_EQ(records[i].sendNumber, sendNumbers[i]) << i;
  }
  EXPECT_LE(records[0].receivedAt, records[3].receivedAt);
}

TEST_F(SimDeviceTest, SilentDeviceKeepsRecordsAndAnswersOnlyOnceToldTo) {
  Behaviour silent;
  silent.silent = true;
  auto device = StartDevice(silent);
  SendRecord(*device, MakeRecord(2, 0, 1, 0));
  // WaitForRecords proves the record arrived, so the quiet listen that follows shows silence and
  // not a lost datagram.
  ASSERT_TRUE(device->WaitForRecords(1, kWait));
  EXPECT_FALSE(tool_.Receive(kQuiet));
  EXPECT_FALSE(device->Records()[0].answered);

  // Resets to the default healthy device; the first record stays unanswered, as acksSent of 1 then
  // proves.
  device->SetBehaviour({});
  SendRecord(*device, MakeRecord(2, 0, 2, 0));
  EXPECT_EQ(NextAck(), (AckValues{2, 0, 2, 0}));
  EXPECT_EQ(device->GetCounters().acksSent, 1u);
}

// Replies leave in the order the records came, so a record answered next
// proves that the one before it got no answer.
TEST_F(SimDeviceTest, DropsTheFirstSendsOfChosenRecordsOnly) {
  Behaviour behaviour;
  // The first two sends of pn 5 get no answer and the third does; pn 6 is not in the map and is
  // answered at once.
  behaviour.dropFirstSends = {{5, 2}};
  auto device = StartDevice(behaviour);

  SendRecord(*device, MakeRecord(2, 0, 5, 0));  // dropped
  SendRecord(*device, MakeRecord(2, 0, 6, 0));
  EXPECT_EQ(NextAck(), (AckValues{2, 0, 6, 0}));
  SendRecord(*device, MakeRecord(2, 0, 5, 0));  // dropped
  SendRecord(*device, MakeRecord(2, 0, 5, 0));
  EXPECT_EQ(NextAck(), (AckValues{2, 0, 5, 0}));
  EXPECT_FALSE(tool_.Receive(kQuiet));

  const std::vector<ReceivedRecord> records = device->Records();
  ASSERT_EQ(records.size(), 4u);
  const bool answered[] = {false, true, false, true};
  for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].answered, answered[i]) << i;
}

// Both copies must be byte-identical and acksSent counts each one, so the total is 2.
TEST_F(SimDeviceTest, AnswersTwice) {
  Behaviour behaviour;
  behaviour.answerTwice = true;
  auto device = StartDevice(behaviour);
  SendRecord(*device, MakeRecord(1, 2, 3, 4));
  const std::optional<Received> first = tool_.Receive(kWait);
  const std::optional<Received> second = tool_.Receive(kWait);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->bytes, second->bytes);
  EXPECT_EQ(OpenAck(first->bytes, kKeyWords), (AckValues{1, 2, 3, 4}));
  EXPECT_FALSE(tool_.Receive(kQuiet));
  EXPECT_EQ(device->GetCounters().acksSent, 2u);
}

// pn 1's answer is scheduled 3 s late while pn 2 is answered at once, so the second record's
// answer arrives first and well before the delay ends.
TEST_F(SimDeviceTest, LateAnswerDoesNotHoldBackTheNextRecord) {
  // Room for the next record's answer on a loaded machine.
  constexpr std::chrono::milliseconds kDelay = 3s;
  Behaviour behaviour;
  behaviour.replyDelayByPn = {{1, kDelay}};
  auto device = StartDevice(behaviour);
  const auto start = Clock::now();
  SendRecord(*device, MakeRecord(2, 0, 1, 0));
  SendRecord(*device, MakeRecord(2, 0, 2, 0));

  EXPECT_EQ(NextAck(), (AckValues{2, 0, 2, 0}));
  EXPECT_LT(Clock::now() - start, kDelay);
  // NextAck waits up to kWait (10 s), longer than the 3 s delay, so the late answer is still
  // caught.
  EXPECT_EQ(NextAck(), (AckValues{2, 0, 1, 0}));
  EXPECT_GE(Clock::now() - start, kDelay);
}

// Both copies of the double answer wait the full 300 ms, each measured from the one send.
TEST_F(SimDeviceTest, DelayAppliesToEveryRecordAndBothCopiesOfADoubleAnswer) {
  constexpr auto kDelay = 300ms;
  Behaviour behaviour;
  behaviour.replyDelay = kDelay;
  behaviour.answerTwice = true;
  auto device = StartDevice(behaviour);
  const auto start = Clock::now();
  SendRecord(*device, MakeRecord(2, 0, 1, 0));
  for (int copy = 0; copy < 2; ++copy) {
    EXPECT_EQ(NextAck(), (AckValues{2, 0, 1, 0})) << copy;
    EXPECT_GE(Clock::now() - start, kDelay) << copy;
  }
}

// The answer is due 1500 ms after receipt; Stop must return within 1000 ms, and listening 2000 ms
// more covers the time when the dropped answer would have left.
TEST_F(SimDeviceTest, StopIsPromptAndDropsScheduledAnswers) {
  Behaviour behaviour;
  behaviour.replyDelay = 1500ms;
  auto device = StartDevice(behaviour);
  SendRecord(*device, MakeRecord(2, 0, 1, 0));
  ASSERT_TRUE(device->WaitForRecords(1, kWait));
  const auto start = Clock::now();
  device->Stop();
  EXPECT_LT(Clock::now() - start, 1000ms);
  EXPECT_FALSE(tool_.Receive(2000ms)) << "the scheduled answer must not leave after Stop";
  // A second Stop must do nothing, and a stopped device must refuse to send a greeting.
  device->Stop();
  EXPECT_FALSE(device->SendGreeting(Greeting::Bridge, "5E:A2:9C:00:00:01"));
}

TEST_F(SimDeviceTest, OtherKeyWordsPassTheFrameChecksButNotTheBodyCrc) {
  Behaviour behaviour;
  behaviour.replyKeyWords = kOtherKeyWords;
  auto device = StartDevice(behaviour);
  SendRecord(*device, MakeRecord(2, 9, 0x0102, 0x0304));
  const std::optional<Received> reply = tool_.Receive(kWait);
  ASSERT_TRUE(reply);

  // The frame CRC covers the enciphered bytes, so it holds under any key.
  std::vector<uint8_t> bytes = reply->bytes;
  // Under the device's own words the frame still opens with the acknowledgement's body length, but
  // the body check fails; only the reply's own words give the values.
  const std::optional<size_t> n = OpenFrame(bytes, kKeyWords);
  ASSERT_EQ(n, kAckBodyLength);
  EXPECT_FALSE(ParseAckBody(std::span(bytes).subspan(frame::kBody), *n));
  EXPECT_EQ(OpenAck(reply->bytes, kOtherKeyWords), (AckValues{2, 9, 0x0102, 0x0304}));
}

TEST_F(SimDeviceTest, CorruptBodyCrcBreaksOnlyTheBodyCrc) {
  Behaviour behaviour;
  behaviour.corruptBodyCrc = true;
  auto device = StartDevice(behaviour);
  SendRecord(*device, MakeRecord(2, 9, 0x0102, 0x0304));
  const std::optional<Received> reply = tool_.Receive(kWait);
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->bytes.size(), 30u);

  std::vector<uint8_t> bytes = reply->bytes;
  const std::optional<size_t> n = OpenFrame(bytes, kKeyWords);
  ASSERT_EQ(n, kAckBodyLength);
  const std::span<const uint8_t> body = std::span(bytes).subspan(frame::kBody, *n);
  // The body holds the leading byte 8, then ac 2, blv 9, pn 0x0102 and lpn 0x0304 little-endian,
  // so only the stored body CRC is wrong.
  const std::vector<uint8_t> expectedValues{8, 2, 9, 0x02, 0x01, 0x04, 0x03};
  EXPECT_TRUE(std::equal(expectedValues.begin(), expectedValues.end(), body.begin()));
  // The CRC over the whole body, stored CRC included, must not come out 0 here.
  EXPECT_NE(ComputeCrc16(body), 0);
  EXPECT_FALSE(ParseAckBody(body, *n));
}

TEST_F(SimDeviceTest, ReplyUnderAnotherMacCarriesItAndStillOpens) {
  Behaviour behaviour;
  // The reply carries another MAC field, which changes key word k0 as well; OpenAck still opens it
  // with kKeyWords, since k0 follows the MAC field in the frame.
  behaviour.replyMac = kOtherMac;
  auto device = StartDevice(behaviour);
  SendRecord(*device, MakeRecord(2, 0, 7, 8));
  const std::optional<Received> reply = tool_.Receive(kWait);
  ASSERT_TRUE(reply);
  EXPECT_TRUE(std::equal(kOtherMac.begin(), kOtherMac.end(), reply->bytes.begin() + frame::kMac));
  EXPECT_EQ(OpenAck(reply->bytes, kKeyWords), (AckValues{2, 0, 7, 8}));
}

TEST_F(SimDeviceTest, RecordsWithAc3AreAnsweredOnlyWhenAskedFor) {
  struct Row {
    bool answerFinalRecords;
    bool answered;
  };
  // A fresh device per row; the second row answers the ac 3 record, the first does not.
  for (const Row row : {Row{false, false}, Row{true, true}}) {
    SCOPED_TRACE(row.answerFinalRecords);
    Behaviour behaviour;
    behaviour.answerFinalRecords = row.answerFinalRecords;
    auto device = StartDevice(behaviour);
    SendRecord(*device, MakeRecord(3, 0, 458, 0));
    SendRecord(*device, MakeRecord(2, 0, 459, 0));
    if (row.answered) {
      EXPECT_EQ(NextAck(), (AckValues{3, 0, 458, 0}));
    }
    // pn 459's answer is the next one the tool sees, and replies leave in order, so in the first
    // row the ac 3 record got none.
    EXPECT_EQ(NextAck(), (AckValues{2, 0, 459, 0}));
    ASSERT_EQ(device->Records().size(), 2u);
    EXPECT_EQ(device->Records()[0].answered, row.answered);
  }
  // After both rows, silence shows no device answered anything beyond what was checked.
  EXPECT_FALSE(tool_.Receive(kQuiet));
}

TEST_F(SimDeviceTest, DatagramsThatAreNoRecordAreCountedAndNeverAnswered) {
  const RecordData data = MakeRecord(2, 0, 1, 0);
  const std::vector<uint8_t> record =
      BuildCommandDatagram(kRecordCommand, data, kTargetMac, kKeyWords);
  std::vector<uint8_t> flipped = record;
  // Flipping one bit inside the frame must make a frame check fail.
  flipped[100] ^= 0x01;
  std::vector<uint8_t> truncated(record.begin(), record.end() - 1);
  const std::string greeting = BuildGreeting(Greeting::Bridge, "5E:A2:9C:00:00:01");
  const std::span<const uint8_t> shortData(data.data(), data.size() - 1);

  struct Row {
    const char* name;
    std::vector<uint8_t> datagram;
    bool rejected;  // else ignored
  };
  // rejected rows fail the frame or body checks; the rest are correct frames that are not records
  // of 280 data bytes, so they count as ignored.
  const Row rows[] = {
      {"empty", {}, true},
      {"13 bytes", std::vector<uint8_t>(13, 0x5A), true},
      {"other key words", BuildCommandDatagram(kRecordCommand, data, kTargetMac, kOtherKeyWords),
       true},
      {"one byte flipped", flipped, true},
      {"one byte short", truncated, true},
      {"greeting", std::vector<uint8_t>(greeting.begin(), greeting.end()), true},
      {"command 9", BuildCommandDatagram(9, data, kTargetMac, kKeyWords), false},
      {"279 data bytes", BuildCommandDatagram(kRecordCommand, shortData, kTargetMac, kKeyWords),
       false},
      {"acknowledgement", BuildAckDatagram({2, 0, 1, 0}, kTargetMac, kKeyWords), false},
  };
  auto device = StartDevice();
  size_t rejected = 0;
  size_t ignored = 0;
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    sender_.SendTo(device->Port(), rows[i].datagram);
    // Waiting for datagram i + 1 ensures the device handled this row before its counters are read.
    ASSERT_TRUE(device->WaitForDatagrams(i + 1, kWait));
    (rows[i].rejected ? rejected : ignored) += 1;
    const Counters counters = device->GetCounters();
    EXPECT_EQ(counters.rejected, rejected);
    EXPECT_EQ(counters.ignored, ignored);
    EXPECT_EQ(counters.records, 0u);
  }
  // Replies leave in order, so this record being the first answered shows none of the rows above
  // got an answer.
  SendRecord(*device, MakeRecord(2, 0, 99, 0));
  EXPECT_EQ(NextAck(), (AckValues{2, 0, 99, 0})) << "nothing before it was answered";
  EXPECT_EQ(device->Records().size(), 1u);
  EXPECT_EQ(device->GetCounters().acksSent, 1u);
}

TEST_F(SimDeviceTest, GreetingsHaveTheirExactBytes) {
  using namespace std::literals;
  struct Row {
    Greeting kind;
    std::string mac;
    GreetingShape shape;
    std::string expected;
  };
  // The fifth MAC text keeps its zero byte through the s suffix and passes through unchanged,
  // still 17 bytes.
  const Row rows[] = {
      {Greeting::MacSearch,
       "5E:A2:9C:00:00:00",
       {},
       "This is ZQ Quorvanel Media Converter searching for new MAC. MAC: 5E:A2:9C:00:00:00"},
      {Greeting::AppSearch,
       "5e:a2:9c:12:34:56",
       {},
       "This is ZQ Quorvanel Media Converter searching for new App. MAC: 5e:a2:9c:12:34:56"},
      {Greeting::MacSearch,
       "5E:A2:9C:00:00:00",
       {.length = 81},
       "This is ZQ Quorvanel Media Converter searching for new MAC. MAC: 5E:A2:9C:00:00:0"},
      {Greeting::AppSearch,
       "5E:A2:9C:00:00:00",
       {.length = 83},
       "This is ZQ Quorvanel Media Converter searching for new App. MAC: 5E:A2:9C:00:00:00 "},
      {Greeting::MacSearch,
       "5E:A2:9C:00\0:00:0"s,
       {},
       "This is ZQ Quorvanel Media Converter searching for new MAC. MAC: 5E:A2:9C:00\0:00:0"s},
      {Greeting::Bridge, "5E:A2:9C:AB:CD:EF", {}, "This is ZQ Network Bridge.5E:A2:9C:AB:CD:EF"},
      {Greeting::Bridge,
       "5E:A2:9C:AB:CD:EF",
       {.length = 42},
       "This is ZQ Network Bridge.5E:A2:9C:AB:CD:E"},
      {Greeting::Bridge,
       "00:11:22:33:44:55",
       {.trailing = "\0tail"sv, .length = 60, .padByte = '.'},
       "This is ZQ Network Bridge.00:11:22:33:44:55\0tail............"s},
  };
  // Searching greetings are 65 fixed bytes plus 17 MAC characters, 82; length 81 cuts the last MAC
  // character and 83 adds one pad space.
  const size_t lengths[] = {82, 82, 81, 83, 82, 43, 42, 60};

  auto device = StartDevice();
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(device->SendGreeting(rows[i].kind, rows[i].mac, rows[i].shape));
    const std::optional<Received> received = tool_.Receive(kWait);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->senderPort, device->Port());
    EXPECT_EQ(std::string(received->bytes.begin(), received->bytes.end()), rows[i].expected);
    EXPECT_EQ(received->bytes.size(), lengths[i]);
  }
}

// Every datagram the tool's side receives from a flood: each at most 600
// bytes and none of them an acknowledgement that the tool would accept.
struct FloodSeen {
  size_t datagrams = 0;
  size_t greetings = 0;
  size_t validAcks = 0;
  size_t maxLength = 0;
};

// Reads until 200 ms pass with nothing, or 5 s in all, whichever comes first, so a flood always
// drains in bounded time.
FloodSeen Drain(const ToolSocket& tool) {
  FloodSeen seen;
  const auto end = Clock::now() + 5s;
  while (Clock::now() < end) {
    const std::optional<Received> received = tool.Receive(200ms);
    if (!received) break;
    ++seen.datagrams;
    seen.maxLength = std::max(seen.maxLength, received->bytes.size());
    const std::string_view text(reinterpret_cast<const char*>(received->bytes.data()),
                                received->bytes.size());
    // Greetings are counted by their opening text; every datagram is also tried as an
    // acknowledgement under the device's key words.
    if (text.starts_with("This is ZQ ")) ++seen.greetings;
    if (OpenAck(received->bytes, kKeyWords)) ++seen.validAcks;
  }
  return seen;
}

// 400 datagrams paced over 600 ms: finishing before the duration means the count ended the flood,
// so exactly 400 were sent.
TEST_F(SimDeviceTest, FloodStopsAtItsCountAndSpreadsOverItsDuration) {
  FloodConfig config;
  config.toolPort = tool_.Port();
  config.maxDatagrams = 400;
  config.duration = 600ms;
  config.keyWords = kKeyWords;
  const auto start = Clock::now();
  const FloodResult result = Flood(config);
  const auto elapsed = Clock::now() - start;

  EXPECT_LE(result.sent, 400u);
  // A starved flood may run into its time bound first; otherwise the count ends it.
  if (elapsed < config.duration) {
    EXPECT_EQ(result.sent, 400u);
  }
  EXPECT_GT(result.greetings, 0u);
  EXPECT_GT(result.nearFrames, 0u);
  // At least 500 ms shows the sends were spread out; under 2100 ms allows for a slow machine while
  // still bounding the run.
  EXPECT_GE(elapsed, 500ms) << "paced over the duration, not one blast";
  EXPECT_LT(elapsed, 600ms + 1500ms);

  const FloodSeen seen = Drain(tool_);
  // UDP over loopback may drop datagrams, so the tool can see fewer than were sent but never more.
  EXPECT_LE(seen.datagrams, result.sent);
  EXPECT_GT(seen.datagrams, 0u);
  EXPECT_LE(seen.greetings, result.greetings);
  EXPECT_LE(seen.maxLength, 600u);
  EXPECT_EQ(seen.validAcks, 0u);
}

TEST_F(SimDeviceTest, FloodStopsAtItsDuration) {
  FloodConfig config;
  config.toolPort = tool_.Port();
  // A count far out of reach means only the 300 ms duration can end this flood, so fewer than
  // maxDatagrams are sent.
  config.maxDatagrams = 100'000'000;
  config.duration = 300ms;
  config.keyWords = kKeyWords;
  const auto start = Clock::now();
  const FloodResult result = Flood(config);
  EXPECT_LT(Clock::now() - start, 300ms + 1500ms);
  EXPECT_GT(result.sent, 0u);
  EXPECT_LT(result.sent, config.maxDatagrams);
  EXPECT_EQ(Drain(tool_).validAcks, 0u);
}

// A device on ::1 takes its records there and answers to the tool's port on
// ::1, from its own port.
TEST(SimDeviceIPv6Test, ListensAndAnswersOnTheIPv6Loopback) {
  std::optional<std::pair<UniqueFd, uint16_t>> tool;
  try {
    // Binding a tool socket on ::1 throws std::system_error where the system has no IPv6 loopback,
    // and the test is then skipped.
    tool.emplace(BindLoopback(0, Blocking::Yes, Family::IPv6));
  } catch (const std::system_error& error) {
    GTEST_SKIP() << "no IPv6 loopback on this system: " << error.what();
  }
  SimDeviceConfig config;
  config.keyWords = kKeyWords;
  config.family = Family::IPv6;
  // tool holds the bound descriptor and its port; the device answers to that port on ::1.
  config.toolPort = tool->second;
  SimDevice device(std::move(config));

  const RecordData record = MakeRecord(2, 0x13, 7, 457);
  ASSERT_TRUE(SendToLoopback(tool->first.Get(), device.Port(),
                             BuildCommandDatagram(kRecordCommand, record, kTargetMac, kKeyWords),
                             Family::IPv6));
  pollfd polled{tool->first.Get(), POLLIN, 0};
  ASSERT_EQ(poll(&polled, 1, static_cast<int>(kWait.count())), 1);
  std::vector<uint8_t> reply(65536);
  sockaddr_storage sender{};
  socklen_t length = sizeof sender;
  const ssize_t size = recvfrom(tool->first.Get(), reply.data(), reply.size(), 0,
                                reinterpret_cast<sockaddr*>(&sender), &length);
  ASSERT_GT(size, 0);
  reply.resize(static_cast<size_t>(size));
  // The reply must come over IPv6 from the device's own port, and its values must echo the
  // record's fields.
  EXPECT_EQ(sender.ss_family, AF_INET6);
  EXPECT_EQ(PortOf(sender), device.Port());
  EXPECT_EQ(OpenAck(reply, kKeyWords), (AckValues{2, 0x13, 7, 457}));
  ASSERT_EQ(device.Records().size(), 1U);
  EXPECT_EQ(device.Records().front().data, record);
}

}  // namespace
}  // namespace simdevice
