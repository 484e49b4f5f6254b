// Updates through the window against the simulated device over loopback:
// what each device behaviour must give in the log and as the outcome, the IP
// in use during the first records, and the command's ends: a closed window,
// a second click, an exception.
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include "TransferFixture.h"

namespace {

using namespace std::chrono_literals;
using simdevice::Behaviour;
using simdevice::ReceivedRecord;
using simdevice::SimDevice;

constexpr size_t kBuiltInRecords = 458;
constexpr uint16_t kLastPn = 457;
const QString kNoConnection = QStringLiteral("no connection possible in time");

// The values of a record of the built-in image.
AckValues Record(uint16_t pn) {
  return {static_cast<uint8_t>(pn == 0 ? 1 : pn == kLastPn ? 3 : 2), kTestBlv, pn, kLastPn};
}

// Every record of the built-in image has the values that these cases expect.
::testing::AssertionResult IsTheExpectedPlaceholder() {
  const std::vector<uint8_t> bytes = BuiltInImage();
  if (bytes.size() != 129'626) {
    return ::testing::AssertionFailure() << "the placeholder has " << bytes.size() << " bytes";
  }
  for (uint16_t pn = 0; pn <= kLastPn; ++pn) {
    ImageRecord record;
    if (ReadImageRecord(bytes, RecordPosition(pn), record) != RecordOutcome::Record ||
        RecordAckValues(record.data) != Record(pn)) {
      return ::testing::AssertionFailure()
             << "record " << pn << " of the placeholder has other values than these cases expect";
    }
  }
  return ::testing::AssertionSuccess();
}

// For the cases that expect the placeholder: where the build says that a
// real image is built in, they do not apply; where it says placeholder, a
// placeholder other than the expected one fails them.
#define REQUIRE_PLACEHOLDER()                                                                 \
  do {                                                                                        \
    if (!ZQ_FIRMWARE_IS_PLACEHOLDER) {                                                        \
      GTEST_SKIP() << "a real firmware image is built in; this case expects the placeholder"; \
    }                                                                                         \
    ASSERT_TRUE(IsTheExpectedPlaceholder());                                                  \
  } while (false)

// Lines of a send that is not acknowledged and then repeated.
QStringList Repeat(uint16_t pn, int retry) { return {TimeoutLine(Record(pn)), RetryLine(retry)}; }

const QStringList kConnected{"connecting...", "connection established"};
const QStringList kSucceeded{"Firmware transfered", "update finished"};
const QStringList kFailed{"Update failed"};

struct DeviceCase {
  std::string name;
  Behaviour behaviour;
  DeviceScript script;
  // Every answered send gets 1050 ms or more; only the dropped ones are
  // waited out.
  int timingBase = kPromptTimingBase;
  QStringList log;                     // after the start-up line
  std::map<uint16_t, unsigned> sends;  // how often, where not once
  uint16_t lastPn = kLastPn;           // the last pn sent
};

QStringList SilentLog() {
  QStringList log{"connecting..."};
  for (int send = 1; send <= 9; ++send) {
    // The built-in image's first record: ac 1, blv 0x13, pn 0, lpn 457.
    log << "timeout (1 19 0 457)" << kNoConnection;
    if (send <= 8) log << RetryLine(send);
  }
  return log + kFailed;
}

QStringList BudgetLog(bool oneMoreFailure) {
  QStringList log = kConnected;
  int retry = 0;
  for (int i = 0; i < 3; ++i) log += Repeat(2, ++retry);
  for (int i = 0; i < 5; ++i) log += Repeat(10, ++retry);
  if (oneMoreFailure) return log + QStringList{TimeoutLine(Record(20))} + kFailed;
  return log + kSucceeded;
}

Behaviour Dropping(std::map<uint16_t, unsigned> firstSends) {
  Behaviour behaviour;
  behaviour.dropFirstSends = std::move(firstSends);
  return behaviour;
}

Behaviour Delaying(std::map<uint16_t, std::chrono::milliseconds> delays) {
  Behaviour behaviour;
  behaviour.replyDelayByPn = std::move(delays);
  return behaviour;
}

std::vector<DeviceCase> DeviceCases() {
  std::vector<DeviceCase> cases;
  // Each reference is used up before the next case is added.
  const auto add = [&cases](std::string name, Behaviour behaviour, QStringList log) -> DeviceCase& {
    DeviceCase& c = cases.emplace_back();
    c.name = std::move(name);
    c.behaviour = std::move(behaviour);
    c.log = std::move(log);
    return c;
  };

  add("Prompt", {}, kConnected + kSucceeded);

  Behaviour answersAll;
  answersAll.answerFinalRecords = true;
  add("AnswersTheFinalRecordToo", answersAll, kConnected + kSucceeded);

  Behaviour silent;
  silent.silent = true;
  DeviceCase& silentCase = add("Silent", silent, SilentLog());
  silentCase.timingBase = kShortTimingBase;
  silentCase.sends = {{0, 9}};
  silentCase.lastPn = 0;

  // Two cases, so that neither waits out more than 15 s: the first record's
  // wait alone is 12.85 s.
  add("DropsFirstSendsOfTheFirstRecords", Dropping({{0, 1}, {5, 1}}),
      QStringList{"connecting...", TimeoutLine(Record(0)), kNoConnection, RetryLine(1),
                  "connection established"} +
          Repeat(5, 2) + kSucceeded)
      .sends = {{0, 2}, {5, 2}};
  add("DropsFirstSendsOfLaterRecords", Dropping({{100, 2}, {456, 1}}),
      kConnected + Repeat(100, 1) + Repeat(100, 2) + Repeat(456, 3) + kSucceeded)
      .sends = {{100, 3}, {456, 2}};

  add("SpendsTheWholeBudget", Dropping({{2, 3}, {10, 5}}), BudgetLog(false)).sends = {{2, 4},
                                                                                      {10, 6}};

  // Once the budget is spent, a record that stays unanswered fails the update.
  DeviceCase& overBudget =
      add("NeedsMoreThanTheBudget", Dropping({{2, 3}, {10, 5}, {20, 1}}), BudgetLog(true));
  overBudget.sends = {{2, 4}, {10, 6}};
  overBudget.lastPn = 20;

  // The first answer to record 6 comes 2 s late: after its 1050 ms wait,
  // while record 7, whose first two sends the device ignores, waits (1050 to
  // 3150 ms after record 6, stretched alike should a loaded machine stretch
  // the waits): it must not count there.
  Behaviour late = Dropping({{7, 2}});
  late.replyDelayByPn = {{6, 2000ms}};
  DeviceCase& lateCase = add("LateAcknowledgement", late,
                             kConnected + Repeat(6, 1) + Repeat(7, 2) + Repeat(7, 3) + kSucceeded);
  lateCase.script = [](SimDevice& device, const ReceivedRecord& record) {
    // Its repeat is answered at once.
    if (RecordAckValues(record.data).pn == 6 && record.sendNumber == 1) {
      device.SetBehaviour(Dropping({{7, 2}}));
    }
  };
  lateCase.sends = {{6, 2}, {7, 3}};
  return cases;
}

std::vector<uint16_t> ExpectedPns(const DeviceCase& c) {
  std::vector<uint16_t> pns;
  for (uint16_t pn = 0; pn <= c.lastPn; ++pn) {
    const auto it = c.sends.find(pn);
    pns.insert(pns.end(), it == c.sends.end() ? 1 : it->second, pn);
  }
  return pns;
}

void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.name; }

