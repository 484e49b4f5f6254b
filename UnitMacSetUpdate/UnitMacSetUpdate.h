#pragma once
// The main window: every control of the tool, the device protocol's window
// side, the firmware transfer and the log. Handlers run on the GUI thread
// only and nest through ProcessMessages; nothing here is locked.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <span>
#include <string_view>

#include "Controls.h"
#include "Datagram.h"
#include "FirmwareImage.h"
#include "Udp.h"
#include "ui_UnitMacSetUpdate.h"

// Every device's MAC text begins with the maker's three bytes; the text has
// kMacTextLength characters.
inline constexpr char kMacPrefix[] = "5E:A2:9C:";

// What the window takes from outside when it is created.
struct FormSettings {
  FixedKeyWords KeyWords{};
  // IdUDPServer1's, where greetings and replies arrive, and IdUDPClient1's,
  // the device's command port. The program's own are the entry point's
  // (RunToolOptions); these have none.
  uint16_t ServerPort = 0;
  uint16_t ClientPort = 0;
  // The command-line words after the program name, empty ones left out.
  QStringList CommandLineWords;
};

class TFormMacSet : public TForm {
 public:
  // Builds the window from its layout, binds the UDP server and starts the
  // timers. Throws Exception when the server port cannot be bound.
  explicit TFormMacSet(const FormSettings& settings, QWidget* parent = nullptr);
  ~TFormMacSet() override;

  // Event handlers.
  void Edit2Change(QObject* Sender);
  void TrackBarBLReadyChange(QObject* Sender);
  void Button3Click(QObject* Sender);
  void Timer1Timer(QObject* Sender);
  void Timer2Timer(QObject* Sender);
  void ButtonSendArmApplikationClick(QObject* Sender);
  void FormClose(QObject* Sender, TCloseAction& Action);
  void FormShow(QObject* Sender);
  void IdUDPServer1UDPRead(const TIdBytes& AData, const QString& peerIp);
  void ComboBox1Change(QObject* Sender);

  // Address entry.
  void ParseMacText(const QString& text);
  // Label1's caption, then Edit2, Edit3 and Edit4 joined by ":", as typed.
  QString TargetMacText() const;

  // Device protocol.
  // Sends one command datagram to ip at IdUDPClient1's port, the device's
  // command port; nothing when the application is terminating, ip is empty
  // or mac is not kMacTextLength characters. True when the datagram went
  // out. Throws when it cannot be sent.
  bool SendCommand(const QString& ip, const QString& mac, int command,
                   std::span<const uint8_t> bytes);
  // body: the deciphered body, bodyLength bytes followed by its padding.
  void HandleDeviceReply(std::span<const uint8_t> body, uint16_t bodyLength,
                         const QString& senderIp);

  // Greetings. text: the datagram up to its first zero byte.
  bool HandleGreeting(const QByteArray& text, qsizetype byteCount, const QString& senderIp);
  void AdoptSenderAddress(const QString& senderIp);
  void LightStatusLamp(TColor colour);

  // Firmware transfer. success stays as the caller set it only when the walk
  // reaches the image's end mark and the device acknowledged at least one
  // record of this transfer; it is cleared on every other end: a malformed
  // image or one that runs out without the end mark, a record that the retry
  // budget could not bring across, no record acknowledged (an image of final
  // records alone that nobody answered, no datagram gone out at all), the
  // application ending, even once every record is across. An exception of
  // the send passes on to the caller, for which it is a failure too.
  void TransferImage(std::span<const uint8_t> image, int timingBase, const QString& macText,
                     const QString& ipText, bool& success);
  // True when an acknowledgement accepted since the record's send matches
  // it, within waitMs of time slept.
  bool WaitForAck(const RecordData& record, int waitMs);
  // The wait in ms of record recordNumber (0 for the first); the first
  // record also waits bootloaderSeconds while updateTicked.
  static int AckWaitMs(int timingBase, int recordNumber, bool updateTicked, int bootloaderSeconds);
  bool TransferFirmwareResource(const QString& ipText, const QString& macText, int resourceId,
                                int timingBase);

  static uint32_t GetSvnRevision();

  Ui::TFormMacSet ui;
  TTimer* Timer1;
  TTimer* Timer2;
  TIdUDPClient* IdUDPClient1;
  TIdUDPServer* IdUDPServer1;
  TOpenDialog* OpenDialog1;

  // Window state.
  bool ConnectionEstablished = false;
  int32_t TimeoutSeconds = 0;
  int32_t FirmwareResourceId = 0;
  // An acknowledgement has been accepted since the last record went out.
  bool AckSinceSend = false;

  // The base from which the transfer derives its waits; tests lower it.
  int AckTimingBase = 225;
  // Whether a wait's sleep ends early when a datagram arrives; the benchmark
  // turns it off to compare with plain fixed sleeps.
  bool WakeOnDatagram = true;

 private:
  // The walk of TransferImage; returns how many of its records the device
  // acknowledged.
  int WalkImage(std::span<const uint8_t> image, int timingBase, const QString& macText,
                const QString& ipText, bool& success);

  FormSettings Settings;
};

// The debug log's line for a record or an acknowledgement: kind ("BLF" or
// "ACK"), then " ac ", ac, " blv ", blv, " pn ", pn, " lpn ", lpn, in decimal.
// Written for every record, so built without a format string.
QString TraceLine(QLatin1StringView kind, const AckValues& values);

// text's UTF-16 code units, as the codec takes the MAC text; valid while
// text lives unchanged.
std::u16string_view Utf16View(const QString& text);

// The one main window, set by the entry point.
extern TFormMacSet* FormMacSet;

// The last accepted acknowledgement; 0 in every field at start.
extern AckValues LastAck;
