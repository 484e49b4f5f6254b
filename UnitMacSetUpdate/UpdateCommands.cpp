// The two commands that start a transfer.
#include "UnitMacSetUpdate.h"

void TFormMacSet::ButtonSendArmApplikationClick(QObject* /*Sender*/) {}

bool TFormMacSet::TransferFirmwareResource(const QString& /*ipText*/, const QString& /*macText*/,
                                           int /*resourceId*/, int /*timingBase*/) {
  return false;
}

void TFormMacSet::Button3Click(QObject* /*Sender*/) {}
