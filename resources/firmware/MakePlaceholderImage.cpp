// Writes the placeholder firmware image that is built into the tool when no
// real image is configured. It follows the container exactly, so a transfer
// runs record by record against a device or the simulator, but its firmware
// bytes are filler. The output is the same on every run and every machine.
//
// The container's bytes are spelled out here, not taken from the codec: this
// program stands in for the device maker's tool, so a wrong value in the
// codec makes the built-in image fail the tool instead of agreeing with it.
//
// Usage: MakePlaceholderImage OUTPUT

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string_view>
#include <vector>

namespace {

constexpr uint8_t kImageMagic = 0x5A;
constexpr uint8_t kRecordTag = 0x50;  // 'P'
// 280 data bytes, big-endian.
constexpr uint8_t kDataLengthHigh = 0x01;
constexpr uint8_t kDataLengthLow = 0x18;
constexpr size_t kRecordDataSize = 280;
static_assert((kDataLengthHigh << 8 | kDataLengthLow) == kRecordDataSize);
constexpr uint8_t kEndMark = 0x45;  // 'E'

constexpr size_t kRecordCount = 458;
constexpr size_t kTrailingBytes = 9;
constexpr size_t kImageSize = 2 + kRecordCount * (3 + kRecordDataSize) + 1 + kTrailingBytes;
static_assert(kImageSize == 129'626);

constexpr uint8_t kSecondByte = 0x01;
constexpr uint8_t kBootloaderVersion = 0x13;
// ac of the first record opens the update; the last one makes the device
// restart without answering.
constexpr uint8_t kAcFirst = 1;
constexpr uint8_t kAcData = 2;
constexpr uint8_t kAcLast = 3;
constexpr std::string_view kFactoryMacText = "5E:A2:9C:00:00:00";
static_assert(kFactoryMacText.size() == 17);

// xorshift32 with a fixed seed: cheap filler that does not look like a
// pattern a parser could lean on, and never varies.
class Filler {
 public:
  uint8_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<uint8_t>(state_ >> 24);
  }

 private:
  uint32_t state_ = 0x5A511001;
};

void AppendLittle16(std::vector<uint8_t>& bytes, uint16_t value) {
  bytes.push_back(static_cast<uint8_t>(value));
  bytes.push_back(static_cast<uint8_t>(value >> 8));
}

std::vector<uint8_t> MakeImage() {
  Filler filler;
  std::vector<uint8_t> bytes;
  bytes.reserve(kImageSize);
  bytes.push_back(kImageMagic);
  bytes.push_back(kSecondByte);
  const auto lastPn = static_cast<uint16_t>(kRecordCount - 1);
  for (size_t record = 0; record < kRecordCount; ++record) {
    bytes.push_back(kRecordTag);
    bytes.push_back(kDataLengthHigh);
    bytes.push_back(kDataLengthLow);
    const size_t dataStart = bytes.size();
    bytes.push_back(record == 0 ? kAcFirst : record == kRecordCount - 1 ? kAcLast : kAcData);
    bytes.push_back(kBootloaderVersion);
    bytes.insert(bytes.end(), kFactoryMacText.begin(), kFactoryMacText.end());
    bytes.push_back(filler.Next());
    AppendLittle16(bytes, static_cast<uint16_t>(record));
    AppendLittle16(bytes, lastPn);
    while (bytes.size() - dataStart < kRecordDataSize) {
      bytes.push_back(filler.Next());
    }
  }
  bytes.push_back(kEndMark);
  for (size_t i = 0; i < kTrailingBytes; ++i) {
    bytes.push_back(filler.Next());
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: MakePlaceholderImage OUTPUT\n", stderr);
    return 2;
  }
  const std::vector<uint8_t> bytes = MakeImage();
  if (bytes.size() != kImageSize) {
    std::fputs("MakePlaceholderImage: wrong image size\n", stderr);
    return 1;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "MakePlaceholderImage: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
