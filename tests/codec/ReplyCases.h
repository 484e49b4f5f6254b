/*
 * Each case starts from the codec's own acknowledgement or from helpers that write header fields
 * directly, so a case can damage one thing while the rest stays valid. Checksummed appends a CRC
 * low byte first and serves both for bodies and for whole frames. AckChanged strips the frame CRC,
 * applies a change and recomputes the CRC, so a header change reaches the magic, length or key
 * checks instead of failing on the CRC. EncipheredFrame passes only the body length to
 * EncipherBody, so pad blocks beyond the body go out as given, and RawFrame wraps any region
 * without checking length or pad.
 */
#pragma once
// Crafted replies: the device's acknowledgement and damaged variants of it,
// each with the outcome the receiver must give. Shared by the codec tests
// and the window's reception tests.

#include <algorithm>
#include <functional>
#include <vector>

#include "CodecTestSupport.h"
#include "Datagram.h"

namespace codec_test::replies {

using codec_test::Slice;

// pn and lpn 457 = 0x01C9, stored as C9 01 in AckBody.
inline constexpr AckValues kAck{3, 0x13, 457, 457};
// Shares its first three bytes with the demo MAC and differs in the last three.
inline constexpr MacBytes kForeignMac{0x5E, 0xA2, 0x9C, 0x77, 0x88, 0x99};

inline std::vector<uint8_t> Checksummed(std::vector<uint8_t> bytes) {
  const uint16_t crc = ComputeCrc16(bytes);
  bytes.push_back(static_cast<uint8_t>(crc));
  bytes.push_back(static_cast<uint8_t>(crc >> 8));
  return bytes;
}

inline std::vector<uint8_t> WithoutCrc(std::vector<uint8_t> bytes) {
  bytes.resize(bytes.size() - 2);
  return bytes;
}

inline std::vector<uint8_t> AckBody(uint8_t command = kRecordCommand) {
  // Seven bytes and the 2-byte CRC make the 9-byte acknowledgement body.
  return Checksummed({command, kAck.ac, kAck.blv, 0xC9, 0x01, 0xC9, 0x01});
}

// Header with any body length and pad count, the region as given, frame CRC.
inline std::vector<uint8_t> RawFrame(uint16_t n, uint8_t pad, const std::vector<uint8_t>& region,
                                     const MacBytes& mac = kDemoMac) {
  std::vector<uint8_t> bytes{0x5A, 0x51};
  // The body length goes high byte first, then the pad count and a zero reserved byte.
  bytes.insert(bytes.end(), {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), pad, 0x00});
  bytes.insert(bytes.end(), mac.begin(), mac.end());
  bytes.insert(bytes.end(), region.begin(), region.end());
  return Checksummed(bytes);
}

// A frame with any pad count; padding filled with padByte, enciphered as sent.
inline std::vector<uint8_t> EncipheredFrame(const std::vector<uint8_t>& body, uint8_t pad,
                                            uint8_t padByte = 0, const MacBytes& mac = kDemoMac) {
  std::vector<uint8_t> region = body;
  // The pad does not have to complete a block, so cases can break the length rule on purpose.
  region.resize(body.size() + pad, padByte);
  EncipherBody(region, body.size(), BuildCipherKey(mac, kDemoKeyWords));
  return RawFrame(static_cast<uint16_t>(body.size()), pad, region, mac);
}

inline std::vector<uint8_t> Ack() { return BuildAckDatagram(kAck, kDemoMac, kDemoKeyWords); }

inline std::vector<uint8_t> Flipped(std::vector<uint8_t> bytes, size_t at, uint8_t mask) {
  // at must lie inside bytes.
  bytes[at] ^= mask;
  return bytes;
}

// A checksummed body of 248 bytes: its length is a multiple of the block size.
inline std::vector<uint8_t> Body248() {
  std::vector<uint8_t> body{kRecordCommand};
  body.resize(246, 0x5C);
  return Checksummed(body);
}

// The acknowledgement with the frame CRC fixed after a change.
inline std::vector<uint8_t> AckChanged(const std::function<void(std::vector<uint8_t>&)>& change) {
  // Strips the frame CRC first so that the change and the new CRC work on header and region alone.
  std::vector<uint8_t> bytes = WithoutCrc(Ack());
  change(bytes);
  return Checksummed(bytes);
}

inline std::vector<uint8_t> AckWith(size_t at, const std::vector<uint8_t>& replacement) {
  return AckChanged([&](std::vector<uint8_t>& bytes) {
    std::ranges::copy(replacement, bytes.begin() + static_cast<ptrdiff_t>(at));
  });
}

enum class Outcome { FrameRejected, BodyRejected, Accepted };