class DeviceBehaviourTest : public TransferFixture,
                            public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(DeviceBehaviourTest, GivesItsLogAndOutcome) {
  REQUIRE_PLACEHOLDER();
  const DeviceCase& c = GetParam();
  Form->AckTimingBase = c.timingBase;
  StartDevice(c.behaviour, c.script);
  Form->ConnectionEstablished = true;  // the command must clear it

  Form->ButtonSendArmApplikationClick(nullptr);

  EXPECT_EQ(CommandLog(), c.log);
  EXPECT_EQ(ReceivedPns(), ExpectedPns(c));
  const std::vector<uint8_t> image = BuiltInImage();
  const std::vector<ReceivedRecord> records = Device->Records();
  size_t altered = 0;
  for (const ReceivedRecord& record : records) {
    if (record.data != ExpectedRecord(image, RecordAckValues(record.data).pn)) ++altered;
  }
  EXPECT_EQ(altered, 0U) << "records that are not the image's with the target MAC";

  const QStringList memo = Form->ui.Memo1->Lines().Lines();
  const auto sendLines = std::count_if(memo.begin(), memo.end(),
                                       [](const QString& line) { return line.startsWith("BLF "); });
  EXPECT_EQ(static_cast<size_t>(sendLines), records.size());
  EXPECT_EQ(memo.value(0), "BLF ac 1 blv 19 pn 0 lpn 457");
  EXPECT_EQ(static_cast<size_t>(Form->ui.Label10->Tag), Device->GetCounters().acksSent);
  if (c.log.endsWith("update finished")) {
    EXPECT_FALSE(Form->ui.Label10->Visible());
  } else {
    EXPECT_EQ(Form->ui.Label10->Visible(), Form->ui.Label10->Tag > 0);
  }
  EXPECT_TRUE(BarsHidden());
  EXPECT_TRUE(ButtonsEnabled());
}

