// The image built into the tool, read the way the transfer reads it, and
// read byte by byte with the values the device's tools write: the
// placeholder is made apart from the codec, so a wrong codec constant fails.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "FirmwareImage.h"

namespace {

std::vector<uint8_t> ReadBuiltInImage() {
  std::ifstream in(ZQ_FIRMWARE_BIN, std::ios::binary);
  EXPECT_TRUE(in) << "cannot open " << ZQ_FIRMWARE_BIN;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Records from offset 2 counted on the raw bytes, with the device tools'
// values rather than the codec's: tag 0x50, data length 01 18, 283 bytes
// each. Stops at the first position that does not start such a record.
struct RawRecords {
  size_t count = 0;
  size_t end = 2;
};

RawRecords CountRawRecords(const std::vector<uint8_t>& bytes) {
  RawRecords records;
  while (bytes.size() - records.end >= 283 && bytes[records.end] == 0x50 &&
         bytes[records.end + 1] == 0x01 && bytes[records.end + 2] == 0x18) {
    records.end += 283;
    ++records.count;
  }
  return records;
}

// Holds for a real image too: magic, records, end mark right after the last
// record, and the tool's walk stopping at that very end mark.
TEST(BuiltInImageTest, BytesFollowTheContainer) {
  const std::vector<uint8_t> bytes = ReadBuiltInImage();
  ASSERT_GE(bytes.size(), 2U);
  EXPECT_EQ(bytes[0], 0x5A);
  const RawRecords records = CountRawRecords(bytes);
  EXPECT_GT(records.count, 0U);
  ASSERT_LT(records.end, bytes.size()) << "no end mark after " << records.count << " records";
  EXPECT_EQ(bytes[records.end], 0x45)
      << "after " << records.count << " records, at " << records.end;

  ASSERT_EQ(CheckImageStart(bytes), ImageStart::Records);
  size_t p = 2;
  size_t read = 0;
  ImageRecord record;
  RecordOutcome outcome;
  while ((outcome = ReadImageRecord(bytes, p, record)) == RecordOutcome::Record) {
    EXPECT_EQ(record.next, p + 283);
    p = record.next;
    ++read;
  }
  EXPECT_EQ(outcome, RecordOutcome::EndMark) << "at " << p;
  EXPECT_EQ(read, records.count);
  EXPECT_EQ(p, records.end);
}

TEST(BuiltInImageTest, PlaceholderBytesHaveTheGeometryOfTheDeviceImage) {
  if (!ZQ_FIRMWARE_IS_PLACEHOLDER) {
    GTEST_SKIP() << "a real firmware image is built in";
  }
  const std::vector<uint8_t> bytes = ReadBuiltInImage();
  ASSERT_EQ(bytes.size(), 129'626U);
  EXPECT_EQ(bytes[0], 0x5A);
  const RawRecords records = CountRawRecords(bytes);
  EXPECT_EQ(records.count, 458U);
  EXPECT_EQ(records.end, 129'616U);
  EXPECT_EQ(bytes[129'616], 0x45);
}

TEST(BuiltInImageTest, WalksToItsEndMark) {
  const std::vector<uint8_t> bytes = ReadBuiltInImage();
  ASSERT_EQ(CheckImageStart(bytes), ImageStart::Records);
  size_t p = image::kFirstRecord;
  ImageRecord record;
  RecordOutcome outcome;
  while ((outcome = ReadImageRecord(bytes, p, record)) == RecordOutcome::Record) {
    p = record.next;
  }
  EXPECT_EQ(outcome, RecordOutcome::EndMark) << "at " << p;
}

TEST(BuiltInImageTest, PlaceholderHasTheGeometryOfTheDeviceImage) {
  if (!ZQ_FIRMWARE_IS_PLACEHOLDER) {
    GTEST_SKIP() << "a real firmware image is built in";
  }
  const std::vector<uint8_t> bytes = ReadBuiltInImage();
  ASSERT_EQ(bytes.size(), 129'626U);
  ASSERT_EQ(CheckImageStart(bytes), ImageStart::Records);

  constexpr size_t kRecords = 458;
  constexpr std::string_view kFactoryMac = "5E:A2:9C:00:00:00";
  size_t p = image::kFirstRecord;
  uint8_t blv = 0;
  for (size_t i = 0; i < kRecords; ++i) {
    ImageRecord record;
    ASSERT_EQ(ReadImageRecord(bytes, p, record), RecordOutcome::Record) << "record " << i;
    const AckValues values = RecordAckValues(record.data);
    const int expectedAc = i == 0 ? 1 : i == kRecords - 1 ? 3 : 2;
    EXPECT_EQ(values.ac, expectedAc) << "record " << i;
    if (i == 0) {
      blv = values.blv;
    }
    EXPECT_EQ(values.blv, blv) << "record " << i;
    EXPECT_EQ(values.pn, i);
    EXPECT_EQ(values.lpn, kRecords - 1);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(&record.data[image::kMacText]),
                               kFactoryMac.size()),
              kFactoryMac)
        << "record " << i;
    p = record.next;
  }
  EXPECT_EQ(p, 129'616U);
  ImageRecord record;
  EXPECT_EQ(ReadImageRecord(bytes, p, record), RecordOutcome::EndMark);
}

}  // namespace
