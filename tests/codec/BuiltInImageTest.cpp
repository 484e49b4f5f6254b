// The image built into the tool, read the way the transfer reads it.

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
