// Greetings from the simulated device over loopback: what reaches the window,
// datagrams handled inside a greeting, an update to a listed bridge, and an
// update that keeps going through a flood of junk and greetings.
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "FormFixture.h"
#include "GreetingsTestSupport.h"
#include "SimDevice.h"

namespace {

using namespace std::chrono_literals;
using simdevice::Greeting;

const QString kLoopback = QStringLiteral("127.0.0.1");
constexpr int kWaitMs = 3000;

// The records of the built-in image, in order.
std::vector<RecordData> BuiltInRecords() {
  QFile file(QStringLiteral(":/rcdata/1001"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  const std::span<const uint8_t> image(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                       static_cast<size_t>(bytes.size()));
  std::vector<RecordData> records;
  if (CheckImageStart(image) != ImageStart::Records) return records;
  ImageRecord record;
  size_t position = image::kFirstRecord;
  while (ReadImageRecord(image, position, record) == RecordOutcome::Record) {
    records.push_back(record.data);
    position = record.next;
  }
  return records;
}

std::string MacTextOf(const RecordData& data) {
  return {data.begin() + image::kMacText, data.begin() + image::kMacText + kMacTextLength};
}

qsizetype CountStartingWith(const QStringList& lines, const QString& start) {
  return std::count_if(lines.begin(), lines.end(),
                       [&start](const QString& line) { return line.startsWith(start); });
}

class LoopbackTest : public FormFixture {
 protected:
  void SetUp() override {
    FormFixture::SetUp();
    Start();
    simdevice::SimDeviceConfig config;
    config.keyWords = kTestKeyWords;
    config.toolPort = Form->IdUDPServer1->BoundPort();
    Device = std::make_unique<simdevice::SimDevice>(config);
    Form->IdUDPClient1->Port = Device->Port();
  }
  void TearDown() override {
    Device.reset();
    FormFixture::TearDown();
  }
  // Sends a greeting from the device and processes events until done().
  bool Greet(Greeting kind, std::string_view mac, const std::function<bool()>& done) {
    return Device->SendGreeting(kind, mac) && ProcessUntil(done, kWaitMs);
  }
  // Every answer is wanted, so every record gets a wait that a loaded machine
  // (sanitizers, the suite run side by side, busy cores) does not turn into a
  // time-out: 1050 ms from the sixth record on. Only a record that goes
  // unanswered waits it out.
  void UsePromptWaits() {
    Form->AckTimingBase = 1000;
    Form->ui.TrackBarBLReady->SetPosition(0);
  }

  std::unique_ptr<simdevice::SimDevice> Device;
};

TEST_F(LoopbackTest, GreetingsFromTheDeviceReachTheWindow) {
  auto& ui = Form->ui;
  ui.CheckBoxAllowIPChange->SetChecked(true);

  ASSERT_TRUE(Greet(Greeting::Bridge, "5e:a2:9c:0a:1b:2c",
                    [&] { return ui.ComboBox1->Items().Count() == 1; }));
  EXPECT_EQ(ui.ComboBox1->Items().Strings(0), "5E:A2:9C:0A:1B:2C / 127.0.0.1");
  EXPECT_EQ(ui.EditIP->Text(), kLoopback);
  EXPECT_EQ(ui.Label8->Caption(), kLoopback);
  EXPECT_EQ(Log(), QStringList({"Release Ok", "5E:A2:9C:0A:1B:2C", "ZQ-MAC"}));
  EXPECT_EQ(ui.Panel1->Color(), clAqua);

  ASSERT_TRUE(
      Greet(Greeting::MacSearch, "5E:A2:9C:00:00:01", [&] { return ui.EditIP->Text().isEmpty(); }));
  EXPECT_EQ(ui.Label8->Caption(), kLoopback);

  ui.Label8->SetCaption("-");
  ASSERT_TRUE(
      Greet(Greeting::MacSearch, "5E:A2:9C:00:00:00", [&] { return ui.Panel1->Color() == clRed; }));
  EXPECT_EQ(ui.EditIP->Text(), kLoopback);
  EXPECT_EQ(ui.Label8->Caption(), "-");

  ASSERT_TRUE(Greet(Greeting::AppSearch, "5E:A2:9C:12:34:56",
                    [&] { return ui.Panel1->Color() == clAqua; }));
  EXPECT_EQ(ui.Label8->Caption(), kLoopback);
  EXPECT_EQ(ui.ComboBox1->Items().Count(), 1);
  EXPECT_EQ(Log().size(), 3);
}

// The lamp with the window's own Timer1 running: lit by a greeting from the
// device, out after ten ticks of 500 ms, between 4.5 and 5 s later. A timer
// may tick up to 5 % early and a loaded machine sees the change late, never
// early, so the bounds are 4 and 7 s.
TEST_F(LoopbackTest, TheRunningTimerPutsTheLampOutAboutFiveSecondsAfterAGreeting) {
  const TPanel& lamp = *Form->ui.Panel1;
  ASSERT_TRUE(
      Greet(Greeting::MacSearch, "5E:A2:9C:00:00:00", [&] { return lamp.Color() == clRed; }));
  QElapsedTimer sinceLit;
  sinceLit.start();
  const bool wentOut = ProcessUntil([&] { return lamp.Color() == clBtnFace; }, 7000);
  const qint64 litMs = sinceLit.elapsed();
  ASSERT_TRUE(wentOut) << "still lit after " << litMs << " ms";
  EXPECT_GE(litMs, 4000);
  EXPECT_EQ(Form->Timer1->Tag, 0);
}

// A converter searching for an application lets the window process messages
// before lighting the lamp, so a datagram waiting at the server is handled
// inside it; a search for a MAC processes nothing.
TEST_F(LoopbackTest, AWaitingDatagramIsHandledInsideAnAdoption) {
  auto& ui = Form->ui;
  ui.CheckBoxAllowIPChange->SetChecked(true);
  ASSERT_TRUE(Device->SendGreeting(Greeting::Bridge, "5E:A2:9C:0A:1B:2C"));
  Form->IdUDPServer1->WaitForDatagram(kWaitMs * 1000L);

  Receive(*Form, simdevice::BuildGreeting(Greeting::MacSearch, "5E:A2:9C:00:00:00"), "192.0.2.7");
  EXPECT_EQ(ui.EditIP->Text(), "192.0.2.7");
  EXPECT_EQ(Log().size(), 1);

  Receive(*Form, simdevice::BuildGreeting(Greeting::AppSearch, "5E:A2:9C:12:34:56"), "192.0.2.7");
  // The bridge came in after the outer greeting had taken its address.
  EXPECT_EQ(Log().mid(1), QStringList({"5E:A2:9C:0A:1B:2C", "ZQ-MAC"}));
  EXPECT_EQ(ui.EditIP->Text(), kLoopback);
  EXPECT_EQ(ui.Label8->Caption(), kLoopback);
  EXPECT_EQ(ui.Panel1->Color(), clAqua);
  EXPECT_EQ(Form->Timer1->Tag, 10);
}

TEST_F(LoopbackTest, AListedBridgeCanBeChosenAndUpdated) {
  auto& ui = Form->ui;
  UsePromptWaits();
  ASSERT_TRUE(Greet(Greeting::Bridge, "5E:A2:9C:0A:1B:2C",
                    [&] { return ui.ComboBox1->Items().Count() == 1; }));
  ui.EditIP->SetText("");
  ui.ComboBox1->setCurrentIndex(0);
  emit ui.ComboBox1->activated(0);  // as the user's choice does
  ASSERT_EQ(ui.EditIP->Text(), kLoopback);
  ASSERT_EQ(Form->TargetMacText(), "5E:A2:9C:0A:1B:2C");

  ui.ButtonSendArmApplikation->click();

  EXPECT_TRUE(Shown.isEmpty()) << Shown.join('\n').toStdString();
  const QStringList log = Log();
  ASSERT_GE(log.size(), 2);
  EXPECT_EQ(log.mid(log.size() - 2), QStringList({"Firmware transfered", "update finished"}));
  EXPECT_EQ(CountStartingWith(log, "timeout ("), 0);
  EXPECT_EQ(CountStartingWith(log, "retry "), 0);

  const std::vector<RecordData> image = BuiltInRecords();
  ASSERT_FALSE(image.empty());
  const std::vector<simdevice::ReceivedRecord> received = Device->Records();
  ASSERT_EQ(received.size(), image.size());
  for (size_t i = 0; i < received.size(); ++i) {
    EXPECT_EQ(RecordAckValues(received[i].data), RecordAckValues(image[i])) << i;
    EXPECT_EQ(MacTextOf(received[i].data), "5E:A2:9C:0A:1B:2C") << i;
  }
}

TEST_F(LoopbackTest, AnUpdateGoesThroughAFlood) {
  auto& ui = Form->ui;
  UsePromptWaits();
  simdevice::Behaviour behaviour;
  behaviour.answerFinalRecords = true;  // so that every record is acknowledged
  // A device that takes a moment per record keeps the update inside the flood.
  behaviour.replyDelay = 3ms;
  Device->SetBehaviour(behaviour);
  ui.EditIP->SetText(kLoopback);
  ui.Edit2->SetText("0A");
  ui.Edit3->SetText("1B");
  ui.Edit4->SetText("2C");
  const GreetingState before = StateOf(*Form);

  // Datagrams handled while the transfer runs, acknowledgements included,
  // and the flood's greetings among them.
  size_t handledInTransfer = 0;
  size_t greetingsInTransfer = 0;
  Form->IdUDPServer1->OnUDPRead = [&](const TIdBytes& bytes, const QString& peerIp) {
    if (Form->ui.ProgressBar1->Visible()) {
      ++handledInTransfer;
      const std::string_view greetingStart = "This is ZQ ";
      if (bytes.size() >= greetingStart.size() &&
          std::equal(greetingStart.begin(), greetingStart.end(), bytes.begin())) {
        ++greetingsInTransfer;
      }
    }
    Form->IdUDPServer1UDPRead(bytes, peerIp);
  };

  // Responsiveness: the longest time in the update without a run of a
  // zero-interval timer, from the update's start to its end.
  QElapsedTimer clock;
  qint64 lastProbe = 0;
  qint64 longestGap = 0;
  QTimer probe;
  probe.setInterval(0);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    longestGap = std::max(longestGap, now - lastProbe);
    lastProbe = now;
  });

  simdevice::FloodConfig floodConfig;
  floodConfig.toolPort = Form->IdUDPServer1->BoundPort();
  floodConfig.maxDatagrams = 20000;
  floodConfig.duration = 3000ms;
  floodConfig.keyWords = kTestKeyWords;
  std::exception_ptr floodError;
  std::thread flooder([&] {
    try {
      simdevice::Flood(floodConfig);
    } catch (...) {
      floodError = std::current_exception();
    }
  });
  // The update starts once the flood has.
  Form->IdUDPServer1->WaitForDatagram(kWaitMs * 1000L);

  clock.start();
  probe.start();
  ui.ButtonSendArmApplikation->click();
  const qint64 updateMs = clock.elapsed();
  probe.stop();
  longestGap = std::max(longestGap, updateMs - lastProbe);
  flooder.join();
  ASSERT_FALSE(floodError);

  const simdevice::Counters device = Device->GetCounters();
  const size_t floodHandled = handledInTransfer - std::min(handledInTransfer, device.acksSent);
  EXPECT_TRUE(Shown.isEmpty()) << Shown.join('\n').toStdString();
  // Every record acknowledged and the update a success. A flood may fill the
  // socket's buffer so that the system drops an acknowledgement; the record
  // is then repeated, as it should be. Nothing else is logged: no greeting.
  const size_t records = BuiltInRecords().size();
  ASSERT_GT(records, 0u);
  size_t retries = 0;
  QStringList others;
  for (const QString& line : Log()) {
    if (line.startsWith("timeout (") || line == "no connection possible in time") continue;
    if (line.startsWith("retry ")) {
      ++retries;
      EXPECT_EQ(line, QStringLiteral("retry %1 of 8").arg(retries));
      continue;
    }
    others.append(line);
  }
  EXPECT_EQ(others, QStringList({"Release Ok", "connecting...", "connection established",
                                 "Firmware transfered", "update finished"}));
  EXPECT_EQ(device.records, records + retries);
  EXPECT_EQ(device.acksSent, records + retries);
  EXPECT_GE(ui.Label10->Tag, static_cast<int>(records));
  const QStringList memo = ui.Memo1->Lines().Lines();
  EXPECT_EQ(CountStartingWith(memo, "BLF "), static_cast<qsizetype>(records + retries));
  EXPECT_EQ(CountStartingWith(memo, "ACK "), static_cast<qsizetype>(ui.Label10->Tag));

  // The greetings of the flood changed nothing.
  const GreetingState after = StateOf(*Form);
  EXPECT_EQ(after.ip, before.ip);
  EXPECT_EQ(after.bridges, before.bridges);
  EXPECT_EQ(after.lampColour, clBtnFace);
  EXPECT_EQ(after.lampTicks, 0);

  // The flood reached the window during the update, greetings included. How
  // much of it did depends on the machine's speed; the benchmark shows that.
  EXPECT_GT(floodHandled, 0u);
  EXPECT_GT(greetingsInTransfer, 0u);
  // A timer starved by the flood would wait it out, most of the update; one
  // that gets its turns waits milliseconds. The bound leaves room for a
  // loaded machine: a second, or half the update where that is longer. The
  // device's delay makes the update longer than a second on any machine.
  ASSERT_GE(updateMs, static_cast<qint64>(records) * behaviour.replyDelay.count());
  EXPECT_LT(longestGap, std::max<qint64>(1000, updateMs / 2));
}

}  // namespace
