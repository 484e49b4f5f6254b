// The log file written when the window closes, and the time-out.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <ostream>
#include <vector>

#include "FormFixture.h"

namespace {

QByteArray ReadLogFile() {
  QFile file("output.txt");
  if (!file.open(QIODevice::ReadOnly)) return "<missing>";
  return file.readAll();
}

TEST_F(FormFixture, LogFileHoldsEveryLineWithCrLf) {
  Start({"/v"});
  Form->ui.ListBox2->Items().Add("Grüße");
  Form->ui.ListBox2->Items().Add("two\nlines");
  Form->ui.ListBox2->Items().Add("");
  Form->Close();
  EXPECT_EQ(ReadLogFile(),
            QByteArray("Release Ok\r\nVersion ARM:  1.73.0  SVN: 11\r\nGr\xC3\xBC\xC3\x9F"
                       "e\r\ntwo\nlines\r\n\r\n"));
  EXPECT_TRUE(Shown.isEmpty());
}

TEST_F(FormFixture, LogFileReplacesAnOlderOne) {
  Start();
  QFile old("output.txt");
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write(QByteArray(4096, 'x'));
  old.close();
  Form->Close();
  EXPECT_EQ(ReadLogFile(), "Release Ok\r\n");
}

TEST_F(FormFixture, CloseAsksTheApplicationToEnd) {
  Start();
  Form->Close();
  // Terminated only once the quit request has been taken.
  EXPECT_FALSE(App->Terminated());
  App->ProcessMessages();
  EXPECT_TRUE(App->Terminated());
  // What is logged after the close is not in the file, not even once the
  // program's end has destroyed the window.
  Form->ui.ListBox2->Items().Add("retry 1 of 8");
  Form.reset();
  EXPECT_EQ(ReadLogFile(), "Release Ok\r\n");
}

TEST_F(FormFixture, ClosingByTheWindowManagerSavesTheLog) {
  Start();
  Form->show();
  Form->close();  // the window's close button
  EXPECT_EQ(ReadLogFile(), "Release Ok\r\n");
  App->ProcessMessages();
  EXPECT_TRUE(App->Terminated());
}

struct TimeoutCase {
  QString word;     // empty: no switch
  int closingTick;  // 0: never within 10 ticks
};

void PrintTo(const TimeoutCase& c, std::ostream* os) {
  *os << (c.word.isEmpty() ? std::string("no switch") : c.word.toStdString());
}

class TimeoutTest : public FormFixture, public ::testing::WithParamInterface<TimeoutCase> {};

const TimeoutCase kTimeoutCases[] = {
    {"/t05", 5}, {"/t01", 1}, {"/t00", 1}, {"/t-3", 1}, {"", 0}, {"/tab", 0}, {"/t10", 10},
};

TEST_P(TimeoutTest, ClosesOnTheNthTick) {
  const TimeoutCase& c = GetParam();
  Start(c.word.isEmpty() ? QStringList{} : QStringList{c.word});
  for (int tick = 1; tick <= 10; ++tick) {
    Form->Timer2Timer(Form->Timer2);
    const bool closed = QFile::exists("output.txt");
    EXPECT_EQ(closed, c.closingTick != 0 && tick >= c.closingTick) << "tick " << tick;
    if (closed) break;
  }
  App->ProcessMessages();
  if (c.closingTick == 0) {
    EXPECT_FALSE(App->Terminated());
    EXPECT_FALSE(Log().contains("timeout"));
  } else {
    EXPECT_TRUE(App->Terminated());
    EXPECT_TRUE(ReadLogFile().endsWith("\r\ntimeout\r\n"));
    EXPECT_EQ(Log().count("timeout"), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Values, TimeoutTest, ::testing::ValuesIn(kTimeoutCases));

// A write that fails once the file is open: the error is shown, the window
// and its log stay, and a later close writes the file.
TEST_F(FormFixture, AFailedWriteIsShownAndALaterCloseSaves) {
  if (!QFileInfo::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  Start();
  ASSERT_TRUE(QFile::link("/dev/full", "output.txt"));
  Form->ui.ListBox2->Items().Add("connecting...");
  App->Guard([this] { Form->Close(); });
  ASSERT_EQ(Shown.size(), 1);
  EXPECT_TRUE(Shown[0].startsWith("Error writing file")) << Shown[0].toStdString();
  EXPECT_TRUE(Shown[0].contains(QDir::current().absoluteFilePath("output.txt")))
      << Shown[0].toStdString();
  App->ProcessMessages();
  EXPECT_FALSE(App->Terminated());
  EXPECT_EQ(Log(), (QStringList{"Release Ok", "connecting..."}));

  ASSERT_TRUE(QFile::remove("output.txt"));
  App->Guard([this] { Form->Close(); });
  EXPECT_EQ(Shown.size(), 1);
  EXPECT_EQ(ReadLogFile(), "Release Ok\r\nconnecting...\r\n");
  App->ProcessMessages();
  EXPECT_TRUE(App->Terminated());
}

// A close by the time-out that cannot save: the window stays with its log,
// and the countdown goes on by its rule. A value that fired at 1 fires once
// more at 0, and then is off; one that fired at 0 is off at once.
struct FailingTimeoutCase {
  QString word;
  std::vector<int> firingTicks;
};

void PrintTo(const FailingTimeoutCase& c, std::ostream* os) { *os << c.word.toStdString(); }

class FailingTimeoutTest : public FormFixture,
                           public ::testing::WithParamInterface<FailingTimeoutCase> {};

const FailingTimeoutCase kFailingTimeoutCases[] = {
    {"/t03", {3, 4}}, {"/t01", {1, 2}}, {"/t00", {1}}, {"/t-3", {1}}, {"/t-1", {}},
};

TEST_P(FailingTimeoutTest, FiresByTheRuleAndKeepsTheWindow) {
  const FailingTimeoutCase& c = GetParam();
  Start({c.word});
  // A directory in the way: the file cannot be created.
  ASSERT_TRUE(QDir().mkdir("output.txt"));
  std::vector<int> fired;
  for (int tick = 1; tick <= 8; ++tick) {
    const qsizetype shownBefore = Shown.size();
    App->Guard([this] { Form->Timer2Timer(Form->Timer2); });
    if (Shown.size() == shownBefore) continue;
    fired.push_back(tick);
    EXPECT_TRUE(Shown.last().startsWith("Cannot create file")) << Shown.last().toStdString();
    EXPECT_TRUE(Shown.last().contains(QDir::current().absoluteFilePath("output.txt")))
        << Shown.last().toStdString();
  }
  EXPECT_EQ(fired, c.firingTicks);
  EXPECT_EQ(Form->TimeoutSeconds, -1);
  App->ProcessMessages();
  EXPECT_FALSE(App->Terminated());
  QStringList expected{"Release Ok"};
  for (size_t i = 0; i < c.firingTicks.size(); ++i) expected.append("timeout");
  EXPECT_EQ(Log(), expected);

  // Once the cause is gone, the next close saves and ends the program.
  ASSERT_TRUE(QDir().rmdir("output.txt"));
  Form->close();
  EXPECT_EQ(ReadLogFile(), (expected.join("\r\n") + "\r\n").toLocal8Bit());
  App->ProcessMessages();
  EXPECT_TRUE(App->Terminated());
}

INSTANTIATE_TEST_SUITE_P(Values, FailingTimeoutTest, ::testing::ValuesIn(kFailingTimeoutCases));

// The same with the real display and the real timer, as a user sees it: the
// error box of the first close leaves the countdown running, and once the
// cause is gone the second fire saves both lines and ends the program, the
// box with it.
TEST_F(FormFixture, TheSecondFireComesWhileTheFirstErrorShows) {
  App->SetExceptionDisplay(nullptr);
  Start({"/t01"});
  // A box that held the timer's handler would get no answer: this gives it
  // one, so that the case fails instead of hanging.
  QTimer::singleShot(8000, Form.get(), [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->reject();
  });
  ASSERT_TRUE(QDir().mkdir("output.txt"));
  const auto errorBox = [] {
    return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  };
  ASSERT_TRUE(ProcessUntil([&] { return errorBox() != nullptr; }, 5000));
  QPointer<QMessageBox> box = errorBox();
  EXPECT_TRUE(box->text().startsWith("Cannot create file")) << box->text().toStdString();
  ASSERT_TRUE(QDir().rmdir("output.txt"));

  EXPECT_TRUE(ProcessUntil([&] { return App->Terminated(); }, 5000));
  EXPECT_EQ(ReadLogFile(), "Release Ok\r\ntimeout\r\ntimeout\r\n");
  EXPECT_TRUE(box.isNull() || !box->isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