INSTANTIATE_TEST_SUITE_P(Devices, DeviceBehaviourTest, ::testing::ValuesIn(DeviceCases()),
                         [](const auto& testInfo) { return testInfo.param.name; });

TEST_F(TransferFixture, AMissingBuiltInImageIsAFailure) {
  StartDevice();
  Form->FirmwareResourceId = 1002;
  Form->ButtonSendArmApplikationClick(nullptr);
  EXPECT_EQ(CommandLog(), (QStringList{"connecting...", "Update failed"}));
  EXPECT_TRUE(ReceivedPns().empty());
  EXPECT_TRUE(BarsHidden());
  EXPECT_TRUE(ButtonsEnabled());
}

// ProgressBar1 shows, for each record, the integer percent of the image
// before its position: 0 for the first, 99 for the last, never 100.
TEST_F(TransferFixture, TheProgressBarShowsThePercentOfTheImageBeforeEachRecord) {
  REQUIRE_PLACEHOLDER();
  StartDevice();
  std::map<int, std::set<int>> positionsByRecord;
  int recordsSent = 0;
  int memoLinesSeen = 0;
  int highest = -1;
  // Fires in every message processing of the transfer.
  QTimer watch;
  watch.setInterval(0);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    const TStrings& memo = Form->ui.Memo1->Lines();
    if (memo.Count() < memoLinesSeen) memoLinesSeen = 0;  // emptied by the command
    for (; memoLinesSeen < memo.Count(); ++memoLinesSeen) {
      if (memo.Strings(memoLinesSeen).startsWith("BLF ")) ++recordsSent;
    }
    const TProgressBar& bar = *Form->ui.ProgressBar1;
    if (!bar.Visible()) return;
    highest = std::max(highest, bar.Position());
    if (recordsSent > 0) positionsByRecord[recordsSent - 1].insert(bar.Position());
  });
  watch.start();

  Form->ButtonSendArmApplikationClick(nullptr);
  watch.stop();

  ASSERT_EQ(Log().last(), "update finished");
  EXPECT_EQ(positionsByRecord.size(), kBuiltInRecords);
  EXPECT_EQ(positionsByRecord[0], std::set<int>{0});
  EXPECT_EQ(positionsByRecord[1], std::set<int>{0});
  EXPECT_EQ(positionsByRecord[kLastPn], std::set<int>{99});
  EXPECT_EQ(highest, 99);
  EXPECT_FALSE(Form->ui.ProgressBar1->Visible());
}

// The retry budget belongs to one transfer: a second update in the same
// window has all eight repeats again.
TEST_F(TransferFixture, ASecondUpdateStartsWithTheWholeRetryBudget) {
  REQUIRE_PLACEHOLDER();
  Behaviour silent;
  silent.silent = true;
  StartDevice(silent);
  Form->AckTimingBase = kShortTimingBase;
  Form->ButtonSendArmApplikationClick(nullptr);
  ASSERT_EQ(CommandLog(), SilentLog());

  Device.reset();
  StartDevice(Dropping({{5, 8}}));
  Form->AckTimingBase = kPromptTimingBase;
  const qsizetype before = Log().size();
  Form->ButtonSendArmApplikationClick(nullptr);

  QStringList expected = kConnected;
  for (int retry = 1; retry <= 8; ++retry) expected += Repeat(5, retry);
  EXPECT_EQ(Log().mid(before), expected + kSucceeded);
  EXPECT_EQ(ReceivedPns().size(), kBuiltInRecords + 8);
}

