// Device greetings and the status lamp.
#include "UnitMacSetUpdate.h"

bool TFormMacSet::HandleGreeting(const QByteArray& /*text*/, qsizetype /*byteCount*/,
                                 const QString& /*senderIp*/) {
  return false;
}

void TFormMacSet::AdoptSenderAddress(const QString& /*senderIp*/) {}

void TFormMacSet::LightStatusLamp(TColor /*colour*/) {}

void TFormMacSet::Timer1Timer(QObject* /*Sender*/) {}
