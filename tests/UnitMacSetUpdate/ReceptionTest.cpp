// The window's side of the device's replies: what an accepted
// acknowledgement changes, and that every rejected datagram changes nothing.
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <chrono>

#include "FormFixture.h"
#include "ReplyCases.h"
#include "SimDevice.h"

namespace {

using namespace codec_test::replies;

// Everything that a reply may change.
struct ReplyState {
  // The fixture's LastAck; ackCount is Label10's Tag, which an accepted reply takes from 0 to 1
  // and a repeated one to 2.
  AckValues lastAck;
  int ackCount;
  QString counterCaption;
  bool counterShown;
  bool connected;
  QStringList log;
  QStringList memo;
  // The defaulted comparison checks every field, so one EXPECT_EQ on two snapshots catches any
  // change; a new field must also be filled in State() to be compared.
  friend bool operator==(const ReplyState&, const ReplyState&) = default;
};

class ReceptionTest : public FormFixture {
 protected:
  // The demo key words are set before Start, so the window opens the crafted replies with the same
  // words they were framed with; Label8's caption is the address whose replies are taken.
  void SetUp() override {
    FormFixture::SetUp();
    Settings.KeyWords = codec_test::kDemoKeyWords;
    Start();
    Form->ui.Label8->SetCaption("127.0.0.1");
    // Not a value any case produces, so an unwanted write shows.
    LastAck = {0xAA, 0xBB, 0xCCCC, 0xDDDD};
  }
  // A snapshot of everything a reply may write: the counter's Tag, caption and visibility, the
  // connection flag, the log and the memo lines.
  ReplyState State() const {
    const auto& ui = Form->ui;
    return {LastAck,
            ui.Label10->Tag,
            ui.Label10->Caption(),
            ui.Label10->Visible(),
            Form->ConnectionEstablished,
            Log(),
            ui.Memo1->Lines().Lines()};
  }
  // A simulated device that answers to this window's port.
  simdevice::SimDeviceConfig DeviceConfig() const {
    simdevice::SimDeviceConfig config;
    config.keyWords = codec_test::kDemoKeyWords;
    // The window's bound server port, so the device's replies reach IdUDPServer1UDPRead.
    config.toolPort = Form->IdUDPServer1->BoundPort();
    return config;
  }
  // Calls the read handler directly, as if the datagram had come from sender; no socket is used.
  void Receive(const std::vector<uint8_t>& datagram, const QString& sender = "127.0.0.1") {
    Form->IdUDPServer1UDPRead(datagram, sender);
  }
};

TEST_F(ReceptionTest, EachCraftedReplyChangesWhatItMust) {
  for (const ReplyCase& c : ReplyCases()) {
    SCOPED_TRACE(c.name);
    // A fresh window for each case, so the count and connection left by an earlier accepted case
    // do not carry over; LastAck is reset for the same reason.
    Form.reset();
    Start();
    Form->ui.Label8->SetCaption("127.0.0.1");
    LastAck = {0xAA, 0xBB, 0xCCCC, 0xDDDD};
    const ReplyState before = State();
    Receive(c.datagram);
    if (c.outcome != Outcome::Accepted) {
      EXPECT_EQ(State(), before);
      continue;
    }
    // From a fresh window an accepted reply turns the count from 0 to 1, shows "ACK 1", connects
    // with one log line and adds the case's memo line.
    ReplyState expected = before;
    expected.lastAck = c.ack;
    expected.ackCount = 1;
    expected.counterCaption = "ACK 1";
    expected.counterShown = true;
    expected.connected = true;
    expected.log.append("connection established");
    expected.memo.append(c.memoLine);
    EXPECT_EQ(State(), expected);
  }
}

TEST_F(ReceptionTest, OnlyTheIpInUseIsHeard) {
  const std::vector<uint8_t> ack = Ack();
  const ReplyState before = State();
  Receive(ack, "127.0.0.2");
  Receive(ack, "::1");
  EXPECT_EQ(State(), before);

  // The caption is compared as text, not as an address.
  for (const char* caption : {"-", "127.0.0.01", "127.0.0.1 ", " 127.0.0.1", ""}) {
    Form->ui.Label8->SetCaption(caption);
    Receive(ack, "127.0.0.1");
    EXPECT_EQ(State(), before) << '"' << caption << '"';
  }
}

TEST_F(ReceptionTest, ARepeatedAcknowledgementCountsTwiceAndConnectsOnce) {
  Receive(Ack());
  Receive(Ack());
  const ReplyState state = State();
  EXPECT_EQ(state.lastAck, kAck);
  EXPECT_EQ(state.ackCount, 2);
  EXPECT_EQ(state.counterCaption, "ACK 2");
  // "Release Ok" comes from the start; the second acknowledgement logs no second connection line,
  // as the window is connected already.
  EXPECT_EQ(state.log, (QStringList{"Release Ok", "connection established"}));
  EXPECT_EQ(state.memo.count("ACK ac 3 blv 19 pn 457 lpn 457"), 2);
}

TEST_F(ReceptionTest, AnAcknowledgementOutsideATransferIsTakenAlike) {
  // No progress bar shows, so no transfer is running.
  ASSERT_FALSE(Form->ui.ProgressBar1->Visible());
  Form->ConnectionEstablished = true;
  Receive(Ack());
  EXPECT_EQ(LastAck, kAck);
  EXPECT_EQ(Log(), QStringList{"Release Ok"});  // connected already: no second line
}

TEST_F(ReceptionTest, NothingIsTakenOnceTheApplicationEnds) {
  App->Terminate();
  // Processing the messages lets the quit be taken before the reply arrives.
  App->ProcessMessages();
  ASSERT_TRUE(App->Terminated());
  const ReplyState before = State();
  Receive(Ack());
  EXPECT_EQ(State(), before);
}

TEST_F(ReceptionTest, ARecordGoesToTheDeviceAndItsAcknowledgementComesBack) {
  simdevice::SimDevice device(DeviceConfig());
  Form->IdUDPClient1->Port = device.Port();

  RecordData record{};
  record[image::kAc] = 2;
  record[image::kBlv] = 0x13;
  record[image::kPn] = 0x2A;   // pn 42
  record[image::kLpn] = 0xC9;  // lpn 457
  record[image::kLpn + 1] = 0x01;
  PatchRecordMac(record, u"5E:A2:9C:0A:1B:2C");
  EXPECT_TRUE(Form->SendCommand("127.0.0.1", "5E:A2:9C:0A:1B:2C", kRecordCommand, record));

  ASSERT_TRUE(device.WaitForRecords(1, std::chrono::seconds(3)));
  EXPECT_EQ(device.Records().front().data, record);
  // The acknowledgement echoes the record: ac 2, blv 0x13 = 19, pn 42 and lpn 0xC9 + 0x01 * 256 =
  // 457.
  const AckValues expected{2, 0x13, 42, 457};
  // The reply arrives through the event loop, so events are processed until LastAck matches, for
  // up to 3000 ms.
  ASSERT_TRUE(ProcessUntil([&] { return LastAck == expected; }, 3000));
  EXPECT_EQ(Form->ui.Label10->Caption(), "ACK 1");
  EXPECT_TRUE(Form->ui.Label10->Visible());
  EXPECT_EQ(Log(), (QStringList{"Release Ok", "connection established"}));
  EXPECT_EQ(Form->ui.Memo1->Lines().Lines().last(), "ACK ac 2 blv 19 pn 42 lpn 457");
}

// The command byte is the command's low 8 bits, whatever the higher bits.
TEST_F(ReceptionTest, TheCommandByteIsTheLowEightBitsOfTheCommand) {
  QUdpSocket device;
  // A plain socket on a free local port receives the datagram as sent and never replies.
  ASSERT_TRUE(device.bind(QHostAddress::LocalHost, 0));
  Form->IdUDPClient1->Port = device.localPort();
  RecordData record{};
  record[image::kAc] = 2;
  // Only the low byte counts: 264 = 0x108 gives 8, -248 is 8 in two's complement, and 392 = 0x188
  // gives 0x88.
  const struct {
    int command;
    uint8_t byte;
  } cases[] = {
      {8, 8}, {264, 8}, {-248, 8}, {136, 0x88}, {392, 0x88}, {-120, 0x88}, {255, 0xFF}, {256, 0},
  };
  for (const auto& c : cases) {
    Form->SendCommand("127.0.0.1", "5E:A2:9C:0A:1B:2C", c.command, record);
    ASSERT_TRUE(device.waitForReadyRead(3000)) << c.command;
    const QByteArray bytes = device.receiveDatagram().data();
    std::vector<uint8_t> datagram(bytes.begin(), bytes.end());
    EXPECT_EQ(datagram,
              BuildCommandDatagram(c.byte, record, codec_test::kDemoMac, codec_test::kDemoKeyWords))
        << c.command;
    ASSERT_EQ(OpenFrame(datagram, codec_test::kDemoKeyWords), 283U) << c.command;
    EXPECT_EQ(datagram[frame::kBody], c.byte) << c.command;
  }
}

TEST_F(ReceptionTest, SendCommandSendsNothingWithoutAddressOrFullMac) {
  simdevice::SimDevice device(DeviceConfig());
  Form->IdUDPClient1->Port = device.Port();
  const RecordData record{};
  // Each says that nothing went out.
  EXPECT_FALSE(Form->SendCommand("", "5E:A2:9C:0A:1B:2C", kRecordCommand, record));
  // The last group is one digit short here and one digit over on the next line; both are refused.
  EXPECT_FALSE(Form->SendCommand("127.0.0.1", "5E:A2:9C:0A:1B:2", kRecordCommand, record));
  EXPECT_FALSE(Form->SendCommand("127.0.0.1", "5E:A2:9C:0A:1B:2C0", kRecordCommand, record));
  // Once the quit is taken, even a full address and MAC send nothing.
  App->Terminate();
  App->ProcessMessages();
  EXPECT_FALSE(Form->SendCommand("127.0.0.1", "5E:A2:9C:0A:1B:2C", kRecordCommand, record));
  // No datagram reaching the device within 300 ms confirms that each false result sent nothing.
  EXPECT_FALSE(device.WaitForDatagrams(1, std::chrono::milliseconds(300)));
}

}  // namespace
