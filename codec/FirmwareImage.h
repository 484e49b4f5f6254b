#pragma once
// The firmware image container: the tool forwards each record's 280 data
// bytes and reads or overwrites only five fields of them.
//
// Image (offsets in bytes):
//   0   1    magic 0x5A
//   1   1    not examined
//   2   283 per record: tag 0x50 ('P'), data length 280 big-endian
//            (0x01 0x18), 280 data bytes
//   after the last record: end mark 0x45 ('E'), which may be the last byte;
//            what follows it is not read
// Record data:
//   0 ac, 1 blv, 2..18 target MAC text (overwritten), 20..21 pn LE,
//   22..23 lpn LE; every other byte is forwarded unchanged.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "Datagram.h"

namespace image {
inline constexpr uint8_t kMagic = 0x5A;
inline constexpr uint8_t kRecordTag = 0x50;
inline constexpr uint8_t kEndMark = 0x45;
inline constexpr size_t kFirstRecord = 2;
inline constexpr size_t kRecordHeader = 3;
inline constexpr size_t kRecordDataSize = 280;
inline constexpr size_t kRecordSize = kRecordHeader + kRecordDataSize;  // 283
// Offsets within the record data.
inline constexpr size_t kAc = 0;
inline constexpr size_t kBlv = 1;
inline constexpr size_t kMacText = 2;
inline constexpr size_t kPn = 20;
inline constexpr size_t kLpn = 22;
}  // namespace image

using RecordData = std::array<uint8_t, image::kRecordDataSize>;

enum class ImageStart {
  Records,    // magic found; records start at offset 2
  Exhausted,  // fewer than 2 bytes: too short to hold a record
  Malformed,  // first byte is not the magic
};

ImageStart CheckImageStart(std::span<const uint8_t> image);

enum class RecordOutcome {
  Exhausted,  // no byte at the position, or fewer than 3 that do not start
              // with the end mark
  EndMark,    // the end mark at the position, whatever follows it
  Malformed,  // wrong tag, wrong length, or data reaching past the image
  Record,
};

struct ImageRecord {
  RecordData data{};
  size_t next = 0;  // position of the following record
};

// Reads the record position p. On Record fills out; otherwise leaves it.
// Never reads a byte outside the image.
RecordOutcome ReadImageRecord(std::span<const uint8_t> image, size_t p, ImageRecord& out);

// Writes min(length, 17) characters of macText, each as its low 8 bits, into
// data bytes 2.. ; touches nothing else.
void PatchRecordMac(RecordData& data, std::u16string_view macText);

// ac, blv, pn, lpn of a record's data.
AckValues RecordAckValues(const RecordData& data);
