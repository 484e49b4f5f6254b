#pragma once
// The framed datagram in which every command goes to the device and in which
// its acknowledgement comes back.
//
// Frame (offsets in bytes):
//   0   2    magic "ZQ" (0x5A 0x51)
//   2   2    body length n, big-endian (padding not counted)
//   4   1    pad count p (>= PadLength(n))
//   5   1    reserved, 0 when sent, never examined
//   6   6    MAC field; its last four bytes give key word k0
//   12  n+p  body (n plain bytes + p zero bytes), enciphered
//   12+n+p 2 frame CRC over every byte before it, low byte first
// Plain body: command byte, data, body CRC over command byte and data (low
// byte first).

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ChecksumCipher.h"

namespace frame {
inline constexpr size_t kMagic = 0;
inline constexpr size_t kBodyLength = 2;
inline constexpr size_t kPadCount = 4;
inline constexpr size_t kReserved = 5;
inline constexpr size_t kMac = 6;
inline constexpr size_t kBody = 12;
inline constexpr size_t kOverhead = 14;  // header + frame CRC
inline constexpr uint8_t kMagic0 = 0x5A;
inline constexpr uint8_t kMagic1 = 0x51;
}  // namespace frame

inline constexpr uint8_t kRecordCommand = 8;
inline constexpr size_t kMacTextLength = 17;
inline constexpr size_t kAckBodyLength = 9;

// The four values by which a record and its acknowledgement are matched.
struct AckValues {
  uint8_t ac = 0;
  uint8_t blv = 0;
  uint16_t pn = 0;
  uint16_t lpn = 0;
  friend bool operator==(const AckValues&, const AckValues&) = default;
};

// Byte pairs at 1-2, 4-5, ..., 16-17 read as hexadecimal (either case); a
// pair that is not two hex digits gives 0. The separators are not examined.
// Precondition: macText has kMacTextLength characters.
MacBytes MacBytesFromText(std::u16string_view macText);

// A frame around an already checksummed plain body, enciphered under the key
// of mac and fixed. Throws std::length_error for a body over 65535 bytes,
// which the 16-bit body length cannot state.
std::vector<uint8_t> BuildFrame(std::span<const uint8_t> plainBody, const MacBytes& mac,
                                const FixedKeyWords& fixed);

// CommandDatagram: command byte (low 8 bits of command) + data + body CRC,
// framed. For command 8 with 280 data bytes: 302 bytes.
std::vector<uint8_t> BuildCommandDatagram(uint8_t command, std::span<const uint8_t> data,
                                          const MacBytes& mac, const FixedKeyWords& fixed);

// The device's 30-byte acknowledgement of a record: body 8, ac, blv, pn and
// lpn little-endian, body CRC.
std::vector<uint8_t> BuildAckDatagram(const AckValues& ack, const MacBytes& mac,
                                      const FixedKeyWords& fixed);

// The frame tests in this order: at least 14 bytes; CRC residue of the whole
// datagram is 0; size == n + p + 14; p >= PadLength(n); magic. On success the
// body is deciphered in place (key from the frame's own MAC field) and the
// body length n is returned; the body starts at frame::kBody. On failure
// nothing is changed. Never reads outside the span.
std::optional<size_t> OpenFrame(std::span<uint8_t> datagram, const FixedKeyWords& fixed);

// The body tests of an acknowledgement, in order: n != 0; body CRC residue 0;
// n == 9; command byte 8. A body shorter than n bytes is nullopt, never read
// past.
std::optional<AckValues> ParseAckBody(std::span<const uint8_t> body, size_t n);
