// The device's address: the MAC fields with their hint, the bridge list and
// the bootloader wait.
#include <ostream>

#include "FormFixture.h"

namespace {

struct PasteCase {
  const char* field;  // where the text lands
  QString text;
  QString mac2, mac3, mac4;
  bool hintShown;
};

void PrintTo(const PasteCase& c, std::ostream* os) {
  *os << c.field << ' ' << c.text.toStdString();
}

class PasteTest : public FormFixture, public ::testing::WithParamInterface<PasteCase> {};

const PasteCase kPasteCases[] = {
    {"Edit2", "5E:A2:9C:1A:2B:3C", "1A", "2B", "3C", false},
    {"Edit3", "5E:A2:9C:1A:2B:3C", "1A", "2B", "3C", false},
    {"Edit4", "5e:a2:9c:1a:2b:3c", "1A", "2B", "3C", false},
    {"Edit2", "5E:A2:9C:ZZ: Y:XX", "ZZ", " Y", "XX", false},
    {"Edit3", "1a:2b:3c", "1A", "2B", "3C", false},
    {"Edit4", "ZZ:YY:XX", "ZZ", "YY", "XX", false},
    // Neither form: the field keeps what was typed.
    {"Edit2", "5E:A2:9D:1A:2B:3C", "5E:A2:9D:1A:2B:3C", "", "", true},
    {"Edit2", "5E-A2-9C-1A-2B-3C", "5E-A2-9C-1A-2B-3C", "", "", true},
    {"Edit2", "5E:A2:9C-1A:2B:3C", "5E:A2:9C-1A:2B:3C", "", "", true},
    {"Edit3", "5E:A2:9C:1A-2B:3C", "", "5E:A2:9C:1A-2B:3C", "", true},
    {"Edit4", "5E:A2:9C:1A:2B-3C", "", "", "5E:A2:9C:1A:2B-3C", true},
    {"Edit3", "1A-2B-3C", "", "1A-2B-3C", "", true},
    // Both colons of the short form are needed.
    {"Edit2", "1A:2B-3C", "1A:2B-3C", "", "", true},
    {"Edit4", "1A-2B:3C", "", "", "1A-2B:3C", true},
    {"Edit3", "1A:2B:3", "", "1A:2B:3", "", true},
    {"Edit4", "5E:A2:9C:1A:2B:3C0", "", "", "5E:A2:9C:1A:2B:3C0", true},
    // Upper case keeps the length: "ß" has no one-character upper case and
    // stays, so 16 and 7 characters are of neither form.
    {"Edit2", QStringLiteral("5e:a2:9c:ß:1b:2c"), QStringLiteral("5e:a2:9c:ß:1b:2c"), "", "", true},
    {"Edit4", QStringLiteral("ß:1b:2c"), "", "", QStringLiteral("ß:1b:2c"), true},
    {"Edit3", QStringLiteral("5e:a2:9c:é1:1b:2c"), QStringLiteral("É1"), "1B", "2C", false},
};

TEST_P(PasteTest, SplitsAPastedMac) {
  const PasteCase& c = GetParam();
  const auto& ui = Start().ui;
  Form->findChild<TEdit*>(QString::fromLatin1(c.field))->SetText(c.text);
  EXPECT_EQ(ui.Edit2->Text(), c.mac2);
  EXPECT_EQ(ui.Edit3->Text(), c.mac3);
  EXPECT_EQ(ui.Edit4->Text(), c.mac4);
  EXPECT_EQ(ui.Label11->Visible(), c.hintShown);
}

INSTANTIATE_TEST_SUITE_P(Texts, PasteTest, ::testing::ValuesIn(kPasteCases));

TEST_F(FormFixture, HintShowsExactlyWhileAFieldLacksTwoCharacters) {
  const auto& ui = Start().ui;
  EXPECT_TRUE(ui.Label11->Visible());
  ui.Edit2->SetText("1");
  EXPECT_TRUE(ui.Label11->Visible());
  ui.Edit2->SetText("1a");
  ui.Edit3->SetText("2b");
  EXPECT_TRUE(ui.Label11->Visible());
  ui.Edit4->SetText("3c");
  EXPECT_FALSE(ui.Label11->Visible());
  // Typed letters keep their case; the MAC text takes the fields as they are.
  EXPECT_EQ(Form->TargetMacText(), "5E:A2:9C:1a:2b:3c");
  ui.Edit3->SetText("2bc");
  EXPECT_TRUE(ui.Label11->Visible());
  EXPECT_EQ(Form->TargetMacText(), "5E:A2:9C:1a:2bc:3c");
  ui.Edit3->SetText("");
  EXPECT_EQ(Form->TargetMacText(), "5E:A2:9C:1a::3c");
  EXPECT_TRUE(ui.Label11->Visible());
}

TEST_F(FormFixture, WritingTheSameTextRunsNoChangeHandler) {
  const auto& ui = Start().ui;
  ui.Edit2->SetText("1A");
  ui.Edit3->SetText("2B");
  ui.Edit4->SetText("3C");
  ASSERT_FALSE(ui.Label11->Visible());
  // If the handler ran, it would hide the hint again.
  ui.Label11->SetVisible(true);
  ui.Edit2->SetText("1A");
  EXPECT_TRUE(ui.Label11->Visible());
  ui.Edit2->SetText("1B");
  EXPECT_FALSE(ui.Label11->Visible());
}

TEST_F(FormFixture, ChoosingABridgeFillsTheAddress) {
  const auto& ui = Start().ui;
  ui.ComboBox1->Items().Add("5E:A2:9C:11:22:33 / 127.0.0.5");
  ui.ComboBox1->Items().Add("5E:A2:9C:44:55:66 / fe80::1234:5678:9abc:def0");
  ui.ComboBox1->Items().Add("5E:A2:9C:77:88:99");
  ui.ComboBox1->Items().Add("5E:A2:9C:7");
  // Adding entries chooses none of them.
  ASSERT_EQ(ui.ComboBox1->ItemIndex(), -1);
  Form->ComboBox1Change(ui.ComboBox1);
  EXPECT_EQ(ui.EditIP->Text(), "");
  EXPECT_EQ(ui.Edit2->Text(), "");

  const std::pair<int, Address> choices[] = {
      {0, {"127.0.0.5", "11", "22", "33", false}},
      {1, {"fe80::1234:5678", "44", "55", "66", false}},  // cut to 15 characters
      {2, {"", "77", "88", "99", false}},
      {3, {"", "7", "", "", true}},
  };
  for (const auto& [index, address] : choices) {
    ChooseBridge(index);
    EXPECT_EQ(AddressFields(), address) << index;
  }
}

TEST_F(FormFixture, SliderShowsTheBootloaderWait) {
  const auto& ui = Start().ui;
  const std::pair<int, int> positions[] = {{0, 0}, {60, 60}, {75, 60}, {-4, 0}, {23, 23}};
  for (const auto& [written, kept] : positions) {
    ui.TrackBarBLReady->SetPosition(written);
    EXPECT_EQ(ui.TrackBarBLReady->Position(), kept);
    EXPECT_EQ(ui.LabelBlReady->Caption(),
              QStringLiteral("Wait for BL to be ready: %1 s").arg(kept));
  }
  // The same position again fires nothing.
  ui.LabelBlReady->SetCaption("untouched");
  ui.TrackBarBLReady->SetPosition(23);
  EXPECT_EQ(ui.LabelBlReady->Caption(), "untouched");
}

}  // namespace
