// The program's start-up path, run in this process: the words it hands to
// the switch table, what it shows and leaves behind when the key setting is
// missing or malformed or the start fails once the window is built, and how
// the signals that end a program end it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>
#include <array>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Application.h"
#include "EntryPoint.h"
#include "Exception.h"
#include "KeySetting.h"
#include "UnitMacSetUpdate.h"

namespace {

struct WordsCase {
  std::vector<const char*> argv;
  QStringList words;
};

TEST(CommandLineWordsTest, KeepsEveryArgumentButTheProgramNameAndTheEmptyOnes) {
  const WordsCase cases[] = {
      {{"zq-update-tool"}, {}},
      {{"zq-update-tool", "/v", "/t01"}, {"/v", "/t01"}},
      // The toolkit's own options are words like any other.
      {{"zq-update-tool", "-style", "/t01"}, {"-style", "/t01"}},
      {{"zq-update-tool", "-platform", "/v", "/t01"}, {"-platform", "/v", "/t01"}},
      {{"zq-update-tool", "-session", "X", "-reverse", "-stylesheet", "X", "-qwindowtitle", "X"},
       {"-session", "X", "-reverse", "-stylesheet", "X", "-qwindowtitle", "X"}},
      {{"zq-update-tool", "/t$2", "/v", "", "/T05", "/t5"}, {"/t$2", "/v", "/T05", "/t5"}},
      // Blanks inside an argument stay: the shell has split already.
      {{"zq-update-tool", "/t 7", " "}, {"/t 7", " "}},
      {{"zq-update-tool",
        "Gr\xC3\xBC\xC3\x9F"
        "e"},
       {QString::fromUtf8("Grüße")}},
  };
  for (const WordsCase& c : cases) {
    EXPECT_EQ(CommandLineWords(static_cast<int>(c.argv.size()), c.argv.data()), c.words)
        << c.words.join(' ').toStdString();
  }
  EXPECT_EQ(CommandLineWords(0, nullptr), QStringList());
}

constexpr std::array kEndingSignals{SIGINT, SIGTERM, SIGHUP};

// The test's own handling of the signals, in place of the default one, so
// that a signal the program failed to take shows instead of ending the test.
volatile std::sig_atomic_t ownHandlerRan = 0;
void OwnHandler(int signal) { ownHandlerRan = signal; }

const char* SignalName(int signal) {
  return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
}

struct sigaction HandlingOf(int signal) {
  struct sigaction action {};
  sigaction(signal, nullptr, &action);
  return action;
}

class RunToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
      OriginalHandling[i] = HandlingOf(kEndingSignals[i]);
      struct sigaction own {};
      own.sa_handler = OwnHandler;
      sigemptyset(&own.sa_mask);
      sigaction(kEndingSignals[i], &own, nullptr);
    }
    ownHandlerRan = 0;
    if (const char* value = std::getenv(kFixedKeyWordsVariable)) Saved = value;
    ASSERT_TRUE(WorkDir.isValid());
    OldDir = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(WorkDir.path()));
    App.SetExceptionDisplay([this](const QString& message) { Shown.append(message); });
    PreviousHandler = qInstallMessageHandler(&RunToolTest::Collect);
    Messages().clear();
  }
  void TearDown() override {
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i)
      sigaction(kEndingSignals[i], &OriginalHandling[i], nullptr);
    qInstallMessageHandler(PreviousHandler);
    QDir::setCurrent(OldDir);
    if (Saved) {
      setenv(kFixedKeyWordsVariable, Saved->c_str(), 1);
    } else {
      unsetenv(kFixedKeyWordsVariable);
    }
  }
  // Everything the program writes through the toolkit's message log.
  static QStringList& Messages() {
    static QStringList messages;
    return messages;
  }
  static void Collect(QtMsgType, const QMessageLogContext&, const QString& message) {
    Messages().append(message);
  }

  // Ports of the system's choice, so that tests run side by side.
  static RunToolOptions TestPorts() {
    RunToolOptions options;
    options.ServerPort = 0;
    options.ClientPort = 9;
    return options;
  }
  // Once the program has ended, the signals are ignored: a late one changes
  // nothing.
  static void ExpectSignalsIgnored() {
    for (int signal : kEndingSignals) {
      EXPECT_EQ(HandlingOf(signal).sa_handler, SIG_IGN) << signal;
      raise(signal);
    }
    EXPECT_EQ(ownHandlerRan, 0);
  }

  std::array<struct sigaction, kEndingSignals.size()> OriginalHandling{};
  TApplication App;
  QStringList Shown;
  QTemporaryDir WorkDir;
  QString OldDir;
  std::optional<std::string> Saved;
  QtMessageHandler PreviousHandler = nullptr;
};

