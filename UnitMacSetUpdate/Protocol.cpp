// The window side of the device protocol: sending a command datagram and
// taking the device's replies.
#include <vector>

#include "Application.h"
#include "UnitMacSetUpdate.h"

bool TFormMacSet::SendCommand(const QString& ip, const QString& mac, int command,
                              std::span<const uint8_t> bytes) {
  // Checked first, so a window that is closing sends nothing, even with a valid address.
  if (Application().Terminated()) return false;
  if (ip.isEmpty()) return false;
  if (mac.size() != static_cast<qsizetype>(kMacTextLength)) return false;
  // Only the low byte of command goes out; 0x1FF, for example, is sent as 0xFF.
  const TIdBytes datagram =
      BuildCommandDatagram(static_cast<uint8_t>(command & 0xFF), bytes,
                           MacBytesFromText(Utf16View(mac)), Settings.KeyWords);
  // The one client is re-aimed on every send, so each datagram goes to the ip given to that call.
  IdUDPClient1->Host = ip;
  IdUDPClient1->SendBuffer(datagram);
  return true;
}

void TFormMacSet::IdUDPServer1UDPRead(const TIdBytes& AData, const QString& peerIp) {
  if (AData.empty()) return;
  if (Application().Terminated()) return;

  // The working copy: the checks and the deciphering work on it in place.
  std::vector<uint8_t> copy(AData);
  // The appended zero ends the text within the buffer even when the datagram holds none.
  // HandleGreeting compares the text's length with AData.size() to spot a zero byte inside.
  copy.push_back(0);
  const auto* chars = reinterpret_cast<const char*>(copy.data());
  const QByteArray text(chars);  // up to the first zero byte
  if (HandleGreeting(text, static_cast<qsizetype>(AData.size()), peerIp)) return;

  // Leaves out the appended zero. OpenFrame deciphers this copy in place, so AData is left as it
  // came.
  const std::span<uint8_t> datagram(copy.data(), AData.size());
  const std::optional<size_t> bodyLength = OpenFrame(datagram, Settings.KeyWords);
  if (!bodyLength) return;
  HandleDeviceReply(datagram.subspan(frame::kBody), static_cast<uint16_t>(*bodyLength), peerIp);
}

void TFormMacSet::HandleDeviceReply(std::span<const uint8_t> body, uint16_t bodyLength,
                                    const QString& senderIp) {
  const std::optional<AckValues> ack = ParseAckBody(body, bodyLength);
  if (!ack) return;
  // Only the address in use for the transfer, shown in Label8, is answered. A valid reply from any
  // other sender is dropped.
  if (senderIp != ui.Label8->Caption()) return;

  // WaitForAck polls these two values during ProcessMessages, so they must be set together.
  LastAck = *ack;
  AckSinceSend = true;
  ++ui.Label10->Tag;
  ui.Label10->SetCaption(QStringLiteral("ACK ") + QString::number(ui.Label10->Tag));
  ui.Label10->SetVisible(true);
  // The commands clear this flag, so the line is logged once per command.
  if (!ConnectionEstablished) {
    ConnectionEstablished = true;
    ui.ListBox2->Items().Add(QStringLiteral("connection established"));
  }
  ui.Memo1->Lines().Add(TraceLine(QLatin1StringView("ACK"), *ack));
}

std::u16string_view Utf16View(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())};
}

QString TraceLine(QLatin1StringView kind, const AckValues& values) {
  QString line;
  line.reserve(40);
  line.append(kind);
  line.append(QLatin1StringView(" ac ")).append(QString::number(values.ac));
  line.append(QLatin1StringView(" blv ")).append(QString::number(values.blv));
  line.append(QLatin1StringView(" pn ")).append(QString::number(values.pn));
  line.append(QLatin1StringView(" lpn ")).append(QString::number(values.lpn));
  return line;
}