// The command-line time-out closes the window in the middle of a record's
// wait: the wait ends at its next look, the transfer stops before its next
// record, and what it logs on the way out is not in the file.
TEST_F(TransferFixture, ATimeOutInsideAWaitStopsTheTransfer) {
  REQUIRE_PLACEHOLDER();
  Behaviour silent;
  silent.silent = true;
  StartDevice(silent);
  // The first record waits 12,891 ms; Timer2's first tick comes within 1 s.
  Form->AckTimingBase = kTestTimingBase;
  Form->ui.TrackBarBLReady->SetPosition(10);
  Form->TimeoutSeconds = 1;
  std::optional<std::chrono::steady_clock::time_point> closedAt;
  const auto saveLog = Form->OnClose;
  Form->OnClose = [&](QObject* sender, TCloseAction& action) {
    closedAt = std::chrono::steady_clock::now();
    saveLog(sender, action);
  };

  Form->ButtonSendArmApplikationClick(nullptr);
  const auto returnedAt = std::chrono::steady_clock::now();

  ASSERT_TRUE(closedAt.has_value());
  EXPECT_TRUE(App->Terminated());
  // Far less than the 11.9 s left of the wait.
  EXPECT_LT(returnedAt - *closedAt, 5s);
  EXPECT_EQ(CommandLog(), (QStringList{"connecting...", "timeout", "timeout (1 19 0 457)",
                                       kNoConnection, RetryLine(1), "Update failed"}));
  QFile saved(Dir() + QStringLiteral("/output.txt"));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), "Release Ok\r\nconnecting...\r\ntimeout\r\n");
  EXPECT_EQ(ReceivedPns(), std::vector<uint16_t>{0});
  EXPECT_TRUE(BarsHidden());
}

// "send file" with the built-in image cut after its end mark, which is at
// offset 129,616: the image is whole with the end mark as its last byte and
// with one byte after it; cut right before it, it is not.
TEST_F(TransferFixture, SendFileTakesTheBuiltInImageCutAfterItsEndMark) {
  REQUIRE_PLACEHOLDER();
  const struct {
    size_t size;
    QStringList log;
  } cases[] = {
      {129'618, {"129618", "ok", "connection established", "App transfered"}},
      {129'617, {"129617", "ok", "connection established", "App transfered"}},
      {129'616, {"129616", "ok", "connection established", "Update failed"}},
  };
  const std::vector<uint8_t> image = BuiltInImage();
  // So that the final record's wait does not run out for each case.
  Behaviour answersAll;
  answersAll.answerFinalRecords = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    Device.reset();
    StartDevice(answersAll);
    const QString name = Dir() + QStringLiteral("/cut.bin");
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(reinterpret_cast<const char*>(image.data()), static_cast<qint64>(c.size));
    file.close();
    Form->OpenDialog1->SetChooser([name] { return std::optional<QString>(name); });
    const qsizetype before = Log().size();

    Form->Button3Click(nullptr);

    EXPECT_EQ(Log().mid(before), c.log);
    EXPECT_EQ(ReceivedPns().size(), kBuiltInRecords);
  }
}

// EditIP changes during the first records: to 127.0.0.2, where nothing
// listens, once record 1 has arrived, so that record 2, the last that
// follows the field, goes there; back once a record went there; and to
// 127.0.0.2 again once record 3 has arrived, which must change nothing. The
// send that goes astray waits 2850 ms, every other one is answered.
struct IpChangeCase {
  const char* name;
  bool allowIpChange;
  QStringList log;
};

void PrintTo(const IpChangeCase& c, std::ostream* os) { *os << c.name; }

class IpChangeTest : public TransferFixture, public ::testing::WithParamInterface<IpChangeCase> {};

TEST_P(IpChangeTest, FollowsTheFieldOnlyWhenAllowedAndOnlyForTheFirstThreeRecords) {
  REQUIRE_PLACEHOLDER();
  const IpChangeCase& c = GetParam();
  Form->ui.CheckBoxAllowIPChange->SetChecked(c.allowIpChange);
  // The delay makes the window take the posted change before the answer.
  StartDevice(Delaying({{1, 5ms}, {3, 5ms}}), [this](SimDevice&, const ReceivedRecord& record) {
    const uint16_t pn = RecordAckValues(record.data).pn;
    if (pn == 1 || pn == 3) Post([this] { Form->ui.EditIP->SetText("127.0.0.2"); });
  });
  bool wentAstray = false;
  QTimer watch;
  watch.setInterval(1);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!wentAstray && Form->ui.Label8->Caption() == "127.0.0.2") {
      wentAstray = true;
      Form->ui.EditIP->SetText("127.0.0.1");
    }
  });
  watch.start();

  Form->ButtonSendArmApplikationClick(nullptr);

  EXPECT_EQ(CommandLog(), c.log);
  EXPECT_EQ(wentAstray, c.allowIpChange);
  std::vector<uint16_t> everyRecordOnce(kBuiltInRecords);
  std::iota(everyRecordOnce.begin(), everyRecordOnce.end(), uint16_t{0});
  EXPECT_EQ(ReceivedPns(), everyRecordOnce);
  EXPECT_EQ(Form->ui.Label8->Caption(), "127.0.0.1");
  EXPECT_EQ(Form->ui.EditIP->Text(), "127.0.0.2");
}

