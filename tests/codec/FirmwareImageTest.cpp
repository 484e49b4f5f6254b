/*
 * Tests the reader of firmware images: a magic byte, one byte that is not checked, then from
 * offset 2 records of tag 0x50, length 01 18 high byte first and 280 data bytes, 283 bytes each,
 * until an end mark byte 0x45. CheckImageStart judges the first two bytes, and ReadImageRecord
 * reads one record at a position into an out-parameter with the next position; a caller walks the
 * image by feeding each next back in, as WalkImage does. Outcomes are checked on builder images,
 * on literal bytes written without the codec's constants, at bounds near the end of the span and
 * of size_t, and for PatchRecordMac, which overwrites a record's MAC text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "CodecTestSupport.h"
#include "FirmwareImage.h"

namespace {

using codec_test::Bytes;
using codec_test::Slice;

// Record data whose every byte is distinct from its neighbours, with the
// four echoed fields set.
RecordData SampleData(uint16_t pn) {
  RecordData data{};
  for (size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<uint8_t>(0x80 + i);
  }
  // ac 2 and blv 0x13, pn from the argument, and lpn bytes 02 01, which read low byte first give
  // 0x0102.
  data[image::kAc] = 2;
  data[image::kBlv] = 0x13;
  data[image::kPn] = static_cast<uint8_t>(pn);
  data[image::kPn + 1] = static_cast<uint8_t>(pn >> 8);
  data[image::kLpn] = 0x02;
  data[image::kLpn + 1] = 0x01;
  return data;
}

// Builds an image from records, marks and raw bytes.
class ImageBuilder {
 public:
  // The second byte is a parameter so the walk cases can check that values such as 0xFF or 0x45
  // there do not stop the records from being read.
  explicit ImageBuilder(uint8_t secondByte = 0x00) : bytes_{image::kMagic, secondByte} {}

  // The length bytes can be set wrong, the default 01 18 being 280, but 280 bytes of SampleData
  // are appended whatever the header says, so a wrong length is wrong only in the header.
  ImageBuilder& Record(uint16_t pn, uint8_t lengthHigh = 0x01, uint8_t lengthLow = 0x18) {
    bytes_.insert(bytes_.end(), {image::kRecordTag, lengthHigh, lengthLow});
    const RecordData data = SampleData(pn);
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
  }
  ImageBuilder& Raw(const std::vector<uint8_t>& raw) {
    bytes_.insert(bytes_.end(), raw.begin(), raw.end());
    return *this;
  }
  // The end mark and two bytes after it, which are not read.
  ImageBuilder& EndMark() { return Raw({image::kEndMark, 0x00, 0x00}); }
  // Shortens the image to cut a record short; count must not exceed the current size.
  ImageBuilder& DropLast(size_t count) {
    bytes_.resize(bytes_.size() - count);
    return *this;
  }
  std::vector<uint8_t> Build() const { return bytes_; }
  // The same bytes under another first byte.
  std::vector<uint8_t> Build(uint8_t firstByte) const {
    std::vector<uint8_t> bytes = bytes_;
    bytes[0] = firstByte;
    return bytes;
  }

 private:
  std::vector<uint8_t> bytes_;
};

// Mirrors the reader's three ways of stopping, and Walk counts the records read before the stop.
enum class WalkEnd { Exhausted, EndMark, Malformed };

struct Walk {
  size_t records = 0;
  WalkEnd end = WalkEnd::Exhausted;
  friend bool operator==(const Walk&, const Walk&) = default;
};

std::ostream& operator<<(std::ostream& os, const Walk& walk) {
  // The names are indexed by the enum value, so their order must follow WalkEnd's.
  const char* end[] = {"Exhausted", "EndMark", "Malformed"};
  return os << walk.records << " records, " << end[static_cast<int>(walk.end)];
}

// The transfer's walk, without sending.
Walk WalkImage(const std::vector<uint8_t>& bytes) {
  // An image that stops within its first two bytes ends Exhausted, and a wrong magic ends
  // Malformed, with no record read in either case.
  switch (CheckImageStart(bytes)) {
    case ImageStart::Exhausted:
      return {0, WalkEnd::Exhausted};
    case ImageStart::Malformed:
      return {0, WalkEnd::Malformed};
    case ImageStart::Records:
      break;
  }
  Walk walk;
  size_t p = image::kFirstRecord;
  for (;;) {
    ImageRecord record;
    switch (ReadImageRecord(bytes, p, record)) {
      case RecordOutcome::Exhausted:
        walk.end = WalkEnd::Exhausted;
        return walk;
      case RecordOutcome::EndMark:
        walk.end = WalkEnd::EndMark;
        return walk;
      case RecordOutcome::Malformed:
        walk.end = WalkEnd::Malformed;
        return walk;
      case RecordOutcome::Record:
        // Each record must advance p by exactly one record size, and its pn must equal its index
        // because builder images number their records from 0, which catches a reader that skips or
        // repeats a record.
        EXPECT_EQ(record.next, p + image::kRecordSize);
        EXPECT_EQ(RecordAckValues(record.data).pn, walk.records);
        ++walk.records;
        // Only record.next moves p, so the loop ends only on an outcome other than Record.
        p = record.next;
        break;
    }
  }
}

// A record as the device's tools write it, byte by byte and not from the
// codec's constants, so that a wrong constant cannot agree with it: tag,
// length 01 18, data bytes 0..23 from head and 256 bytes of filler for
// 24..279, which are forwarded unchanged.
void AppendRecord(std::vector<uint8_t>& bytes, std::initializer_list<uint8_t> head,
                  uint8_t filler) {
  // Tag 0x50, then length 01 18, which is 280 read high byte first.
  bytes.insert(bytes.end(), {0x50, 0x01, 0x18});
  bytes.insert(bytes.end(), head);
  for (int i = 0; i < 256; ++i) {
    // Step 3 is odd, so filler + 3 * i taken mod 256 over 256 values gives each byte value exactly
    // once.
    bytes.push_back(static_cast<uint8_t>(filler + 3 * i));
  }
}

// Magic, second byte and two records, which end at offset 568.
std::vector<uint8_t> TwoRecords() {
  // Second byte 0x07, not the builder's 0x00; the records sit at 2 and 2 + 283 = 285 and end at
  // 285 + 283 = 568.
  std::vector<uint8_t> bytes{0x5A, 0x07};
  // At offset 2: ac 0x01, blv 0x13, "00:11:22:33:44:55", 0x77, pn 0x1234, lpn 0x0201.
  AppendRecord(bytes, {0x01, 0x13, 0x30, 0x30, 0x3A, 0x31, 0x31, 0x3A, 0x32, 0x32, 0x3A, 0x33,
                       0x33, 0x3A, 0x34, 0x34, 0x3A, 0x35, 0x35, 0x77, 0x34, 0x12, 0x01, 0x02},
               0x80);
  // At offset 285: ac 0x02, blv 0x21, "AA:BB:CC:DD:EE:FF", 0x88, pn 0x5678, lpn 0xA0B1.
  AppendRecord(bytes, {0x02, 0x21, 0x41, 0x41, 0x3A, 0x42, 0x42, 0x3A, 0x43, 0x43, 0x3A, 0x44,
                       0x44, 0x3A, 0x45, 0x45, 0x3A, 0x46, 0x46, 0x88, 0x78, 0x56, 0xB1, 0xA0},
               0x41);
  return bytes;
}

// The two records, then the end mark and two bytes that are not read.
std::vector<uint8_t> TwoRecordImage() {
  // 568 + 3 = 571 bytes in all.
  std::vector<uint8_t> bytes = TwoRecords();
  // At offset 568.
  bytes.insert(bytes.end(), {0x45, 0xEE, 0xFF});
  return bytes;
}

// The two records and a third, then tail at offset 851.
std::vector<uint8_t> ThreeRecordsThen(std::initializer_list<uint8_t> tail) {
  // The third record sits at 568 and ends at 568 + 283 = 851.
  std::vector<uint8_t> bytes = TwoRecords();
  // At offset 568: ac 0x03, blv 0x21, "AA:BB:CC:DD:EE:FF", 0x99, pn 0x5679, lpn 0xA0B1.
  AppendRecord(bytes, {0x03, 0x21, 0x41, 0x41, 0x3A, 0x42, 0x42, 0x3A, 0x43, 0x43, 0x3A, 0x44,
                       0x44, 0x3A, 0x45, 0x45, 0x3A, 0x46, 0x46, 0x99, 0x79, 0x56, 0xB1, 0xA0},
               0x45);
  bytes.insert(bytes.end(), tail);
  return bytes;
}

// Overwrites bytes from at onward; the replacement must fit within the vector.
std::vector<uint8_t> Changed(std::vector<uint8_t> bytes, size_t at,
                             const std::vector<uint8_t>& replacement) {
  std::ranges::copy(replacement, bytes.begin() + static_cast<ptrdiff_t>(at));
  return bytes;
}

// Lets record data be compared with the vectors that Slice returns.
std::vector<uint8_t> AsVector(const RecordData& data) { return {data.begin(), data.end()}; }

// Record data starts three bytes after each record position, at 5 and 288; the values come from
// data bytes 0 and 1 and the pairs 20-21 and 22-23 read low byte first, so 01 02 gives lpn 0x0201.
TEST(FirmwareImageTest, ReadsAnImageAsTheDevicesToolsWriteIt) {
  const std::vector<uint8_t> bytes = TwoRecordImage();
  ASSERT_EQ(bytes.size(), 571U);
  EXPECT_EQ(CheckImageStart(bytes), ImageStart::Records);

  ImageRecord record;
  ASSERT_EQ(ReadImageRecord(bytes, 2, record), RecordOutcome::Record);
  EXPECT_EQ(record.next, 285U);
  EXPECT_EQ(AsVector(record.data), Slice(bytes, 5, 280));
  EXPECT_EQ(RecordAckValues(record.data), (AckValues{0x01, 0x13, 0x1234, 0x0201}));

  ASSERT_EQ(ReadImageRecord(bytes, 285, record), RecordOutcome::Record);
  EXPECT_EQ(record.next, 568U);
  EXPECT_EQ(AsVector(record.data), Slice(bytes, 288, 280));
  EXPECT_EQ(RecordAckValues(record.data), (AckValues{0x02, 0x21, 0x5678, 0xA0B1}));

  EXPECT_EQ(ReadImageRecord(bytes, 568, record), RecordOutcome::EndMark);
}

// Only tag 0x50 with length 01 18 starts a record and only 0x45 ends the image; 0x70 and 0x65 each
// differ from them in one bit, and the swapped length 18 01 checks that the length is read high
// byte first.
TEST(FirmwareImageTest, LiteralBytesAtARecordPositionHaveTheirOutcome) {
  const std::vector<uint8_t> image = TwoRecordImage();
  const struct {
    const char* name;
    std::vector<uint8_t> image;
    size_t p;
    RecordOutcome outcome;
  } cases[] = {
      {"end mark 0x45 at offset 2", Bytes({0x5A, 0x00, 0x45, 0x00, 0x00}), 2,
       RecordOutcome::EndMark},
      {"end mark 0x45 in place of the second record", Changed(image, 285, {0x45}), 285,
       RecordOutcome::EndMark},
      {"tag 0x70 at offset 2", Changed(image, 2, {0x70}), 2, RecordOutcome::Malformed},
      {"tag 0x65 at offset 2", Changed(image, 2, {0x65}), 2, RecordOutcome::Malformed},
      {"tag 0x70 after a record", Changed(image, 285, {0x70}), 285, RecordOutcome::Malformed},
      {"0x65 after the last record", Changed(image, 568, {0x65}), 568, RecordOutcome::Malformed},
      {"length 01 17", Changed(image, 3, {0x01, 0x17}), 2, RecordOutcome::Malformed},
      {"length 18 01, little-endian", Changed(image, 3, {0x18, 0x01}), 2, RecordOutcome::Malformed},
  };
  for (const auto& c : cases) {
    ImageRecord record;
    EXPECT_EQ(ReadImageRecord(c.image, c.p, record), c.outcome) << c.name;
  }
  // A wrong first byte is Malformed whatever follows; 0x5B is one off the magic and 0x50 is the
  // record tag.
  EXPECT_EQ(CheckImageStart(Changed(image, 0, {0x5B})), ImageStart::Malformed);
  EXPECT_EQ(CheckImageStart(Changed(image, 0, {0x50})), ImageStart::Malformed);
}

// The cases fix the order of checks: fewer than two bytes is Exhausted even without the magic, and
// two bytes with a wrong magic is Malformed. At a record position an end mark byte ends the walk
// even as the last byte, one or two other bytes left read as Exhausted, and a bad header, or a
// good header whose 280 data bytes are not all there, reads as Malformed.
TEST(FirmwareImageTest, WalksToTheRightEnd) {
  const struct {
    const char* name;
    std::vector<uint8_t> image;
    Walk walk;
  } cases[] = {
      {"empty", {}, {0, WalkEnd::Exhausted}},
      {"one byte, magic", Bytes({0x5A}), {0, WalkEnd::Exhausted}},
      {"one byte, not the magic", Bytes({0x00}), {0, WalkEnd::Exhausted}},
      {"two bytes", Bytes({0x5A, 0x00}), {0, WalkEnd::Exhausted}},
      {"three bytes, end mark", Bytes({0x5A, 0x00, 0x45}), {0, WalkEnd::EndMark}},
      {"four bytes, junk", Bytes({0x5A, 0x00, 0x99, 0x99}), {0, WalkEnd::Exhausted}},
      {"two bytes, wrong magic", Bytes({0x5B, 0x00}), {0, WalkEnd::Malformed}},
      {"wrong magic before a record",
       ImageBuilder().Record(0).EndMark().Build(0x50),
       {0, WalkEnd::Malformed}},
      {"second byte 0xFF", ImageBuilder(0xFF).Record(0).EndMark().Build(), {1, WalkEnd::EndMark}},
      {"second byte 0x45", ImageBuilder(0x45).Record(0).EndMark().Build(), {1, WalkEnd::EndMark}},
      {"end mark at offset 2", ImageBuilder().EndMark().Build(), {0, WalkEnd::EndMark}},
      {"end mark as the last byte",
       ImageBuilder().Record(0).Raw({0x45}).Build(),
       {1, WalkEnd::EndMark}},
      {"end mark and one byte",
       ImageBuilder().Record(0).Raw({0x45, 0x99}).Build(),
       {1, WalkEnd::EndMark}},
      {"length 01 17",
       ImageBuilder().Record(0, 0x01, 0x17).EndMark().Build(),
       {0, WalkEnd::Malformed}},
      {"length 01 19",
       ImageBuilder().Record(0, 0x01, 0x19).EndMark().Build(),
       {0, WalkEnd::Malformed}},
      {"length 00 18",
       ImageBuilder().Record(0, 0x00, 0x18).EndMark().Build(),
       {0, WalkEnd::Malformed}},
      {"length 81 18",
       ImageBuilder().Record(0, 0x81, 0x18).EndMark().Build(),
       {0, WalkEnd::Malformed}},
      {"other tag after a record",
       ImageBuilder().Record(0).Raw({0x51, 0x01, 0x18}).Build(),
       {1, WalkEnd::Malformed}},
      {"tag 0 after a record",
       ImageBuilder().Record(0).Raw({0x00, 0x00, 0x00}).Build(),
       {1, WalkEnd::Malformed}},
      {"one byte left", ImageBuilder().Record(0).Raw({0x99}).Build(), {1, WalkEnd::Exhausted}},
      {"two bytes left",
       ImageBuilder().Record(0).Raw({0x50, 0x01}).Build(),
       {1, WalkEnd::Exhausted}},
      {"no end mark", ImageBuilder().Record(0).Record(1).Build(), {2, WalkEnd::Exhausted}},
      {"bytes after the end mark",
       ImageBuilder().Record(0).Record(1).EndMark().Record(2).Raw({0x00, 0x99}).Build(),
       {2, WalkEnd::EndMark}},
      {"record cut one byte short",
       ImageBuilder().Record(0).Record(1).DropLast(1).Build(),
       {1, WalkEnd::Malformed}},
      {"record header without data",
       ImageBuilder().Record(0).Raw({0x50, 0x01, 0x18}).Build(),
       {1, WalkEnd::Malformed}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WalkImage(c.image), c.walk) << c.name;
  }
}

// The end mark ends a whole image whatever follows it, its last byte
// included; one or two bytes left that do not start with it are a file cut
// short.
TEST(FirmwareImageTest, AWholeImageEndsAtItsEndMarkWhateverFollows) {
  const struct {
    const char* name;
    std::vector<uint8_t> image;
    RecordOutcome end;
  } cases[] = {
      {"end mark as the last byte", ThreeRecordsThen({0x45}), RecordOutcome::EndMark},
      {"end mark and one byte", ThreeRecordsThen({0x45, 0x50}), RecordOutcome::EndMark},
      {"end mark and two bytes", ThreeRecordsThen({0x45, 0x50, 0x01}), RecordOutcome::EndMark},
      {"no byte left", ThreeRecordsThen({}), RecordOutcome::Exhausted},
      {"one byte, not the end mark", ThreeRecordsThen({0x50}), RecordOutcome::Exhausted},
      {"one byte 0x44", ThreeRecordsThen({0x44}), RecordOutcome::Exhausted},
      {"two bytes, not the end mark", ThreeRecordsThen({0x50, 0x01}), RecordOutcome::Exhausted},
      {"two bytes, the second the end mark", ThreeRecordsThen({0x00, 0x45}),
       RecordOutcome::Exhausted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageRecord record;
    // The records sit at 2, 285 and 568, each 283 long; the last read leaves the third record's
    // data in record for the check after the loop.
    for (const size_t p : {2U, 285U, 568U}) {
      ASSERT_EQ(ReadImageRecord(c.image, p, record), RecordOutcome::Record) << "at " << p;
      EXPECT_EQ(record.next, p + 283);
    }
    EXPECT_EQ(RecordAckValues(record.data), (AckValues{0x03, 0x21, 0x5679, 0xA0B1}));
    // 851 is where the tail starts.
    EXPECT_EQ(ReadImageRecord(c.image, 851, record), c.end);
  }
}

// The second record, at 2 + 283, must give SampleData(0x0102) byte for byte and next 2 + 2 * 283 =
// 568.
TEST(FirmwareImageTest, RecordIsACopyOfItsDataBytes) {
  const std::vector<uint8_t> bytes = ImageBuilder().Record(0).Record(0x0102).EndMark().Build();
  ImageRecord record;
  ASSERT_EQ(ReadImageRecord(bytes, image::kFirstRecord + image::kRecordSize, record),
            RecordOutcome::Record);
  EXPECT_EQ(record.data, SampleData(0x0102));
  EXPECT_EQ(record.next, 2 + 2 * 283U);
}

// On any outcome but Record, record must keep what the caller put in, here 0xAB bytes and next 77;
// the positions go up to size_t's largest values, where adding a record length to p would wrap.
TEST(FirmwareImageTest, OtherOutcomesLeaveTheRecordAlone) {
  const std::vector<uint8_t> bytes = ImageBuilder().Record(0, 0x01, 0x17).EndMark().Build();
  RecordData untouched;
  untouched.fill(0xAB);
  // The length 01 17 makes position 2 Malformed; the other positions fall at or near the end.
  ImageRecord record{untouched, 77};
  for (const size_t p :
       {size_t{2}, bytes.size() - 1, bytes.size(), bytes.size() + 10,
        std::numeric_limits<size_t>::max() - 1, std::numeric_limits<size_t>::max()}) {
    EXPECT_NE(ReadImageRecord(bytes, p, record), RecordOutcome::Record) << "p = " << p;
    EXPECT_EQ(record.data, untouched);
    EXPECT_EQ(record.next, 77U);
  }
}

// bytes.size() - 2 leaves two bytes, too few for a header, and is Exhausted like every position at
// or past the end, the largest size_t values included.
TEST(FirmwareImageTest, PositionsPastTheEndAreExhausted) {
  const std::vector<uint8_t> bytes = ImageBuilder().Record(0).Build();
  ImageRecord record;
  for (const size_t p :
       {bytes.size() - 2, bytes.size(), bytes.size() + 1, std::numeric_limits<size_t>::max() - 1,
        std::numeric_limits<size_t>::max()}) {
    EXPECT_EQ(ReadImageRecord(bytes, p, record), RecordOutcome::Exhausted) << "p = " << p;
  }
}

// The image's bounds are the span's, not its buffer's: the callers read an
// image into a larger buffer, and the bytes behind the image are not part of
// it. Each span here ends where its buffer goes on with bytes that would
// change the outcome were they read: the end mark, the rest of a header, the
// last data byte.
TEST(FirmwareImageTest, ReadsNothingBehindTheSpan) {
  // Records at 2, 285 and 568, the end mark at 851.
  const std::vector<uint8_t> buffer = ThreeRecordsThen({0x45, 0x00, 0x00});
  const struct {
    const char* name;
    size_t spanSize;
    size_t p;
    RecordOutcome outcome;
  } cases[] = {
      {"no byte left, the end mark behind", 851, 851, RecordOutcome::Exhausted},
      {"the tag left, the length behind", 569, 568, RecordOutcome::Exhausted},
      {"tag and length high left, length low behind", 570, 568, RecordOutcome::Exhausted},
      {"the last data byte behind", 850, 568, RecordOutcome::Malformed},
      {"the whole record", 851, 568, RecordOutcome::Record},
      {"the whole record and the end mark", 852, 851, RecordOutcome::EndMark},
  };
  for (const auto& c : cases) {
    // first(spanSize) ends the view early; the buffer past spanSize holds what the case name says
    // lies behind, which would change the outcome were it read: 850 leaves the last data byte out
    // and so gives Malformed, not Record.
    const std::span<const uint8_t> image = std::span(buffer).first(c.spanSize);
    ImageRecord record;
    EXPECT_EQ(ReadImageRecord(image, c.p, record), c.outcome) << c.name;
  }
}

// 0xBEEF is stored EF BE and must read back whole; the lpn bytes 02 01 give 0x0102.
TEST(FirmwareImageTest, RecordAckValuesReadsPnAndLpnLittleEndian) {
  EXPECT_EQ(RecordAckValues(SampleData(0xBEEF)), (AckValues{2, 0x13, 0xBEEF, 0x0102}));
}

// From data offset image::kMacText at most 17 characters are written: shorter text writes only its
// own length, longer text is cut at 17, empty text writes nothing, and no other byte, the echoed
// values included, may change.
TEST(PatchRecordMacTest, WritesAtMostSeventeenCharactersFromDataByteTwo) {
  const struct {
    std::u16string_view text;
    size_t written;
  } cases[] = {
      {u"5E:A2:9C:0A:1B:2C", 17},
      {u"5E:A2", 5},
      {u"5E:A2:9C:0A:1B:2C:FF", 17},
      {u"", 0},
  };
  for (const auto& c : cases) {
    const RecordData original = SampleData(7);
    RecordData data = original;
    PatchRecordMac(data, c.text);
    for (size_t i = 0; i < data.size(); ++i) {
      if (i >= image::kMacText && i < image::kMacText + c.written) {
        EXPECT_EQ(data[i], c.text[i - image::kMacText]) << "byte " << i;
      } else {
        EXPECT_EQ(data[i], original[i]) << "byte " << i << " touched";
      }
    }
    EXPECT_EQ(RecordAckValues(data), RecordAckValues(original));
  }
}

// On literal bytes: the first record's data bytes 2 to 18 change from its own MAC text to the new
// text, and every other data byte stays.
TEST(PatchRecordMacTest, OverwritesDataBytesTwoToEighteenOfARecordAndNothingElse) {
  const std::vector<uint8_t> bytes = TwoRecordImage();
  ImageRecord record;
  ASSERT_EQ(ReadImageRecord(bytes, 2, record), RecordOutcome::Record);
  PatchRecordMac(record.data, u"5E:A2:9C:0A:1B:2C");

  // "5E:A2:9C:0A:1B:2C" over "00:11:22:33:44:55" at data offset 2.
  const std::vector<uint8_t> macText = Bytes({0x35, 0x45, 0x3A, 0x41, 0x32, 0x3A, 0x39, 0x43, 0x3A,
                                              0x30, 0x41, 0x3A, 0x31, 0x42, 0x3A, 0x32, 0x43});
  EXPECT_EQ(AsVector(record.data), Changed(Slice(bytes, 5, 280), 2, macText));
}

// Each char16_t is cut to its low byte: U+015A gives 0x5A, U+0141 gives 0x41 and U+FF39 gives
// 0x39, with no check that the character is ASCII.
TEST(PatchRecordMacTest, WritesTheLowEightBitsOfEachCharacter) {
  RecordData data = SampleData(0);
  PatchRecordMac(data, u"\u015A\u0141\uFF39");
  EXPECT_EQ(data[2], 0x5A);
  EXPECT_EQ(data[3], 0x41);
  EXPECT_EQ(data[4], 0x39);
}

}  // namespace
