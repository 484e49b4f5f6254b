#include "FirmwareImage.h"

#include <algorithm>

#include "ByteOrder.h"

namespace {

constexpr uint8_t kDataLengthHigh = image::kRecordDataSize >> 8;
constexpr uint8_t kDataLengthLow = image::kRecordDataSize & 0xFF;

}  // namespace

ImageStart CheckImageStart(std::span<const uint8_t> image) {
  if (image.size() < image::kFirstRecord) {
    return ImageStart::Exhausted;
  }
  return image[0] == image::kMagic ? ImageStart::Records : ImageStart::Malformed;
}

RecordOutcome ReadImageRecord(std::span<const uint8_t> image, size_t p, ImageRecord& out) {
  if (p >= image.size()) {
    return RecordOutcome::Exhausted;
  }
  // The end mark is the last byte of a whole image; any bytes after it are
  // not part of it.
  if (image[p] == image::kEndMark) {
    return RecordOutcome::EndMark;
  }
  // Written as a difference so that it cannot wrap.
  if (image.size() - p < image::kRecordHeader) {
    return RecordOutcome::Exhausted;
  }
  if (image[p] != image::kRecordTag) {
    return RecordOutcome::Malformed;
  }
  if (image[p + 1] != kDataLengthHigh || image[p + 2] != kDataLengthLow) {
    return RecordOutcome::Malformed;
  }
  // A truncated last record fails the image instead of ending it quietly.
  if (image.size() - p < image::kRecordSize) {
    return RecordOutcome::Malformed;
  }
  std::ranges::copy(image.subspan(p + image::kRecordHeader, image::kRecordDataSize),
                    out.data.begin());
  out.next = p + image::kRecordSize;
  return RecordOutcome::Record;
}

void PatchRecordMac(RecordData& data, std::u16string_view macText) {
  const size_t count = std::min(macText.size(), kMacTextLength);
  for (size_t i = 0; i < count; ++i) {
    data[image::kMacText + i] = static_cast<uint8_t>(macText[i] & 0xFFU);
  }
}

AckValues RecordAckValues(const RecordData& data) {
  const std::span<const uint8_t> bytes(data);
  AckValues values;
  values.ac = data[image::kAc];
  values.blv = data[image::kBlv];
  values.pn = LoadLittle16(bytes.subspan(image::kPn).first<2>());
  values.lpn = LoadLittle16(bytes.subspan(image::kLpn).first<2>());
  return values;
}
