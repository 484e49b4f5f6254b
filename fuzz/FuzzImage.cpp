// Walks an image chosen by the user ("send file") the way the transfer does,
// patching each record. Beyond the sanitizers, checks that a record is a copy
// of its bytes and that the patch leaves the echoed fields alone.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "FirmwareImage.h"

namespace {
constexpr std::u16string_view kTargetMac = u"5E:A2:9C:0A:1B:2C";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exactly sized, so that the sanitizer sees any read past the image.
  const std::vector<uint8_t> bytes(data, data + size);
  const std::span<const uint8_t> image(bytes);
  if (CheckImageStart(image) != ImageStart::Records) {
    return 0;
  }
  size_t p = image::kFirstRecord;
  ImageRecord record;
  RecordOutcome outcome;
  while ((outcome = ReadImageRecord(image, p, record)) == RecordOutcome::Record) {
    if (record.next != p + image::kRecordSize ||
        !std::ranges::equal(record.data,
                            image.subspan(p + image::kRecordHeader, image::kRecordDataSize))) {
      __builtin_trap();
    }
    RecordData patched = record.data;
    PatchRecordMac(patched, kTargetMac);
    if (RecordAckValues(patched) != RecordAckValues(record.data)) {
      __builtin_trap();
    }
    p = record.next;
  }
  // The end mark ends the walk wherever a byte is left; without it, only an
  // image with fewer than three bytes left is exhausted.
  const bool endMarkThere = p < image.size() && image[p] == image::kEndMark;
  const bool shortTail = p >= image.size() || image.size() - p < image::kRecordHeader;
  if ((outcome == RecordOutcome::EndMark) != endMarkThere ||
      (outcome == RecordOutcome::Exhausted) != (shortTail && !endMarkThere)) {
    __builtin_trap();
  }
  return 0;
}