// Values of 128 and above in every field.
inline constexpr AckValues kHighAck{255, 0, 65535, 256};

struct ReplyCase {
  const char* name;
  std::vector<uint8_t> datagram;
  Outcome outcome;
  size_t bodyLength = 0;  // for frames that pass
  // For accepted replies: the values and the debug line they give.
  AckValues ack = kAck;
  // blv is printed in decimal, so 0x13 shows as 19.
  const char* memoLine = "ACK ac 3 blv 19 pn 457 lpn 457";
};

// The cases expect a frame to be at least 14 bytes, to carry the magic and a good frame CRC, and
// to hold exactly 14 + body + pad bytes with body + pad a multiple of 8: for a 9-byte body, pads
// 7, 15 and 23 pass while 0 and 8 fail. Frames that pass can still fail in ParseAckBody on an
// empty body, a wrong length, command or body CRC, or a key that deciphers to noise.
inline std::vector<ReplyCase> ReplyCases() {
  std::vector<uint8_t> wrongBodyCrc = AckBody();
  // The stored body CRC is broken before enciphering, so the frame passes and only the body check
  // can see it.
  wrongBodyCrc.back() ^= 0x01;

  // The key follows the MAC in the header: a foreign MAC under its own key passes, changing MAC
  // byte 4 alone garbles the body, and changing MAC bytes 0 and 1 is expected to pass, so those
  // two bytes must not enter the key.
  return {
      {"acknowledgement", Ack(), Outcome::Accepted, 9},
      {"empty", {}, Outcome::FrameRejected},
      {"plain text", Bytes("hello, is there a device?"), Outcome::FrameRejected},
      {"13 bytes with a correct CRC", Checksummed(Slice(Ack(), 0, 11)), Outcome::FrameRejected},
      {"frame CRC wrong", Flipped(Ack(), 29, 0x01), Outcome::FrameRejected},
      {"enciphered byte changed, CRC not fixed", Flipped(Ack(), 20, 0x40), Outcome::FrameRejected},
      {"one byte more than the length rule", AckChanged([](auto& bytes) { bytes.push_back(0x00); }),
       Outcome::FrameRejected},
      {"one byte less than the length rule", AckChanged([](auto& bytes) { bytes.pop_back(); }),
       Outcome::FrameRejected},
      {"pad count one more", AckWith(4, {8}), Outcome::FrameRejected},
      {"magic swapped", AckWith(0, {0x51, 0x5A}), Outcome::FrameRejected},
      {"first magic byte wrong", AckWith(0, {0x5B}), Outcome::FrameRejected},
      {"second magic byte wrong", AckWith(1, {0x50}), Outcome::FrameRejected},
      {"body length 248 in 14 bytes", RawFrame(248, 8, {}), Outcome::FrameRejected},
      {"body length 248 in 270 bytes", EncipheredFrame(Body248(), 8), Outcome::BodyRejected, 248},
      {"body length 9, pad 0", RawFrame(9, 0, AckBody()), Outcome::FrameRejected},
      {"body length 9, pad 15", EncipheredFrame(AckBody(), 15, 0xEE), Outcome::Accepted, 9},
      {"empty body", RawFrame(0, 0, {}), Outcome::BodyRejected, 0},
      {"body CRC wrong", EncipheredFrame(wrongBodyCrc, 7), Outcome::BodyRejected, 9},
      {"body length 10",
       EncipheredFrame(Checksummed({kRecordCommand, 3, 0x13, 0xC9, 0x01, 0xC9, 0x01, 0x00}), 6),
       Outcome::BodyRejected, 10},
      {"command byte 7", EncipheredFrame(AckBody(7), 7), Outcome::BodyRejected, 9},
      {"other fixed key words", BuildAckDatagram(kAck, kDemoMac, {1, 2, 3}), Outcome::BodyRejected,
       9},
      {"foreign MAC under its own key", BuildAckDatagram(kAck, kForeignMac, kDemoKeyWords),
       Outcome::Accepted, 9},
      {"foreign MAC under the target's key", AckWith(10, {kForeignMac[4]}), Outcome::BodyRejected,
       9},
      {"first two MAC bytes changed", AckWith(6, {0x00, 0x11}), Outcome::Accepted, 9},
      {"reserved byte set", AckWith(5, {0xFF}), Outcome::Accepted, 9},
      {"body length 9, pad 23", EncipheredFrame(AckBody(), 23, 0xEE), Outcome::Accepted, 9},
      {"values of 128 and above", BuildAckDatagram(kHighAck, kDemoMac, kDemoKeyWords),
       Outcome::Accepted, 9, kHighAck, "ACK ac 255 blv 0 pn 65535 lpn 256"},
  };
}

}  // namespace codec_test::replies
