// Writes the seed corpora of the fuzz targets: real acknowledgements and a
// few frames at the edges of the length rules, and small images. Generated at
// build time so that no binary files need to be kept in the repository.
//
// Usage: MakeSeeds REPLY_DIR IMAGE_DIR

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Datagram.h"
#include "FirmwareImage.h"
#include "FuzzKeyWords.h"

namespace {

// The same MAC as the text the image fuzz target patches in.
constexpr MacBytes kTargetMac{0x5E, 0xA2, 0x9C, 0x0A, 0x1B, 0x2C};
// Only the last three bytes differ, and those enter k0, so the key differs. OpenFrame still opens
// it because it takes the key from the frame's own MAC field.
constexpr MacBytes kForeignMac{0x5E, 0xA2, 0x9C, 0x77, 0x88, 0x99};

// Low byte first, as in the codec, so the sequence's CRC residue is 0.
void AppendCrc16(std::vector<uint8_t>& bytes) {
  const uint16_t crc = ComputeCrc16(bytes);
  bytes.push_back(static_cast<uint8_t>(crc));
  bytes.push_back(static_cast<uint8_t>(crc >> 8));
}

// The same 9-byte body that BuildAckDatagram builds.
std::vector<uint8_t> AckBody(const AckValues& ack) {
  std::vector<uint8_t> body{kRecordCommand,
                            ack.ac,
                            ack.blv,
                            static_cast<uint8_t>(ack.pn),
                            static_cast<uint8_t>(ack.pn >> 8),
                            static_cast<uint8_t>(ack.lpn),
                            static_cast<uint8_t>(ack.lpn >> 8)};
  AppendCrc16(body);
  return body;
}

// A frame with more padding than needed, which the receiver accepts.
std::vector<uint8_t> FrameWithPad(const std::vector<uint8_t>& body, uint8_t pad) {
  // The header is written by hand so that pad can exceed PadLength(n).
  const auto n = static_cast<uint16_t>(body.size());
  std::vector<uint8_t> frame{frame::kMagic0,
                             frame::kMagic1,
                             static_cast<uint8_t>(n >> 8),
                             static_cast<uint8_t>(n),
                             pad,
                             0x00};
  frame.insert(frame.end(), kTargetMac.begin(), kTargetMac.end());
  std::vector<uint8_t> region = body;
  region.resize(body.size() + pad, 0);
  // For a 9-byte body with pad 15, blocks at offsets 0 and 8 are enciphered. The block at 16 stays
  // as plain zeros, and the frame is 38 bytes.
  EncipherBody(region, body.size(), BuildCipherKey(kTargetMac, kFuzzKeyWords));
  frame.insert(frame.end(), region.begin(), region.end());
  AppendCrc16(frame);
  return frame;
}

// Writes a magic byte and a 0 byte, then records, an optional end mark, and trailing 0xFF bytes.
std::vector<uint8_t> Image(size_t records, bool endMark, size_t trailing) {
  std::vector<uint8_t> bytes{image::kMagic, 0x00};
  for (size_t i = 0; i < records; ++i) {
    // Tag and the 280-byte data length big-endian.
    bytes.insert(bytes.end(), {image::kRecordTag, 0x01, 0x18});
    RecordData data{};
    // ac 1 for the first record, 3 for the last, 2 between. A single record gets 1, since i == 0
    // is tested first.
    data[image::kAc] = static_cast<uint8_t>(i == 0 ? 1 : i + 1 == records ? 3 : 2);
    data[image::kBlv] = 0x13;
    PatchRecordMac(data, u"5E:A2:9C:00:00:00");
    // Only the low bytes of pn and lpn are written. The other bytes stay 0, which holds the values
    // while they are below 256.
    data[image::kPn] = static_cast<uint8_t>(i);
    data[image::kLpn] = static_cast<uint8_t>(records - 1);
    bytes.insert(bytes.end(), data.begin(), data.end());
  }
  if (endMark) {
    bytes.push_back(image::kEndMark);
  }
  // Bytes after the end mark. Without an end mark and with no trailing bytes, the reader ends
  // Exhausted.
  bytes.insert(bytes.end(), trailing, 0xFF);
  return bytes;
}

bool Write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Tested after close, so a failed flush is reported too.
  if (!out) {
    std::fprintf(stderr, "MakeSeeds: cannot write %s\n", path.c_str());
  }
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  // 2 for wrong usage, 1 when any file could not be written.
  if (argc != 3) {
    std::fputs("usage: MakeSeeds REPLY_DIR IMAGE_DIR\n", stderr);
    return 2;
  }
  const std::filesystem::path replyDir = argv[1];
  const std::filesystem::path imageDir = argv[2];
  std::filesystem::create_directories(replyDir);
  std::filesystem::create_directories(imageDir);

  // A full record's data, which gives the 302-byte record-command seed.
  std::vector<uint8_t> record(image::kRecordDataSize, 0x5C);
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> replies = {
      {"ack-first", BuildAckDatagram({1, 0x13, 0, 457}, kTargetMac, kFuzzKeyWords)},
      {"ack-last", BuildAckDatagram({3, 0x13, 457, 457}, kTargetMac, kFuzzKeyWords)},
      {"ack-foreign-mac", BuildAckDatagram({2, 0x13, 1, 457}, kForeignMac, kFuzzKeyWords)},
      {"ack-pad-15", FrameWithPad(AckBody({2, 0x13, 2, 457}), 15)},
      {"empty-body", BuildFrame({}, kTargetMac, kFuzzKeyWords)},
      {"record-command", BuildCommandDatagram(kRecordCommand, record, kTargetMac, kFuzzKeyWords)},
  };
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> images = {
      {"one-record", Image(1, true, 2)},
      {"three-records", Image(3, true, 9)},
      {"no-end-mark", Image(2, false, 0)},
      {"end-mark-only", Image(0, true, 2)},
      // Whole: the end mark as the last byte, or followed by one byte.
      {"end-mark-last-byte", Image(2, true, 0)},
      {"end-mark-and-one-byte", Image(2, true, 1)},
  };

  bool ok = true;
  for (const auto& [name, bytes] : replies) {
    // Write comes first, so every file is attempted even after a failure.
    ok = Write(replyDir / name, bytes) && ok;
  }
  for (const auto& [name, bytes] : images) {
    ok = Write(imageDir / name, bytes) && ok;
  }
  return ok ? 0 : 1;
}