TEST_F(RunToolTest, AMissingOrMalformedKeySettingIsShownWithoutItsValue) {
  // Each malformed value holds words that look like key words; none may
  // appear in what the program shows or logs.
  const std::vector<std::optional<std::string>> settings = {
      std::nullopt,
      "0x5EC0FFEE,3735928559",
      "0x5EC0FFEE,3735928559,0xBADC0DE,7",
      "0x5EC0FFEE;3735928559;0xBADC0DE",
  };
  for (const std::optional<std::string>& setting : settings) {
    SCOPED_TRACE(setting.value_or("(not set)"));
    if (setting) {
      setenv(kFixedKeyWordsVariable, setting->c_str(), 1);
    } else {
      unsetenv(kFixedKeyWordsVariable);
    }
    Shown.clear();
    Messages().clear();

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(RunTool(App, {"/v", "/t01"}), 0);
    const QString said = QString::fromStdString(::testing::internal::GetCapturedStderr());

    ASSERT_EQ(Shown.size(), 1);
    const QString& shown = Shown.front();
    EXPECT_TRUE(shown.contains(QString::fromLatin1(kFixedKeyWordsVariable))) << shown.toStdString();
    EXPECT_TRUE(shown.contains("32-bit")) << shown.toStdString();
    // The same sentence on stderr, for a start from a terminal.
    EXPECT_EQ(said, "zq-update-tool: " + shown + "\n");
    for (const char* word : {"5EC0FFEE", "3735928559", "BADC0DE"}) {
      EXPECT_FALSE(shown.contains(word, Qt::CaseInsensitive)) << shown.toStdString();
      EXPECT_FALSE(said.contains(word, Qt::CaseInsensitive)) << said.toStdString();
      for (const QString& message : Messages()) {
        EXPECT_FALSE(message.contains(word, Qt::CaseInsensitive)) << message.toStdString();
      }
    }
    // No window was made: nothing was logged and no log file written.
    EXPECT_EQ(FormMacSet, nullptr);
    EXPECT_FALSE(QFile::exists("output.txt"));
    EXPECT_FALSE(App.Terminated());
  }
}

// A start error that comes once the window is built (the failure injected
// here): when it is shown, the window is gone already, so that its armed
// time-out cannot close it behind the error and write a log.
TEST_F(RunToolTest, AStartErrorAfterTheWindowIsBuiltFindsNoWindow) {
  setenv(kFixedKeyWordsVariable, "1,2,3", 1);
  bool windowBuilt = false;
  std::vector<bool> windowGoneWhenShown;
  App.SetExceptionDisplay([&](const QString& message) {
    Shown.append(message);
    bool gone = FormMacSet == nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (dynamic_cast<TFormMacSet*>(window) != nullptr) gone = false;
    }
    windowGoneWhenShown.push_back(gone);
  });
  RunToolOptions options = TestPorts();
  options.WindowBuilt = [&windowBuilt] {
    windowBuilt = FormMacSet != nullptr;
    throw Exception("Cannot watch for signals: Too many open files");
  };
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RunTool(App, {"/t00"}, options), 0);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(windowBuilt);
  EXPECT_EQ(Shown, QStringList{"Cannot watch for signals: Too many open files"});
  EXPECT_EQ(windowGoneWhenShown, std::vector<bool>{true});
  EXPECT_EQ(said, "zq-update-tool: Cannot watch for signals: Too many open files\n");
  EXPECT_EQ(FormMacSet, nullptr);
  EXPECT_FALSE(QFile::exists("output.txt"));
  ExpectSignalsIgnored();
}

