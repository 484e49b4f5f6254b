#include "UnitMacSetUpdate.h"

#include <QDir>
#include <QFile>

#include "Application.h"
#include "SysUtils.h"

TFormMacSet* FormMacSet = nullptr;
AckValues LastAck;

namespace {
constexpr int kVersionMajorId = 100;
constexpr int kVersionMinorId = 101;
constexpr int kVersionReleaseId = 102;
constexpr int kBuiltInImageId = 1001;
constexpr int kDefaultBootloaderWaitSeconds = 16;
constexpr uint32_t kSvnRevision = 11;
const QString kLogFileName = QStringLiteral("output.txt");
}  // namespace

TFormMacSet::TFormMacSet(const FormSettings& settings, QWidget* parent)
    : TForm(parent),
      Timer1(new TTimer(this)),
      Timer2(new TTimer(this)),
      IdUDPClient1(new TIdUDPClient(this)),
      IdUDPServer1(new TIdUDPServer(this)),
      OpenDialog1(new TOpenDialog(this)),
      Settings(settings) {
  ui.setupUi(this);
  // The layout places every control by its own geometry. A label that keeps
  // its size repaints only itself when its caption changes, as the counter
  // does for every acknowledgement, instead of asking the window to lay
  // itself out again.
  for (TLabel* label : findChildren<TLabel*>()) label->setFixedSize(label->size());
  ui.Memo1->Lines().Add(QStringLiteral("Memo1"));

  ui.Edit2->OnChange = [this](QObject* sender) { Edit2Change(sender); };
  ui.Edit3->OnChange = [this](QObject* sender) { Edit2Change(sender); };
  ui.Edit4->OnChange = [this](QObject* sender) { Edit2Change(sender); };
  ui.TrackBarBLReady->OnChange = [this](QObject* sender) { TrackBarBLReadyChange(sender); };
  ui.ButtonSendArmApplikation->OnClick = [this](QObject* sender) {
    ButtonSendArmApplikationClick(sender);
  };
  ui.Button3->OnClick = [this](QObject* sender) { Button3Click(sender); };
  ui.ComboBox1->OnChange = [this](QObject* sender) { ComboBox1Change(sender); };
  OnClose = [this](QObject* sender, TCloseAction& action) { FormClose(sender, action); };

  IdUDPClient1->Port = settings.ClientPort;
  IdUDPServer1->DefaultPort = settings.ServerPort;
  IdUDPServer1->OnUDPRead = [this](const TIdBytes& bytes, const QString& peerIp) {
    IdUDPServer1UDPRead(bytes, peerIp);
  };
  IdUDPServer1->SetActive(true);

  Timer1->SetInterval(500);
  Timer1->OnTimer = [this](QObject* sender) { Timer1Timer(sender); };
  Timer1->SetEnabled(true);
  Timer2->SetInterval(1000);
  Timer2->OnTimer = [this](QObject* sender) { Timer2Timer(sender); };
  Timer2->SetEnabled(true);
}

TFormMacSet::~TFormMacSet() {
  if (FormMacSet == this) FormMacSet = nullptr;
}

uint32_t TFormMacSet::GetSvnRevision() { return kSvnRevision; }

void TFormMacSet::FormShow(QObject* /*Sender*/) {
  ui.TrackBarBLReady->SetPosition(kDefaultBootloaderWaitSeconds);
  TimeoutSeconds = -1;
  FirmwareResourceId = kBuiltInImageId;
  ui.ListBox2->Items().Add(QStringLiteral("Release Ok"));

  const uint32_t major = static_cast<uint32_t>(StrToInt(LoadStr(kVersionMajorId)));
  const uint32_t minor = static_cast<uint32_t>(StrToInt(LoadStr(kVersionMinorId)));
  const uint32_t release = static_cast<uint32_t>(StrToInt(LoadStr(kVersionReleaseId)));
  const uint32_t version = (major << 24) + (minor << 16) + release;
  const QString versionText = QStringLiteral(" %1.%2.%3")
                                  .arg(version >> 24)
                                  .arg((version >> 16) & 0xFFu)
                                  .arg(version & 0xFFFFu);

  if (FileExists(kLogFileName)) {
    QFile old(kLogFileName);
    // Left in place, it would pass for this run's log; only stderr hears of
    // it, the start goes on as before.
    if (!old.remove() && old.exists()) {
      WriteErrorLine(
          QStringLiteral("Cannot delete the old log \"%1\": %2. It is not this run's log.")
              .arg(QDir::current().absoluteFilePath(kLogFileName), old.errorString()));
    }
  }

  for (const QString& word : Settings.CommandLineWords) ui.ListBox1->Items().Add(word);

  for (int i = 0; i < ui.ListBox1->Items().Count(); ++i) {
    const QString word = ui.ListBox1->Items().Strings(i);
    // Switches are recognised on the word's 8-bit form, which Qt 6 makes
    // UTF-8 on Linux whatever the locale says: the lengths count bytes, so
    // a character beyond ASCII counts two or more.
    const QByteArray bytes = word.toLocal8Bit();
    const auto is = [&bytes](const char* name, qsizetype minLength, qsizetype maxLength) {
      return bytes.startsWith(name) && bytes.size() >= minLength && bytes.size() <= maxLength;
    };
    if (is("/m", 8, 8)) {
      ui.Edit2->SetText(word.mid(2, 2));
      ui.Edit3->SetText(word.mid(4, 2));
      ui.Edit4->SetText(word.mid(6, 2));
    }
    if (is("/t", 4, 4)) {
      TimeoutSeconds = StrToIntDef(QString::fromLocal8Bit(bytes.mid(2, 2)), -1);
    }
    if (is("/f", 2, 2)) ui.Button3->SetVisible(true);
    if (is("/v", 2, 2)) {
      ui.ListBox2->Items().Add(QStringLiteral("Version ARM: ") + versionText +
                               QStringLiteral("  SVN: ") + QString::number(GetSvnRevision()));
    }
    if (is("/i", 9, 17)) ui.EditIP->SetText(QString::fromLocal8Bit(bytes.mid(2)));
  }
}
