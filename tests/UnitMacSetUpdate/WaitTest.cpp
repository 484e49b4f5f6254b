// How long each record waits for its acknowledgement.
#include <QTimer>
#include <algorithm>
#include <array>
#include <chrono>

#include "TransferFixture.h"

namespace {

struct WaitCase {
  int timingBase;
  bool updateTicked;
  int bootloaderSeconds;
  std::array<int, 7> waits;  // records 0 to 6
};

void PrintTo(const WaitCase& c, std::ostream* os) {
  *os << "base " << c.timingBase << (c.updateTicked ? " ticked " : " unticked ")
      << c.bootloaderSeconds << " s";
}

class AckWaitTest : public ::testing::TestWithParam<WaitCase> {};

TEST_P(AckWaitTest, FollowsTheTable) {
  const WaitCase& c = GetParam();
  for (int record = 0; record < 7; ++record) {
    EXPECT_EQ(TFormMacSet::AckWaitMs(c.timingBase, record, c.updateTicked, c.bootloaderSeconds),
              c.waits[static_cast<size_t>(record)])
        << "record " << record;
  }
  // Every later record waits as long as record 5.
  EXPECT_EQ(TFormMacSet::AckWaitMs(c.timingBase, 457, c.updateTicked, c.bootloaderSeconds),
            c.waits[5]);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, AckWaitTest,
    ::testing::Values(WaitCase{225, true, 0, {2891, 2891, 641, 641, 641, 236, 236}},
                      WaitCase{225, true, 16, {18891, 2891, 641, 641, 641, 236, 236}},
                      WaitCase{225, true, 60, {62891, 2891, 641, 641, 641, 236, 236}},
                      WaitCase{225, false, 0, {2891, 2891, 641, 641, 641, 236, 236}},
                      WaitCase{225, false, 16, {2891, 2891, 641, 641, 641, 236, 236}},
                      WaitCase{225, false, 60, {2891, 2891, 641, 641, 641, 236, 236}},
                      // Truncation: s = 10 of 10.5, f = 18.0.
                      WaitCase{10, true, 1, {1128, 128, 28, 28, 28, 10, 10}},
                      // s is truncated on its own: 36 = trunc(23.4 + 13), where
                      // trunc(23.4 + 13.65) would give 37.
                      WaitCase{13, false, 0, {166, 166, 36, 36, 36, 13, 13}}));

// The window's check box and slider reach the first record's wait, and its
// repeats wait as long again.
struct BootloaderCase {
  const char* name;
  bool updateTicked;
  std::chrono::milliseconds shortest;
  std::chrono::milliseconds longest;
};

void PrintTo(const BootloaderCase& c, std::ostream* os) { *os << c.name; }

class BootloaderWaitTest : public TransferFixture,
                           public ::testing::WithParamInterface<BootloaderCase> {};

TEST_P(BootloaderWaitTest, LengthensTheFirstRecordAndItsRepeats) {
  const BootloaderCase& c = GetParam();
  Form->AckTimingBase = kShortTimingBase;
  Form->ui.CheckBoxUpdate->SetChecked(c.updateTicked);
  Form->ui.TrackBarBLReady->SetPosition(1);
  simdevice::Behaviour behaviour;
  behaviour.dropFirstSends = {{0, 2}};
  StartDevice(behaviour);

  Form->ButtonSendArmApplikationClick(nullptr);

  ASSERT_EQ(Log().last(), "update finished");
  const std::vector<simdevice::ReceivedRecord> records = Device->Records();
  ASSERT_GE(records.size(), 3U);
  for (size_t send = 1; send < 3; ++send) {
    ASSERT_EQ(RecordAckValues(records[send].data).pn, 0);
    const auto gap = records[send].receivedAt - records[send - 1].receivedAt;
    EXPECT_GE(gap, c.shortest) << "before send " << send + 1;
    EXPECT_LT(gap, c.longest) << "before send " << send + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Waits, BootloaderWaitTest,
    // 1128 ms and 128 ms, less what the device's receipt of a send may lag
    // behind the send.
    ::testing::Values(BootloaderCase{"Ticked", true, std::chrono::milliseconds(1100),
                                     std::chrono::seconds(10)},
                      BootloaderCase{"Unticked", false, std::chrono::milliseconds(100),
                                     std::chrono::milliseconds(1000)}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The countdown of a wait shows once less than four fifths of it are left and
// is hidden when the wait ends.
TEST_F(TransferFixture, TheCountdownShowsOnceAFifthOfTheWaitHasPassed) {
  simdevice::Behaviour silent;
  silent.silent = true;
  StartDevice(silent);
  // One record, and its ac of 3 keeps it from being repeated.
  std::vector<uint8_t> bytes = MakeImage(1);
  bytes[DataPosition(0, image::kAc)] = 3;
  struct Sample {
    bool visible;
    int position;
    int max;
  };
  std::vector<Sample> samples;
  QTimer watch;
  watch.setInterval(1);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    const TProgressBar& bar = *Form->ui.ProgressBar2;
    samples.push_back({bar.Visible(), bar.Position(), bar.Max()});
  });
  watch.start();

  bool success = true;
  Form->TransferImage(bytes, kShortTimingBase, TargetMac(), QStringLiteral("127.0.0.1"), success);

  EXPECT_FALSE(Form->ui.ProgressBar2->Visible());
  EXPECT_TRUE(std::ranges::any_of(samples, [](const Sample& s) { return s.visible; }));
  for (const Sample& s : samples) {
    if (s.visible) {
      EXPECT_LT(s.position, 0.8 * s.max) << s.position << " of " << s.max;
    }
  }
}

}  // namespace