INSTANTIATE_TEST_SUITE_P(Addresses, IpChangeTest,
                         ::testing::Values(
                             // Record 2 goes astray once; its repeat takes the field again.
                             IpChangeCase{"Allowed", true, kConnected + Repeat(2, 1) + kSucceeded},
                             IpChangeCase{"NotAllowed", false, kConnected + kSucceeded}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// With AllowIPChange ticked the records follow EditIP up to the third one: a
// change once record 1 is acknowledged sends record 2 to the new address,
// and a change once record 2 is acknowledged moves nothing any more. The two
// addresses are the loopback's, 127.0.0.1 and ::1, a device on each.
TEST_F(TransferFixture, TheRecordsFollowTheIpFieldUpToTheThirdRecord) {
  ASSERT_TRUE(Form->ui.CheckBoxAllowIPChange->Checked());
  std::unique_ptr<SimDevice> v6Device;
  // The device on ::1 needs the port of the one on 127.0.0.1.
  for (int attempt = 0; attempt < 20 && !v6Device; ++attempt) {
    StartDevice();
    simdevice::SimDeviceConfig config;
    config.keyWords = Settings.KeyWords;
    config.family = simdevice::Family::IPv6;
    config.port = Device->Port();
    config.toolPort = Form->IdUDPServer1->BoundPort();
    try {
      v6Device = std::make_unique<SimDevice>(std::move(config));
    } catch (const std::system_error& error) {
      if (error.code() != std::errc::address_in_use) {
        GTEST_SKIP() << "no IPv6 loopback on this system: " << error.what();
      }
    }
  }
  ASSERT_NE(v6Device, nullptr) << "no port free on both loopback addresses";

  // Fires in every message processing of the transfer, so also between an
  // acknowledgement and the next record.
  QTimer watch;
  watch.setInterval(0);
  QObject::connect(&watch, &QTimer::timeout, [this] {
    const int acknowledged = Form->ui.Label10->Tag;
    if (acknowledged == 2) Form->ui.EditIP->SetText("::1");
    if (acknowledged == 3) Form->ui.EditIP->SetText("127.0.0.1");
  });
  watch.start();
  const std::vector<uint8_t> image = MakeImage(8);
  bool success = true;
  Form->TransferImage(image, kPromptTimingBase, TargetMac(), QStringLiteral("127.0.0.1"), success);
  watch.stop();

  EXPECT_TRUE(success);
  EXPECT_EQ(CommandLog(), QStringList{"connection established"});
  EXPECT_EQ(ReceivedPns(), (std::vector<uint16_t>{0, 1}));
  std::vector<uint16_t> onV6;
  for (const ReceivedRecord& record : v6Device->Records()) {
    onV6.push_back(RecordAckValues(record.data).pn);
  }
  EXPECT_EQ(onV6, (std::vector<uint16_t>{2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(Form->ui.Label8->Caption(), "::1");
  EXPECT_EQ(Form->ui.Label10->Tag, 8);
}

// Both commands on the built-in image, clicked as the user would.
enum class Command { Update, SendFile };

void PrintTo(Command command, std::ostream* os) {
  *os << (command == Command::Update ? "Update" : "SendFile");
}

class CommandTest : public TransferFixture, public ::testing::WithParamInterface<Command> {
 protected:
  void Click() {
    if (GetParam() == Command::Update) {
      Form->ui.ButtonSendArmApplikation->click();
      return;
    }
    const QString name = Dir() + QStringLiteral("/image.bin");
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const std::vector<uint8_t> bytes = BuiltInImage();
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    file.close();
    Form->OpenDialog1->SetChooser([this, name]() -> std::optional<QString> {
      ++Choices;
      return name;
    });
    Form->ui.Button3->SetVisible(true);
    Form->ui.Button3->click();
  }
  QStringList Opening() const {
    if (GetParam() == Command::Update) return {"connecting..."};
    return {QString::number(BuiltInImage().size()), "ok"};
  }
  QStringList Success() const {
    return GetParam() == Command::Update ? kSucceeded : QStringList{"App transfered"};
  }

  int Choices = 0;
};

TEST_P(CommandTest, DisablesBothButtonsWhileItRuns) {
  REQUIRE_PLACEHOLDER();
  std::optional<std::pair<bool, bool>> enabledDuring;
  StartDevice(Delaying({{3, 20ms}}), [&](SimDevice&, const ReceivedRecord& record) {
    if (RecordAckValues(record.data).pn != 3) return;
    Post([&] {
      enabledDuring = {Form->ui.ButtonSendArmApplikation->isEnabled(),
                       Form->ui.Button3->isEnabled()};
      Form->ui.ButtonSendArmApplikation->click();
      Form->ui.Button3->click();
    });
  });

  Click();

  ASSERT_TRUE(enabledDuring.has_value());
  EXPECT_EQ(*enabledDuring, std::make_pair(false, false));
  EXPECT_EQ(CommandLog(), Opening() + QStringList{"connection established"} + Success());
  EXPECT_EQ(ReceivedPns().size(), kBuiltInRecords);
  EXPECT_EQ(Choices, GetParam() == Command::SendFile ? 1 : 0);
  EXPECT_TRUE(ButtonsEnabled());
  EXPECT_TRUE(BarsHidden());
  EXPECT_TRUE(Shown.isEmpty()) << Shown.join('\n').toStdString();
}

TEST_P(CommandTest, ClosingTheWindowEndsItAsAFailure) {
  REQUIRE_PLACEHOLDER();
  QStringList logAtClose;
  StartDevice({}, [&](SimDevice&, const ReceivedRecord& record) {
    if (RecordAckValues(record.data).pn != 100 || record.sendNumber != 1) return;
    Post([&] {
      logAtClose = Log();
      Form->Close();
    });
  });

  Click();

  ASSERT_TRUE(App->Terminated());
  EXPECT_EQ(logAtClose,
            QStringList{"Release Ok"} + Opening() + QStringList{"connection established"});
  QFile saved(Dir() + QStringLiteral("/output.txt"));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), (logAtClose.join("\r\n") + "\r\n").toLocal8Bit());
  // What the command logs on its way out reaches the window only.
  const QStringList log = Log();
  EXPECT_EQ(log.mid(0, logAtClose.size()), logAtClose);
  EXPECT_EQ(log.last(), "Update failed");
  EXPECT_LT(ReceivedPns().size(), kBuiltInRecords);
  EXPECT_TRUE(ButtonsEnabled());
  EXPECT_TRUE(BarsHidden());
}

// An error of the send ends the command as a failed update. The log says so
// before the error reaches the display, so that a save while the error
// shows holds the verdict; the error also goes to stderr.
TEST_P(CommandTest, AnErrorOfTheSendEndsItAsAFailure) {
  struct ErrorCase {
    QString host;
    quint16 port;
    QString said;  // part of the error's text
  };
  const ErrorCase cases[] = {
      {"no.such.host.invalid", 9, "no.such.host.invalid"},
      // Port 0 is no destination: the system refuses the send.
      {"127.0.0.1", 0, "Cannot send to 127.0.0.1 port 0"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.host.toStdString());
    Shown.clear();
    const qsizetype logBefore = Log().size();
    QStringList logAtDisplay;
    App->SetExceptionDisplay([&](const QString& message) {
      Shown.append(message);
      logAtDisplay = Log().mid(logBefore);
    });
    Form->ui.EditIP->SetText(c.host);
    Form->IdUDPClient1->Port = c.port;

    ::testing::internal::CaptureStderr();
    Click();
    const QString said = QString::fromLocal8Bit(::testing::internal::GetCapturedStderr());

    ASSERT_EQ(Shown.size(), 1);
    EXPECT_TRUE(Shown.front().contains(c.said)) << Shown.front().toStdString();
    EXPECT_EQ(said, "zq-update-tool: " + Shown.front() + "\n");
    EXPECT_EQ(logAtDisplay, Opening() + kFailed);
    EXPECT_EQ(Log().mid(logBefore), Opening() + kFailed);
    EXPECT_TRUE(ButtonsEnabled());
    EXPECT_TRUE(BarsHidden());
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandTest,
                         ::testing::Values(Command::Update, Command::SendFile),
                         [](const auto& testInfo) {
                           return ::testing::PrintToString(testInfo.param);
                         });

}  // namespace
