// The program's start-up path, run in this process: the words it hands to
// the switch table, and what it shows and leaves behind when the key
// setting is missing or malformed.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "Application.h"
#include "EntryPoint.h"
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

class RunToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* value = std::getenv(kFixedKeyWordsVariable)) Saved = value;
    ASSERT_TRUE(WorkDir.isValid());
    OldDir = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(WorkDir.path()));
    App.SetExceptionDisplay([this](const QString& message) { Shown.append(message); });
    PreviousHandler = qInstallMessageHandler(&RunToolTest::Collect);
    Messages().clear();
  }
  void TearDown() override {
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

}  // namespace
