// How long each record waits for its acknowledgement.
#include <QAbstractItemModel>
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
// repeat waits as long again. No answer is wanted: the device is silent, and
// each wait is timed on the window's side, from the click and from the
// previous wait's "timeout (" line to the next one, so that the time slept
// is a lower bound that no scheduling delay can undercut. The window closes
// once the second wait has ended.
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
  using Clock = std::chrono::steady_clock;
  const BootloaderCase& c = GetParam();
  Form->AckTimingBase = kShortTimingBase;
  Form->ui.CheckBoxUpdate->SetChecked(c.updateTicked);
  Form->ui.TrackBarBLReady->SetPosition(3);
  simdevice::Behaviour silent;
  silent.silent = true;
  StartDevice(silent);
  std::vector<Clock::time_point> waitEnds;
  const QMetaObject::Connection timeouts =
      QObject::connect(Form->ui.ListBox2->model(), &QAbstractItemModel::rowsInserted, [&] {
        if (!Log().last().startsWith("timeout (")) return;
        waitEnds.push_back(Clock::now());
        if (waitEnds.size() == 3) Form->Close();
      });

  waitEnds.push_back(Clock::now());
  Form->ButtonSendArmApplikationClick(nullptr);
  QObject::disconnect(timeouts);

  ASSERT_EQ(Log().last(), "Update failed");
  ASSERT_EQ(waitEnds.size(), 3U);
  EXPECT_EQ(ReceivedPns(), (std::vector<uint16_t>{0, 0}));
  for (size_t wait = 1; wait < 3; ++wait) {
    const auto took = waitEnds[wait] - waitEnds[wait - 1];
    EXPECT_GE(took, c.shortest) << "send " << wait;
    EXPECT_LT(took, c.longest) << "send " << wait;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Waits, BootloaderWaitTest,
    // 3128 ms and 128 ms; unticked, anything below the ticked wait, which
    // leaves 3 s for a loaded machine to log, repeat and wake.
    ::testing::Values(BootloaderCase{"Ticked", true, std::chrono::milliseconds(3128),
                                     std::chrono::seconds(10)},
                      BootloaderCase{"Unticked", false, std::chrono::milliseconds(128),
                                     std::chrono::milliseconds(3128)}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The countdown of a wait shows once less than four fifths of it are left
// and is hidden when the wait ends. For a 1001 ms wait: hidden while more
// than 800 ms are left, shown at 800 ms or less. The shown side lasts 800 ms,
// so that a pass comes in it however late the scheduler wakes the window.
TEST_F(TransferFixture, TheCountdownShowsOnceAFifthOfTheWaitHasPassed) {
  RecordData record{};
  record[image::kAc] = 2;
  LastAck = {};  // never matches the record
  struct Sample {
    bool visible;
    int position;
    int max;
  };
  std::vector<Sample> samples;
  // A zero-interval timer fires in every pass's message processing, right
  // after the pass has set the bar.
  QTimer watch;
  watch.setInterval(0);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    const TProgressBar& bar = *Form->ui.ProgressBar2;
    samples.push_back({bar.Visible(), bar.Position(), bar.Max()});
  });
  watch.start();
  ASSERT_FALSE(Form->ui.ProgressBar2->Visible());

  EXPECT_FALSE(Form->WaitForAck(record, 1001));
  watch.stop();

  EXPECT_FALSE(Form->ui.ProgressBar2->Visible());
  ASSERT_FALSE(samples.empty());
  EXPECT_EQ(samples.front().position, 1001);
  size_t hidden = 0;
  size_t shown = 0;
  for (const Sample& s : samples) {
    EXPECT_EQ(s.max, 1001);
    EXPECT_EQ(s.visible, s.position <= 800) << s.position << " ms left";
    ++(s.visible ? shown : hidden);
  }
  // The wait ran on both sides of the threshold.
  EXPECT_GT(hidden, 0U);
  EXPECT_GT(shown, 0U);
}

}  // namespace
