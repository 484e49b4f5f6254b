// The window as it opens, and the command line.
#include <QDir>
#include <QFile>
#include <optional>
#include <ostream>

#include "FormFixture.h"

namespace {

// After Start the show handler has run, so this is the state a user first sees: with no /t switch
// TimeoutSeconds is -1, resource 1001 is selected, and the track bar stands at 16 with
// LabelBlReady's caption to match. CaptionsAreTheToolsOwn checks the same fields after Create
// alone, where they are still zero.
TEST_F(FormFixture, OpensWithTheLayoutState) {
  TFormMacSet& f = Start();
  const auto& ui = f.ui;
  EXPECT_EQ(f.windowTitle(), "ZQ Update Tool for Media Converter");

  // Each entry pairs a child's objectName with whether the layout shows it. A name that is missing
  // from the window fails the ASSERT with that name, so a widget renamed in the layout shows up
  // here.
  const std::vector<std::pair<const char*, bool>> visibility = {
      {"Label1", true},          {"Label2", true},
      {"Label3", true},          {"Label4", true},
      {"Label5", true},          {"Label6", true},
      {"Label7", true},          {"Label8", true},
      {"Label9", true},          {"Label11", true},
      {"LabelBlReady", true},    {"Image1", true},
      {"EditIP", true},          {"Edit2", true},
      {"Edit3", true},           {"Edit4", true},
      {"Panel1", true},          {"ButtonSendArmApplikation", true},
      {"ListBox2", true},        {"CheckBoxAllowIPChange", true},
      {"TrackBarBLReady", true}, {"ComboBox1", true},
      {"Label10", false},        {"ListBox1", false},
      {"ProgressBar1", false},   {"Button3", false},
      {"CheckBoxUpdate", false}, {"ProgressBar2", false},
      {"Memo1", false},
  };
  for (const auto& [name, visible] : visibility) {
    const auto* widget = f.findChild<QWidget*>(QString::fromLatin1(name));
    ASSERT_NE(widget, nullptr) << name;
    // isHidden reads the widget's own hidden flag, so this checks the layout setting even though
    // the window itself is never put on screen.
    EXPECT_EQ(!widget->isHidden(), visible) << name;
  }

  // After start-up the log holds only "Release Ok"; TransferFixture::CommandLog drops exactly this
  // line.
  EXPECT_EQ(Log(), QStringList{"Release Ok"});
  EXPECT_EQ(ui.ListBox1->Items().Count(), 0);
  EXPECT_EQ(f.TimeoutSeconds, -1);
  EXPECT_EQ(f.FirmwareResourceId, 1001);
  EXPECT_FALSE(f.ConnectionEstablished);
  EXPECT_EQ(ui.TrackBarBLReady->Position(), 16);
  EXPECT_EQ(ui.LabelBlReady->Caption(), "Wait for BL to be ready: 16 s");
  EXPECT_EQ(ui.Label8->Caption(), "-");
  EXPECT_EQ(ui.Label10->Caption(), "-");
  EXPECT_TRUE(ui.CheckBoxAllowIPChange->Checked());
  EXPECT_TRUE(ui.CheckBoxUpdate->Checked());
  EXPECT_EQ(ui.Panel1->Color(), clBtnFace);
  EXPECT_EQ(ui.ComboBox1->Items().Count(), 0);
  EXPECT_EQ(ui.ComboBox1->ItemIndex(), -1);
  EXPECT_EQ(ui.Memo1->Lines().Lines(), QStringList{"Memo1"});
  EXPECT_EQ(ui.ProgressBar1->Max(), 100);
  EXPECT_EQ(ui.TrackBarBLReady->maximum(), 60);
  for (const TEdit* edit : {ui.EditIP, ui.Edit2, ui.Edit3, ui.Edit4}) {
    EXPECT_TRUE(edit->Text().isEmpty());
  }
  // Shown collects what the exception display was asked to show, so empty means start-up raised
  // nothing.
  EXPECT_TRUE(Shown.isEmpty());
}

// The window keeps each label's size from the layout; it finds them by
// class, and the logo is no label.
TEST_F(FormFixture, TheWindowFindsItsLabelsByClass) {
  QStringList names;
  // findChildren searches every descendant of type TLabel. Sorting makes the result independent of
  // creation order, which is why "Label10" sorts before "Label2".
  for (const TLabel* label : Create().findChildren<TLabel*>()) names.append(label->objectName());
  names.sort();
  EXPECT_EQ(names, (QStringList{"Label1", "Label10", "Label11", "Label2", "Label3", "Label4",
                                "Label5", "Label6", "Label7", "Label8", "Label9", "LabelBlReady"}));
}

TEST_F(FormFixture, CaptionsAreTheToolsOwn) {
  const auto& ui = Create().ui;
  const std::vector<std::pair<TLabel*, const char*>> captions = {
      {ui.Label3, "IP des Gerätes eingeben"},
      {ui.Label1, "5E:A2:9C:"},
      {ui.Label5, "Paramerter /c schließt die App nach erfolg"},
      {ui.Label6, "Paramerter /tXX definiert einen timeout (2 stellen für zeit in sec)"},
      {ui.Label7, "Paramerter /u updated die App 1x"},
      {ui.Label2, "Paramerter /mXXXXXX definiert MAC"},
      {ui.Label9, "MAC des Gerätes eingeben"},
      {ui.Label4, "Paramerter /ixxx.xxx.xxx.xxx definiert IP"},
      {ui.Label11, "Zum Update muss die MAC eingetragen sein"},
      {ui.LabelBlReady, "Wait for Bootloader to recive DHCP adress:"},
  };
  for (const auto& [label, caption] : captions) {
    EXPECT_EQ(label->Caption(), QString::fromUtf8(caption));
  }
  EXPECT_EQ(ui.ButtonSendArmApplikation->text(), "update Firmware");
  EXPECT_EQ(ui.Button3->text(), "send file");
  EXPECT_EQ(ui.CheckBoxUpdate->text(), "update (longer waiting)");
  EXPECT_EQ(ui.CheckBoxAllowIPChange->text(), "AllowIPChange");
  // Before the show handler the window state is all zero.
  EXPECT_EQ(Form->TimeoutSeconds, 0);
  EXPECT_EQ(Form->FirmwareResourceId, 0);
  EXPECT_EQ(ui.TrackBarBLReady->Position(), 0);
}

// One command line and what the show handler must make of it: the MAC fields, the IP field,
// TimeoutSeconds, Button3's visibility, and the log lines after "Release Ok".
struct SwitchCase {
  QStringList words;
  QString mac2, mac3, mac4, ip;
  int timeout;
  bool sendFileShown;
  QStringList extraLog;
};

// Names each instance by its words in failure messages; an empty command line prints "no words".
void PrintTo(const SwitchCase& c, std::ostream* os) {
  *os << (c.words.isEmpty() ? QStringLiteral("no words") : c.words.join(' ')).toStdString();
}

class SwitchTest : public FormFixture, public ::testing::WithParamInterface<SwitchCase> {};

// The line each /v adds to the log, once per occurrence.
const QString kVersionLine = "Version ARM:  1.73.0  SVN: 11";

// /m needs exactly six characters after it, split into pairs with their case kept: "/mZZ YYX"
// gives "ZZ", " Y", "YX", while five or seven characters leave the fields empty. /t needs exactly
// two characters: " 7" and "+7" give 7, "7x" or one or three characters leave -1, and a later
// unreadable /t brings back -1. /i takes 7 to 15 characters. The last valid switch of a kind wins,
// and uppercase or unknown words are ignored.
const SwitchCase kSwitchCases[] = {
    {{}, "", "", "", "", -1, false, {}},
    {{"/m0A0B0C"}, "0A", "0B", "0C", "", -1, false, {}},
    {{"/m0a0b0c"}, "0a", "0b", "0c", "", -1, false, {}},
    {{"/M0A0B0C"}, "", "", "", "", -1, false, {}},
    {{"/m12345"}, "", "", "", "", -1, false, {}},
    {{"/m1234567"}, "", "", "", "", -1, false, {}},
    {{"/mZZ:Y"}, "", "", "", "", -1, false, {}},
    {{"/mZZ YYX"}, "ZZ", " Y", "YX", "", -1, false, {}},
    {{"/t05"}, "", "", "", "", 5, false, {}},
    {{"/t-3"}, "", "", "", "", -3, false, {}},
    {{"/t$A"}, "", "", "", "", 10, false, {}},
    {{"/txa"}, "", "", "", "", 10, false, {}},
    {{"/t 7"}, "", "", "", "", 7, false, {}},
    {{"/t+7"}, "", "", "", "", 7, false, {}},
    {{"/t7x"}, "", "", "", "", -1, false, {}},
    {{"/tab"}, "", "", "", "", -1, false, {}},
    {{"/t5"}, "", "", "", "", -1, false, {}},
    {{"/t123"}, "", "", "", "", -1, false, {}},
    {{"/T05"}, "", "", "", "", -1, false, {}},
    {{"/i192.0.2.10"}, "", "", "", "192.0.2.10", -1, false, {}},
    {{"/i1.2.3.4"}, "", "", "", "1.2.3.4", -1, false, {}},
    {{"/iabcdefg"}, "", "", "", "abcdefg", -1, false, {}},
    {{"/i123.123.123.123"}, "", "", "", "123.123.123.123", -1, false, {}},
    {{"/i1.2.3"}, "", "", "", "", -1, false, {}},
    {{"/i1234567890123456"}, "", "", "", "", -1, false, {}},
    {{"/f"}, "", "", "", "", -1, true, {}},
    {{"/f", "/f"}, "", "", "", "", -1, true, {}},
    {{"/fx"}, "", "", "", "", -1, false, {}},
    {{"/v"}, "", "", "", "", -1, false, {kVersionLine}},
    {{"/v", "/v"}, "", "", "", "", -1, false, {kVersionLine, kVersionLine}},
    {{"/V"}, "", "", "", "", -1, false, {}},
    {{"/u", "/c"}, "", "", "", "", -1, false, {}},
    {{"/m0A0B0C", "/i127.0.0.1", "/u", "/c"}, "0A", "0B", "0C", "127.0.0.1", -1, false, {}},
    {{"/m0A0B0C", "/m1A1B1C"}, "1A", "1B", "1C", "", -1, false, {}},
    {{"/t05", "/t07"}, "", "", "", "", 7, false, {}},
    {{"/t05", "/tab"}, "", "", "", "", -1, false, {}},
    {{"/i1.2.3.4", "/i5.6.7.8"}, "", "", "", "5.6.7.8", -1, false, {}},
    {{"/m0A0B0C", "/v", "/t10", "/i10.0.0.1", "/f", "junk"},
     "0A",
     "0B",
     "0C",
     "10.0.0.1",
     10,
     true,
     {kVersionLine}},
};

TEST_P(SwitchTest, AppliesTheSwitches) {
  const SwitchCase& c = GetParam();
  const auto& ui = Create(c.words).ui;
  bool dialogOpened = false;
  // A chooser that only records being asked, so the test can show that no switch opens the file
  // dialog.
  Form->OpenDialog1->SetChooser([&]() -> std::optional<QString> {
    dialogOpened = true;
    return std::nullopt;
  });
  // Create does not run the show handler, so it is called here, and that call is where the words
  // are read.
  App->Guard([this] { Form->FormShow(Form.get()); });
  EXPECT_EQ(ui.Edit2->Text(), c.mac2);
  EXPECT_EQ(ui.Edit3->Text(), c.mac3);
  EXPECT_EQ(ui.Edit4->Text(), c.mac4);
  EXPECT_EQ(ui.EditIP->Text(), c.ip);
  EXPECT_EQ(Form->TimeoutSeconds, c.timeout);
  EXPECT_EQ(ui.Button3->Visible(), c.sendFileShown);
  EXPECT_EQ(Log(), QStringList{"Release Ok"} + c.extraLog);
  // Every word stays in the hidden list, switch or not.
  EXPECT_EQ(ui.ListBox1->Items().Lines(), c.words);
  // Label11 stays visible until all three MAC fields hold two characters each; "/mZZ YYX" counts
  // as complete because spaces count.
  const bool macComplete = c.mac2.size() == 2 && c.mac3.size() == 2 && c.mac4.size() == 2;
  EXPECT_EQ(ui.Label11->Visible(), !macComplete);
  // No switch starts a command: each sets the IP in use first, an update
  // also empties the debug log, "send file" opens its dialog.
  EXPECT_EQ(ui.Label8->Caption(), "-");
  EXPECT_EQ(ui.Memo1->Lines().Lines(), QStringList{"Memo1"});
  EXPECT_FALSE(dialogOpened);
  EXPECT_TRUE(Shown.isEmpty()) << Shown.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Words, SwitchTest, ::testing::ValuesIn(kSwitchCases));

// The show handler removes an existing output.txt file but leaves a directory of that name.
// Form.reset() drops the first window, so the second Start builds a new one and runs its show
// handler again.
TEST_F(FormFixture, ShowDeletesTheOldLogFileButNotADirectory) {
  QFile old("output.txt");
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("from the last run\r\n");
  old.close();
  Start();
  EXPECT_FALSE(QFile::exists("output.txt"));

  Form.reset();
  ASSERT_TRUE(QDir().mkdir("output.txt"));
  Start();
  EXPECT_TRUE(QFileInfo("output.txt").isDir());
}

}  // namespace