// An end by the window's own close: from the moment the loop ends the
// signals are ignored, so that one that comes while the window is destroyed
// neither closes it again nor kills the process.
TEST_F(RunToolTest, AfterTheWindowClosesTheSignalsAreIgnored) {
  setenv(kFixedKeyWordsVariable, "1,2,3", 1);
  RunToolOptions options = TestPorts();
  options.WindowBuilt = [] { QTimer::singleShot(0, FormMacSet, [] { FormMacSet->Close(); }); };
  EXPECT_EQ(RunTool(App, {}, options), 0);
  QFile file("output.txt");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "Release Ok\r\n");
  EXPECT_TRUE(Shown.isEmpty());
  ExpectSignalsIgnored();
}

// A signal between the window's own close and the end of the loop (here in
// the message processing that a handler runs after the close) finds the
// program on its way out already: it closes nothing again, so the log saved
// by the close stays as it was, without the lines added since.
TEST_F(RunToolTest, ASignalAfterTheWindowsOwnCloseClosesNothingAgain) {
  setenv(kFixedKeyWordsVariable, "1,2,3", 1);
  bool handled = false;
  RunToolOptions options = TestPorts();
  options.WindowBuilt = [&] {
    QTimer::singleShot(0, FormMacSet, [&] {
      FormMacSet->Close();
      FormMacSet->ui.ListBox2->Items().Add("after the close");
      raise(SIGTERM);
      // The signal's byte is in the watcher's pipe already: each round
      // looks at it.
      for (int round = 0; round < 3; ++round) App.ProcessMessages();
      handled = true;
    });
  };
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RunTool(App, {}, options), 0);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(handled);
  EXPECT_EQ(said, "");
  EXPECT_TRUE(Shown.isEmpty());
  EXPECT_EQ(ownHandlerRan, 0);
  QFile file("output.txt");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "Release Ok\r\n");
  ExpectSignalsIgnored();
}

// A signal while the start error's box waits for an answer (no window was
// made): the box closes and the program ends, no log written.
struct StartErrorSignalCase {
  int signal;
  bool portHeld;  // else: no key setting
};

void PrintTo(const StartErrorSignalCase& c, std::ostream* os) {
  *os << SignalName(c.signal) << (c.portHeld ? " port held" : " no key setting");
}

class StartErrorSignalTest : public RunToolTest,
                             public ::testing::WithParamInterface<StartErrorSignalCase> {};

TEST_P(StartErrorSignalTest, EndsTheToolWithTheBoxOpen) {
  const StartErrorSignalCase& c = GetParam();
  RunToolOptions options = TestPorts();
  QUdpSocket holder;
  if (c.portHeld) {
    setenv(kFixedKeyWordsVariable, "1,2,3", 1);
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress));
    options.ServerPort = holder.localPort();
  } else {
    unsetenv(kFixedKeyWordsVariable);
  }
  // The real box, which waits for an answer.
  App.SetExceptionDisplay(nullptr);
  const auto openBox = [] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QMessageBox*>(window); box != nullptr && box->isVisible()) {
        return box;
      }
    }
    return static_cast<QMessageBox*>(nullptr);
  };
  bool raised = false;
  bool answeredByTest = false;
  QObject context;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, &context, [&] {
    if (!raised && openBox() != nullptr) {
      raised = true;
      raise(c.signal);
    }
  });
  poll.start();
  // Only for a program that does not end: the test fails instead of hanging.
  QTimer::singleShot(30000, &context, [&] {
    if (QMessageBox* box = openBox()) {
      answeredByTest = true;
      box->reject();
    }
  });
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RunTool(App, {"/t00"}, options), 0);
  const QString said = QString::fromStdString(::testing::internal::GetCapturedStderr());
  poll.stop();
  EXPECT_TRUE(raised);
  EXPECT_FALSE(answeredByTest);
  EXPECT_EQ(ownHandlerRan, 0);
  EXPECT_TRUE(App.Terminated());
  EXPECT_EQ(openBox(), nullptr);
  EXPECT_TRUE(said.startsWith(c.portHeld ? "zq-update-tool: Could not bind UDP port "
                                         : "zq-update-tool: The environment variable"))
      << said.toStdString();
  EXPECT_FALSE(QFile::exists("output.txt"));
  ExpectSignalsIgnored();
}

