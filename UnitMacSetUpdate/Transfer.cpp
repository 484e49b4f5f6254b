// The record-by-record transfer of a firmware image.
#include "UnitMacSetUpdate.h"

void TFormMacSet::TransferImage(std::span<const uint8_t> /*image*/, int /*timingBase*/,
                                const QString& /*macText*/, const QString& /*ipText*/,
                                bool& success) {
  success = false;
}

bool TFormMacSet::WaitForAck(const RecordData& /*record*/, int /*waitMs*/) { return false; }
