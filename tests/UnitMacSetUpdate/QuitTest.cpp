// Once the quit is taken, the transfer handles no further message on its way
// out: a second close or a time-out tick handled then would save the log
// again, with the lines that the transfer logs after the window's close.
#include <QEvent>
#include <QFile>
#include <functional>
#include <string>
#include <utility>

#include "TransferFixture.h"

namespace {

// Posts its action the moment the quit request reaches the application, so
// that the action waits for the message processing after the one that
// takes the quit.
class QuitProbe : public QObject {
 public:
  QuitProbe(QObject& application, std::function<void()> action)
      : Application(application), Action(std::move(action)) {
    Application.installEventFilter(this);
  }
  ~QuitProbe() override { Application.removeEventFilter(this); }
  QuitProbe(const QuitProbe&) = delete;
  QuitProbe& operator=(const QuitProbe&) = delete;

  bool Posted = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The quit request is the application object's one event of a
    // registered type.
    if (watched == &Application && event->type() >= QEvent::User && !Posted) {
      Posted = true;
      QMetaObject::invokeMethod(this, Action, Qt::QueuedConnection);
    }
    return false;
  }

 private:
  QObject& Application;
  std::function<void()> Action;
};

struct LateCase {
  std::string name;
  std::function<void(TFormMacSet& form)> action;
};

void PrintTo(const LateCase& c, std::ostream* os) { *os << c.name; }

class QuitTest : public TransferFixture, public ::testing::WithParamInterface<LateCase> {};

// The window closes before the first record goes out, so that the quit is
// taken in that record's wait, which the silent device lets run.
TEST_P(QuitTest, NothingIsHandledOnceTheQuitIsTaken) {
  simdevice::Behaviour silent;
  silent.silent = true;
  StartDevice(silent);
  QStringList logAtClose;
  Post([&] {
    logAtClose = Log();
    Form->Close();
  });
  bool ranDuringTransfer = false;
  bool transferring = true;
  bool ran = false;
  QuitProbe probe(*App, [&] {
    ran = true;
    ranDuringTransfer = transferring;
    GetParam().action(*Form);
  });
  const std::vector<uint8_t> image = MakeImage(3);
  bool success = true;

  Form->TransferImage(image, kShortTimingBase, TargetMac(), QStringLiteral("127.0.0.1"), success);
  transferring = false;

  ASSERT_TRUE(App->Terminated());
  ASSERT_TRUE(probe.Posted);
  EXPECT_FALSE(success);
  EXPECT_FALSE(ranDuringTransfer);
  EXPECT_EQ(ReceivedPns(), std::vector<uint16_t>{0});
  // The transfer went on logging after the close: those lines are the
  // window's only.
  EXPECT_EQ(Log().mid(0, logAtClose.size()), logAtClose);
  EXPECT_GT(Log().size(), logAtClose.size());
  QFile saved(Dir() + QStringLiteral("/output.txt"));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  const QString savedAtClose = logAtClose.join("\r\n") + "\r\n";
  EXPECT_EQ(QString::fromLocal8Bit(saved.readAll()), savedAtClose);
  saved.close();

  // The probe's action was waiting all along, and would have saved the
  // lines since the close: this case can see it run.
  ASSERT_TRUE(ProcessUntil([&] { return ran; }));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_NE(QString::fromLocal8Bit(saved.readAll()), savedAtClose);
}

INSTANTIATE_TEST_SUITE_P(
    LateMessages, QuitTest,
    ::testing::Values(LateCase{"ASecondClose", [](TFormMacSet& form) { form.Close(); }},
                      // What Timer2 runs on the tick at which the time-out fires.
                      LateCase{"ATimeOutTick",
                               [](TFormMacSet& form) {
                                 form.TimeoutSeconds = 1;
                                 form.Timer2Timer(nullptr);
                               }}),
    [](const auto& testInfo) { return testInfo.param.name; });

}  // namespace