INSTANTIATE_TEST_SUITE_P(
    Values, StartErrorSignalTest,
    ::testing::Values(StartErrorSignalCase{SIGTERM, false}, StartErrorSignalCase{SIGINT, false},
                      StartErrorSignalCase{SIGHUP, false}, StartErrorSignalCase{SIGTERM, true},
                      StartErrorSignalCase{SIGINT, true}, StartErrorSignalCase{SIGHUP, true}));

// Signals while the window runs, one or a burst: the first closes the window
// as the user does; should the log not be saved (a folder in the way), the
// error and then every line of the log go to stderr, once, and the program
// ends all the same, with no box. The signals after the first change
// nothing.
struct WindowSignalCase {
  std::vector<int> raised;
  bool saveFails;
};

void PrintTo(const WindowSignalCase& c, std::ostream* os) {
  for (int signal : c.raised) *os << SignalName(signal) << ' ';
  *os << (c.saveFails ? "save fails" : "saved");
}

class WindowSignalTest : public RunToolTest,
                         public ::testing::WithParamInterface<WindowSignalCase> {};

TEST_P(WindowSignalTest, EndsTheToolOnceWithTheLogSavedOrOnStderr) {
  const WindowSignalCase& c = GetParam();
  setenv(kFixedKeyWordsVariable, "1,2,3", 1);
  bool timedOut = false;
  RunToolOptions options = TestPorts();
  options.WindowBuilt = [&] {
    if (c.saveFails) {
      ASSERT_TRUE(QDir().mkdir("output.txt"));
    }
    // After the show handler, in the event loop.
    QTimer::singleShot(0, FormMacSet, [&c] {
      FormMacSet->ui.ListBox2->Items().Add("connecting...");
      for (int signal : c.raised) raise(signal);
    });
    // Only for a program that does not end: the test fails instead of hanging.
    QTimer::singleShot(30000, FormMacSet, [&] {
      timedOut = true;
      App.Terminate();
    });
  };
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RunTool(App, {"/v"}, options), 0);
  const QString said = QString::fromStdString(::testing::internal::GetCapturedStderr());
  EXPECT_FALSE(timedOut);
  EXPECT_TRUE(Shown.isEmpty()) << Shown.join('|').toStdString();
  EXPECT_EQ(FormMacSet, nullptr);
  if (c.saveFails) {
    QStringList lines = said.split('\n');
    ASSERT_EQ(lines.size(), 5) << said.toStdString();
    const QString error = lines.takeFirst();
    EXPECT_TRUE(error.startsWith("zq-update-tool: Cannot create file \"" +
                                 QDir::current().absoluteFilePath("output.txt") + "\""))
        << error.toStdString();
    EXPECT_EQ(lines,
              (QStringList{"Release Ok", "Version ARM:  1.73.0  SVN: 11", "connecting...", ""}));
    EXPECT_TRUE(QFileInfo("output.txt").isDir());
  } else {
    EXPECT_EQ(said, "");
    QFile file("output.txt");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "Release Ok\r\nVersion ARM:  1.73.0  SVN: 11\r\nconnecting...\r\n");
  }
  ExpectSignalsIgnored();
}

INSTANTIATE_TEST_SUITE_P(
    Values, WindowSignalTest,
    ::testing::Values(WindowSignalCase{{SIGTERM}, true}, WindowSignalCase{{SIGINT}, true},
                      WindowSignalCase{{SIGHUP}, true}, WindowSignalCase{{SIGINT, SIGINT}, true},
                      WindowSignalCase{{SIGTERM, SIGHUP, SIGINT}, true},
                      WindowSignalCase{{SIGINT}, false}, WindowSignalCase{{SIGINT, SIGINT}, false},
                      WindowSignalCase{{SIGHUP, SIGTERM}, false}));

}  // namespace
