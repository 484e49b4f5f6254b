// Device greetings and the status lamp.
#include "Application.h"
#include "SysUtils.h"
#include "UnitMacSetUpdate.h"

namespace {
// The fixed leading texts, compared byte for byte; the 17-character MAC text
// follows each directly.
constexpr char kMacSearchText[] =
    "This is ZQ Quorvanel Media Converter searching for new MAC. MAC: ";
constexpr char kAppSearchText[] =
    "This is ZQ Quorvanel Media Converter searching for new App. MAC: ";
constexpr char kBridgeText[] = "This is ZQ Network Bridge.";
static_assert(sizeof kAppSearchText == sizeof kMacSearchText);
constexpr auto kMacLength = static_cast<qsizetype>(kMacTextLength);
constexpr qsizetype kSearchGreetingLength = sizeof kMacSearchText - 1 + kMacLength;  // 82
constexpr qsizetype kBridgeGreetingLength = sizeof kBridgeText - 1 + kMacLength;     // 43

const QString kFactoryMac = QLatin1StringView(kMacPrefix) + QStringLiteral("00:00:00");

constexpr int kLampTicks = 10;

// A converter's greeting: exactly its length, and no zero byte inside.
bool IsSearchGreeting(const QByteArray& text, qsizetype byteCount, const char* fixedText) {
  return byteCount == kSearchGreetingLength && text.startsWith(fixedText) &&
         text.size() == byteCount;
}

// The MAC text at its position, one character per byte whatever the bytes
// are, upper-cased without changing its length.
QString MacAt(const QByteArray& text, qsizetype position) {
  return UpperCaseKeepingLength(QString::fromLatin1(text.mid(position, kMacLength)));
}
}  // namespace

bool TFormMacSet::HandleGreeting(const QByteArray& text, qsizetype byteCount,
                                 const QString& senderIp) {
  // While a transfer runs nothing is a greeting.
  if (ui.ProgressBar1->Visible()) return false;

  if (IsSearchGreeting(text, byteCount, kMacSearchText)) {
    // Only a converter still on the factory MAC may be addressed; any other
    // one searching for a MAC must not be updated by mistake.
    if (MacAt(text, sizeof kMacSearchText - 1) == kFactoryMac) {
      ui.EditIP->SetText(senderIp);
      LightStatusLamp(clRed);
    } else {
      ui.EditIP->SetText(QString());
    }
    return true;
  }

  if (IsSearchGreeting(text, byteCount, kAppSearchText)) {
    AdoptSenderAddress(senderIp);
    return true;
  }

  // A bridge may send more after its MAC; that part is ignored.
  if (byteCount >= kBridgeGreetingLength && text.startsWith(kBridgeText) &&
      text.size() >= kBridgeGreetingLength) {
    const QString mac = MacAt(text, sizeof kBridgeText - 1);
    TStrings& log = ui.ListBox2->Items();
    log.Add(mac);
    if (mac.startsWith(QLatin1StringView(kMacPrefix))) {
      log.Add(QStringLiteral("ZQ-MAC"));
      const QString entry = mac + QStringLiteral(" / ") + senderIp;
      TStrings& bridges = ui.ComboBox1->Items();
      bool listed = false;
      for (int i = 0; i < bridges.Count() && !listed; ++i) listed = bridges.Strings(i) == entry;
      if (!listed) bridges.Add(entry);
    }
    AdoptSenderAddress(senderIp);
    return true;
  }

  return false;
}

void TFormMacSet::AdoptSenderAddress(const QString& senderIp) {
  ui.EditIP->SetText(senderIp);
  if (ui.CheckBoxAllowIPChange->Checked()) ui.Label8->SetCaption(ui.EditIP->Text());
  // Lets the window catch up before the lamp is lit. Datagrams of another
  // binding and timer ticks may run here; lighting afterwards means such a
  // tick cannot shorten the new count.
  Application().ProcessMessages();
  LightStatusLamp(clAqua);
}

void TFormMacSet::LightStatusLamp(TColor colour) {
  Timer1->Tag = kLampTicks;
  ui.Panel1->SetColor(colour);
}

void TFormMacSet::Timer1Timer(QObject* /*Sender*/) {
  if (Timer1->Tag <= 0) return;
  --Timer1->Tag;
  if (Timer1->Tag == 0) ui.Panel1->SetColor(clBtnFace);
}
