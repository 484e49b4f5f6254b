// The standard display and the file dialog, as they are shown for real: the
// display never holds the handler that raised, and the application's end
// closes whatever modal dialog is open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <optional>
#include <vector>

#include "Application.h"
#include "Controls.h"
#include "Exception.h"

namespace {

std::vector<QMessageBox*> VisibleBoxes() {
  std::vector<QMessageBox*> boxes;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(window); box != nullptr && box->isVisible()) {
      boxes.push_back(box);
    }
  }
  return boxes;
}

void RejectModalDialogs() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible()) {
      dialog->reject();
    }
  }
}

class ModalTest : public ::testing::Test {
 protected:
  // Should a dialog hold its caller after all, this answers it (and every
  // one after it), so that the case fails instead of hanging. Gone with the
  // case.
  void RejectModalDialogsAfter(int milliseconds) {
    QObject::connect(&Fallback, &QTimer::timeout, &RejectModalDialogs);
    Fallback.start(milliseconds);
  }
  // Nothing of one case may be left for the next.
  void TearDown() override { RejectModalDialogs(); }
  void ProcessFor(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
      App.ProcessMessages();
      Sleep(1);
    }
  }
  TApplication App;
  QTimer Fallback;
};

TEST_F(ModalTest, TheDisplayReturnsAtOnceAndSaysItOnStderrToo) {
  RejectModalDialogsAfter(3000);
  ::testing::internal::CaptureStderr();
  QElapsedTimer timer;
  timer.start();
  App.Guard([] { throw Exception("Cannot create file \"/x/output.txt\". Is a directory"); });
  const qint64 elapsed = timer.elapsed();
  const std::string said = ::testing::internal::GetCapturedStderr();

  EXPECT_LT(elapsed, 1000);
  // The line comes first; the toolkit may add warnings of its own after it.
  EXPECT_EQ(said.rfind("zq-update-tool: Cannot create file \"/x/output.txt\". Is a directory\n", 0),
            0U)
      << said;
  const std::vector<QMessageBox*> boxes = VisibleBoxes();
  ASSERT_EQ(boxes.size(), 1U);
  EXPECT_EQ(boxes[0]->text(), "Cannot create file \"/x/output.txt\". Is a directory");
  EXPECT_EQ(boxes[0]->windowTitle(), "ZQ Update Tool for Media Converter");
  EXPECT_EQ(boxes[0]->icon(), QMessageBox::Critical);
  EXPECT_EQ(QApplication::activeModalWidget(), boxes[0]);
}

// Qt gives a timer no further tick while its handler runs: a display that
// waited for its answer inside the handler would stop the timer.
TEST_F(ModalTest, ATimerWhoseHandlerRaisedGoesOnTicking) {
  RejectModalDialogsAfter(3000);
  TTimer timer;
  int ticks = 0;
  timer.OnTimer = [&ticks](QObject*) {
    ++ticks;
    throw Exception(QStringLiteral("tick %1").arg(ticks));
  };
  timer.SetInterval(50);
  timer.SetEnabled(true);
  ::testing::internal::CaptureStderr();
  ProcessFor(1000);
  timer.SetEnabled(false);
  const std::string said = ::testing::internal::GetCapturedStderr();

  EXPECT_GE(ticks, 3);
  EXPECT_EQ(VisibleBoxes().size(), static_cast<size_t>(ticks));
  EXPECT_NE(said.find("zq-update-tool: tick 3\n"), std::string::npos) << said;
}

// The quit closes the boxes and the file dialog, which then reports a
// cancel; the caller of the dialog returns at once.
TEST_F(ModalTest, TheQuitClosesEveryModalDialog) {
  RejectModalDialogsAfter(5000);
  ::testing::internal::CaptureStderr();
  App.ShowException("first");
  App.ShowException("second");
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(VisibleBoxes().size(), 2U);

  // A folder of its own: the toolkit's choice is the folder that some other
  // program's dialog visited last, which may hold anything.
  const QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  TOpenDialog dialog;
  dialog.InitialDir = folder.path();
  bool fileDialogShown = false;
  QTimer::singleShot(200, &Fallback, [&] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (auto* shown = qobject_cast<QFileDialog*>(window); shown && shown->isVisible()) {
        fileDialogShown = true;
      }
    }
    App.Terminate();
  });
  QElapsedTimer timer;
  timer.start();
  const bool chosen = dialog.Execute();

  EXPECT_FALSE(chosen);
  EXPECT_LT(timer.elapsed(), 2000);
  EXPECT_TRUE(App.Terminated());
  EXPECT_TRUE(fileDialogShown);
  EXPECT_TRUE(VisibleBoxes().empty());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Records every file dialog that shows.
class ShownFileDialogs : public QObject {
 public:
  int Count = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && qobject_cast<QFileDialog*>(watched) != nullptr) ++Count;
    return QObject::eventFilter(watched, event);
  }
};

// Once the quit is taken, nothing would close a dialog opened after it: it
// does not open, and reports a cancel.
TEST_F(ModalTest, NoFileDialogOpensOnceTheQuitIsTaken) {
  RejectModalDialogsAfter(5000);
  const QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  App.Terminate();
  App.ProcessMessages();
  ASSERT_TRUE(App.Terminated());
  ShownFileDialogs shown;
  qApp->installEventFilter(&shown);
  TOpenDialog dialog;
  dialog.InitialDir = folder.path();
  bool chooserAsked = false;

  const bool chosen = dialog.Execute();
  dialog.SetChooser([&] {
    chooserAsked = true;
    return std::optional<QString>(folder.path() + "/image.bin");
  });
  const bool chosenByReplacement = dialog.Execute();
  qApp->removeEventFilter(&shown);

  EXPECT_FALSE(chosen);
  EXPECT_EQ(shown.Count, 0);
  EXPECT_FALSE(chosenByReplacement);
  EXPECT_FALSE(chooserAsked);
}

// Before the message loop runs, the display is waited for: the program must
// not end before the user has read why.
TEST_F(ModalTest, AStartErrorIsWaitedForUntilAnswered) {
  RejectModalDialogsAfter(5000);
  ::testing::internal::CaptureStderr();
  App.ShowException("Could not bind UDP port 31462");
  ::testing::internal::GetCapturedStderr();
  const std::vector<QMessageBox*> boxes = VisibleBoxes();
  ASSERT_EQ(boxes.size(), 1U);
  QTimer::singleShot(300, boxes[0], [box = boxes[0]] { box->button(QMessageBox::Ok)->click(); });
  QElapsedTimer timer;
  timer.start();
  App.WaitForExceptionBoxes();
  EXPECT_GE(timer.elapsed(), 250);
  EXPECT_LT(timer.elapsed(), 4000);
  EXPECT_TRUE(VisibleBoxes().empty());
}

}  // namespace
