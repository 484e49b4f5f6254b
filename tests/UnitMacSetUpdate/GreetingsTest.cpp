// Device greetings handed straight to the read event: what each datagram
// changes and what it leaves, the transfer gate, the bridge list and the
// status lamp's count.
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "FormFixture.h"
#include "GreetingsTestSupport.h"
#include "SimDevice.h"

namespace {

using simdevice::BuildGreeting;
using simdevice::Greeting;
using simdevice::GreetingShape;

const QString kSender = QStringLiteral("192.0.2.7");
const QString kOtherSender = QStringLiteral("192.0.2.8");
// What the address fields hold before a case, so that a write shows.
const QString kIpBefore = QStringLiteral("198.51.100.1");
const QString kIpInUseBefore = QStringLiteral("198.51.100.2");
// Sorts after anything a case adds: a sorted list would put the new entry first.
const QString kEntryBefore = QStringLiteral("5E:A2:9C:FF:FF:FF / 192.0.2.200");
// The lamp before a case: lit red with four ticks left, so that both a new
// colour and a restarted count show.
constexpr int kTicksBefore = 4;

constexpr std::string_view kFactoryMac = "5E:A2:9C:00:00:00";
constexpr std::string_view kBridgeMac = "5E:A2:9C:0A:1B:2C";
const QString kBridgeMacText = QStringLiteral("5E:A2:9C:0A:1B:2C");

std::string MacSearch(std::string_view mac, const GreetingShape& shape = {}) {
  return BuildGreeting(Greeting::MacSearch, mac, shape);
}
std::string AppSearch(std::string_view mac, const GreetingShape& shape = {}) {
  return BuildGreeting(Greeting::AppSearch, mac, shape);
}
std::string Bridge(std::string_view mac, const GreetingShape& shape = {}) {
  return BuildGreeting(Greeting::Bridge, mac, shape);
}
// The datagram with the character at position (counting from 1) replaced.
std::string WithByteAt(std::string datagram, size_t position, char byte) {
  datagram.at(position - 1) = byte;
  return datagram;
}
GreetingShape Trailing(std::string_view trailing) { return {.trailing = trailing}; }

// What a datagram does. A datagram that is no greeting leaves all of it.
struct GreetingCase {
  const char* name;
  std::string datagram;
  bool allowIpChange;
  std::optional<QString> ip;   // EditIP afterwards; nullopt: kept
  bool takesIpInUse;           // Label8 becomes the sender
  QStringList logged;          // appended to the log
  QString entry;               // appended to the bridge list; empty: none
  std::optional<TColor> lamp;  // lit in this colour, ten ticks; nullopt: kept
};

void PrintTo(const GreetingCase& c, std::ostream* os) { *os << c.name; }

// A converter on the factory MAC: addressed and lit red, never the IP in use.
GreetingCase Factory(const char* name, std::string datagram, bool allowIpChange) {
  return {name, std::move(datagram), allowIpChange, kSender, false, {}, {}, clRed};
}
// A converter with a MAC of its own: the IP field is emptied, nothing else.
GreetingCase OtherMac(const char* name, std::string datagram, bool allowIpChange) {
  return {name, std::move(datagram), allowIpChange, QString(), false, {}, {}, std::nullopt};
}
// An application search or a bridge: addressed, the IP in use when allowed,
// lit aqua; a bridge logs and may list.
GreetingCase Adopted(const char* name, std::string datagram, bool allowIpChange,
                     QStringList logged = {}, QString entry = {}) {
  return {name,          std::move(datagram), allowIpChange,    kSender,
          allowIpChange, std::move(logged),   std::move(entry), clAqua};
}
GreetingCase NoGreeting(const char* name, std::string datagram) {
  return {name, std::move(datagram), true, std::nullopt, false, {}, {}, std::nullopt};
}

const QStringList kBridgeLines = {kBridgeMacText, "ZQ-MAC"};
const QString kBridgeEntry = QStringLiteral("5E:A2:9C:0A:1B:2C / 192.0.2.7");

// clang-format off
const GreetingCase kCases[] = {
    // The texts as a device sends them, written out.
    Factory("MacSearchAsSent",
            "This is ZQ Quorvanel Media Converter searching for new MAC. MAC: 5E:A2:9C:00:00:00",
            false),
    Adopted("AppSearchAsSent",
            "This is ZQ Quorvanel Media Converter searching for new App. MAC: 5E:A2:9C:12:34:56",
            true),
    Adopted("BridgeAsSent", "This is ZQ Network Bridge.5E:A2:9C:0A:1B:2C", true, kBridgeLines,
            kBridgeEntry),

    // Searching for a MAC.
    Factory("MacSearchFactory", MacSearch(kFactoryMac), false),
    Factory("MacSearchFactoryAllowIpChange", MacSearch(kFactoryMac), true),
    Factory("MacSearchFactoryLowerCase", MacSearch("5e:a2:9c:00:00:00"), true),
    OtherMac("MacSearchOtherMac", MacSearch("5E:A2:9C:00:00:01"), true),
    OtherMac("MacSearchOtherPrefix", MacSearch("00:00:00:00:00:00"), false),
    OtherMac("MacSearchNotAMac", MacSearch("not a MAC text..."), false),
    NoGreeting("MacSearch81", MacSearch("5E:A2:9C:00:00:0")),
    NoGreeting("MacSearch83", MacSearch(kFactoryMac, Trailing(" "))),
    NoGreeting("MacSearch83EndingInZero", MacSearch(kFactoryMac, Trailing({"\0", 1}))),
    NoGreeting("MacSearchZeroInMac", WithByteAt(MacSearch(kFactoryMac), 70, '\0')),
    NoGreeting("MacSearchZeroLast", WithByteAt(MacSearch(kFactoryMac), 82, '\0')),
    NoGreeting("MacSearchLowerCaseText", WithByteAt(MacSearch(kFactoryMac), 1, 't')),
    // 82 bytes, but the MAC moved one place forward over the blank.
    OtherMac("MacSearchHighByteInMac", MacSearch("5E:A2:9C:00:00:0\xDF"), true),
    NoGreeting("MacSearchWithoutBlank",
               "This is ZQ Quorvanel Media Converter searching for new MAC. MAC:5E:A2:9C:00:00:00 "),

    // Searching for an application: its MAC is not read.
    Adopted("AppSearch", AppSearch("5E:A2:9C:12:34:56"), false),
    Adopted("AppSearchAllowIpChange", AppSearch("5E:A2:9C:12:34:56"), true),
    Adopted("AppSearchFactoryMac", AppSearch(kFactoryMac), false),
    Adopted("AppSearchNotAMac", AppSearch("!!not a MAC!!...."), true),
    NoGreeting("AppSearch81", AppSearch("5E:A2:9C:12:34:5")),
    NoGreeting("AppSearch83", AppSearch("5E:A2:9C:12:34:56", Trailing(" "))),
    NoGreeting("AppSearchZeroInMac", WithByteAt(AppSearch("5E:A2:9C:12:34:56"), 66, '\0')),
    NoGreeting("AppSearchLowerCaseText", WithByteAt(AppSearch("5E:A2:9C:12:34:56"), 56, 'a')),

    // Bridges: the MAC is characters 27-43, logged in upper case; listed
    // with the vendor prefix only.
    Adopted("Bridge43", Bridge(kBridgeMac), false, kBridgeLines, kBridgeEntry),
    Adopted("Bridge43AllowIpChange", Bridge(kBridgeMac), true, kBridgeLines, kBridgeEntry),
    Adopted("Bridge60", Bridge(kBridgeMac, Trailing("FF:EE:DD:CC:BB:AA")), false, kBridgeLines,
            kBridgeEntry),
    Adopted("BridgeZeroAfterMac", Bridge(kBridgeMac, Trailing({"\0tail", 5})), false,
            kBridgeLines, kBridgeEntry),
    Adopted("BridgeLowerCase", Bridge("5e:a2:9c:0a:1b:2c"), false, kBridgeLines, kBridgeEntry),
    Adopted("BridgeOtherPrefix", Bridge("00:11:22:33:44:55"), true, {"00:11:22:33:44:55"}),
    Adopted("BridgeNearPrefix", Bridge("5E:A2:9D:0A:1B:2C"), false, {"5E:A2:9D:0A:1B:2C"}),
    Adopted("BridgePrefixWithoutColon", Bridge("5E:A2:9C-0A:1B:2C"), false, {"5E:A2:9C-0A:1B:2C"}),
    Adopted("BridgeAnyText", Bridge("any 17 characters"), true, {"ANY 17 CHARACTERS"}),
    // One character per byte, whatever the bytes: 0xC9 is É, a UTF-8 pair
    // stays two characters, and "ß" (0xDF) keeps its place in upper case.
    Adopted("BridgeHighByteInMac", Bridge("5E:A2:9C:0A:1B:2\xC9"), false,
            {QStringLiteral("5E:A2:9C:0A:1B:2É"), "ZQ-MAC"}, QStringLiteral("5E:A2:9C:0A:1B:2É / 192.0.2.7")),
    Adopted("BridgeUtf8PairInMac", Bridge("5E:A2:9C:0A:1B:\xC3\xA9"), false,
            {QStringLiteral("5E:A2:9C:0A:1B:Ã©"), "ZQ-MAC"}, QStringLiteral("5E:A2:9C:0A:1B:Ã© / 192.0.2.7")),
    Adopted("BridgeSharpSInMac", Bridge("5e:a2:9c:0a:1b:\xDF" "c"), true,
            {QStringLiteral("5E:A2:9C:0A:1B:ßC"), "ZQ-MAC"}, QStringLiteral("5E:A2:9C:0A:1B:ßC / 192.0.2.7")),
    Adopted("BridgeOtherPrefixHighBytes", Bridge("\xE5\xE4:11:22:33:44:\xFF\xFF"), false,
            {QStringLiteral("ÅÄ:11:22:33:44:ŸŸ")}),
    NoGreeting("Bridge42", Bridge("5E:A2:9C:0A:1B:2")),
    NoGreeting("BridgeZeroInMac", WithByteAt(Bridge(kBridgeMac, Trailing("FF")), 43, '\0')),
    NoGreeting("BridgeLowerCaseText", WithByteAt(Bridge(kBridgeMac), 12, 'n')),
    NoGreeting("BridgeWithoutPeriod", WithByteAt(Bridge(kBridgeMac, Trailing("C")), 26, ':')),

    NoGreeting("PlainText", "hello"),
    NoGreeting("SearchTextAlone", "This is ZQ Quorvanel Media Converter searching for new MAC. "),
};
// clang-format on

class GreetingTest : public FormFixture, public ::testing::WithParamInterface<GreetingCase> {
 protected:
  void SetUp() override {
    FormFixture::SetUp();
    auto& ui = Start().ui;
    ui.EditIP->SetText(kIpBefore);
    ui.Label8->SetCaption(kIpInUseBefore);
    ui.ComboBox1->Items().Add(kEntryBefore);
    Form->LightStatusLamp(clRed);
    for (int i = kTicksBefore; i < 10; ++i) Form->Timer1Timer(Form->Timer1);
  }
};

TEST_P(GreetingTest, ChangesWhatItMustAndLeavesTheRest) {
  const GreetingCase& c = GetParam();
  Form->ui.CheckBoxAllowIPChange->SetChecked(c.allowIpChange);
  const GreetingState before = StateOf(*Form);
  ASSERT_EQ(before.lampColour, clRed);
  ASSERT_EQ(before.lampTicks, kTicksBefore);

  Receive(*Form, c.datagram, kSender);

  GreetingState expected = before;
  if (c.ip) expected.ip = *c.ip;
  if (c.takesIpInUse) expected.ipInUse = kSender;
  expected.log += c.logged;
  if (!c.entry.isEmpty()) expected.bridges.append(c.entry);
  if (c.lamp) {
    expected.lampColour = *c.lamp;
    expected.lampTicks = 10;
  }
  ExpectState(StateOf(*Form), expected);
}

TEST_P(GreetingTest, IsIgnoredWhileATransferRuns) {
  const GreetingCase& c = GetParam();
  Form->ui.CheckBoxAllowIPChange->SetChecked(c.allowIpChange);
  Form->ui.ProgressBar1->SetVisible(true);
  const GreetingState before = StateOf(*Form);
  Receive(*Form, c.datagram, kSender);
  ExpectState(StateOf(*Form), before);
}

INSTANTIATE_TEST_SUITE_P(Datagrams, GreetingTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

class BridgeListTest : public FormFixture {};

TEST_F(BridgeListTest, HoldsEachEntryOnceInArrivalOrder) {
  auto& ui = Start().ui;
  const std::string later = Bridge("5E:A2:9C:FF:00:01");
  const std::string earlier = Bridge("5E:A2:9C:00:00:01");
  Receive(*Form, later, kSender);
  Receive(*Form, later, kSender);
  Receive(*Form, Bridge("5e:a2:9c:ff:00:01"), kSender);
  Receive(*Form, later, kOtherSender);
  Receive(*Form, earlier, kSender);

  EXPECT_EQ(ui.ComboBox1->Items().Lines(),
            QStringList({"5E:A2:9C:FF:00:01 / 192.0.2.7", "5E:A2:9C:FF:00:01 / 192.0.2.8",
                         "5E:A2:9C:00:00:01 / 192.0.2.7"}));
  // Every greeting is logged, listed or not.
  QStringList logged;
  for (int i = 0; i < 4; ++i)
    logged << "5E:A2:9C:FF:00:01"
           << "ZQ-MAC";
  logged << "5E:A2:9C:00:00:01"
         << "ZQ-MAC";
  EXPECT_EQ(Log().mid(1), logged);
  // Adding chooses no entry, so the address fields stay as they were.
  EXPECT_EQ(ui.ComboBox1->ItemIndex(), -1);
  EXPECT_EQ(ui.Edit2->Text(), "");
  EXPECT_EQ(ui.EditIP->Text(), kSender);
}

// A byte above 127 in a bridge's MAC is one character: the entry keeps the
// IP from character 21 on, and choosing it fills every field from its place.
TEST_F(BridgeListTest, AHighByteInTheMacKeepsEveryPosition) {
  auto& ui = Start().ui;
  Receive(*Form, Bridge("5E:A2:9C:0A:1B:2\xC9"), kSender);
  Receive(*Form, Bridge("5E:A2:9C:0A:\xC3\xA9:2C"), kOtherSender);
  ASSERT_EQ(ui.ComboBox1->Items().Lines(),
            QStringList({QStringLiteral("5E:A2:9C:0A:1B:2É / 192.0.2.7"),
                         QStringLiteral("5E:A2:9C:0A:Ã©:2C / 192.0.2.8")}));

  ChooseBridge(0);
  EXPECT_EQ(AddressFields(), (Address{kSender, "0A", "1B", QStringLiteral("2É"), false}));
  ChooseBridge(1);
  EXPECT_EQ(AddressFields(), (Address{kOtherSender, "0A", QStringLiteral("Ã©"), "2C", false}));
}

// The lamp is counted by Timer1's ticks, driven here by hand.
class LampTest : public FormFixture {
 protected:
  void SetUp() override {
    FormFixture::SetUp();
    Start();
    Form->Timer1->SetEnabled(false);
  }
  void Tick(int count = 1) {
    for (int i = 0; i < count; ++i) Form->Timer1Timer(Form->Timer1);
  }
  TColor Lamp() const { return Form->ui.Panel1->Color(); }
  int Ticks() const { return Form->Timer1->Tag; }
};

TEST_F(LampTest, GoesOutOnTheTenthTick) {
  ASSERT_EQ(Lamp(), clBtnFace);
  Tick();
  EXPECT_EQ(Ticks(), 0);  // nothing counts at rest

  Receive(*Form, MacSearch(kFactoryMac), kSender);
  for (int tick = 1; tick <= 9; ++tick) {
    Tick();
    EXPECT_EQ(Lamp(), clRed) << tick;
    EXPECT_EQ(Ticks(), 10 - tick) << tick;
  }
  Tick();
  EXPECT_EQ(Lamp(), clBtnFace);
  EXPECT_EQ(Ticks(), 0);
  Tick(3);
  EXPECT_EQ(Ticks(), 0);

  // A count that is not running touches no colour, whatever the lamp shows.
  Form->ui.Panel1->SetColor(clAqua);
  Tick();
  EXPECT_EQ(Lamp(), clAqua);
  Form->Timer1->Tag = -2;
  Tick();
  EXPECT_EQ(Lamp(), clAqua);
  EXPECT_EQ(Ticks(), -2);
}

TEST_F(LampTest, ALaterLightingGreetingRestartsTheCount) {
  Receive(*Form, MacSearch(kFactoryMac), kSender);
  Tick(6);
  // A greeting that lights nothing leaves the count running.
  Receive(*Form, MacSearch("5E:A2:9C:00:00:02"), kSender);
  EXPECT_EQ(Lamp(), clRed);
  EXPECT_EQ(Ticks(), 4);

  Receive(*Form, Bridge(kBridgeMac), kSender);
  EXPECT_EQ(Lamp(), clAqua);
  Tick(9);
  EXPECT_EQ(Lamp(), clAqua);
  Tick();
  EXPECT_EQ(Lamp(), clBtnFace);

  Receive(*Form, AppSearch(kFactoryMac), kSender);
  Tick(3);
  Receive(*Form, MacSearch(kFactoryMac), kSender);
  EXPECT_EQ(Lamp(), clRed);
  Tick(9);
  EXPECT_EQ(Lamp(), clRed);
  Tick();
  EXPECT_EQ(Lamp(), clBtnFace);
}

TEST_F(LampTest, ATickDuringTheGreetingCannotShortenTheNewCount) {
  QList<TColor> afterTicks;
  Form->Timer1->OnTimer = [this, &afterTicks](QObject* sender) {
    Form->Timer1Timer(sender);
    afterTicks.append(Lamp());
  };
  Receive(*Form, MacSearch(kFactoryMac), kSender);
  Tick(9);  // one tick left
  afterTicks.clear();
  Form->Timer1->SetInterval(1);
  Form->Timer1->SetEnabled(true);
  Sleep(20);  // the timer is due, and fires in the greeting's message processing

  Receive(*Form, AppSearch(kFactoryMac), kSender);
  Form->Timer1->SetEnabled(false);
  ASSERT_FALSE(afterTicks.isEmpty());
  EXPECT_EQ(afterTicks.first(), clBtnFace);  // the earlier lamp went out in there
  EXPECT_EQ(Lamp(), clAqua);
  EXPECT_EQ(Ticks(), 10);
}

// The colour on screen in the middle of the panel, away from its frame: the
// whole window is rendered, so a panel that left its background to its
// parent would show the window's colour here.
QColor PaintedColour(TFormMacSet& form) {
  const TPanel& panel = *form.ui.Panel1;
  const QImage image = form.grab().toImage();
  const QPoint centre = panel.mapTo(&form, panel.rect().center());
  return image.pixelColor(centre);
}

TEST_F(LampTest, PaintsItsColour) {
  Form->show();
  const QColor rest = PaintedColour(*Form);
  EXPECT_EQ(rest, QApplication::palette().color(QPalette::Button));

  Receive(*Form, MacSearch(kFactoryMac), kSender);
  EXPECT_EQ(PaintedColour(*Form), QColor(255, 0, 0));
  Receive(*Form, Bridge(kBridgeMac), kSender);
  EXPECT_EQ(PaintedColour(*Form), QColor(0, 255, 255));
  Tick(10);
  EXPECT_EQ(PaintedColour(*Form), rest);
}

}  // namespace
