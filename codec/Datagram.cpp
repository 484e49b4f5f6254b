/*
 * Builds and opens the framed datagrams laid out in Datagram.h. On the way out, a body gets its
 * own CRC appended, then BuildFrame writes the header and MAC, enciphers body plus zero pad under
 * the key from that MAC and the fixed words, and appends a frame CRC. On the way in, OpenFrame
 * checks the frame and deciphers it in place, then ParseAckBody checks the plain body and reads
 * the four matched values. The key is worked out afresh for each datagram from its MAC field.
 */
#include "Datagram.h"

#include <algorithm>
#include <stdexcept>

#include "ByteOrder.h"
#include "DigitValue.h"

namespace {

// Low byte first, the order that makes a checksummed sequence's CRC residue 0.
void AppendLittle16(std::vector<uint8_t>& bytes, uint16_t value) {
  bytes.push_back(static_cast<uint8_t>(value));
  bytes.push_back(static_cast<uint8_t>(value >> 8));
}

// The checksum goes after the bytes it covers.
void AppendCrc16(std::vector<uint8_t>& bytes) { AppendLittle16(bytes, ComputeCrc16(bytes)); }

}  // namespace

// Pairs start at characters 0, 3, 6, 9, 12 and 15, so "5E:A2:9C:0A:1B:2C" gives 0x5E, 0xA2, 0x9C,
// 0x0A, 0x1B, 0x2C.
MacBytes MacBytesFromText(std::u16string_view macText) {
  MacBytes mac{};
  for (size_t i = 0; i < mac.size(); ++i) {
    // A short text leaves its missing pairs at 0 rather than reading past it.
    const size_t at = 3 * i;
    // For a 10-character text, i = 3 gives at = 9 and at + 1 = 10, so bytes 3 to 5 stay 0.
    if (at + 1 >= macText.size()) {
      break;
    }
    const std::optional<uint8_t> high = DigitValue(macText[at], 16);
    const std::optional<uint8_t> low = DigitValue(macText[at + 1], 16);
    // A bad pair leaves only its own byte at 0; later pairs are still read.
    if (high && low) {
      mac[i] = static_cast<uint8_t>((*high << 4) | *low);
    }
  }
  return mac;
}

// For a 9-byte acknowledgement body: pad 7, so 9 + 7 + 14 = 30 bytes, with the frame CRC at offset
// 28.
std::vector<uint8_t> BuildFrame(std::span<const uint8_t> plainBody, const MacBytes& mac,
                                const FixedKeyWords& fixed) {
  const size_t n = plainBody.size();
  if (n > UINT16_MAX) {
    throw std::length_error("datagram body does not fit the 16-bit body length");
  }
  const size_t pad = PadLength(n);
  // Zero-filled, so the pad bytes are zeros when enciphered.
  std::vector<uint8_t> datagram(n + pad + frame::kOverhead, 0);
  const std::span<uint8_t> bytes(datagram);
  bytes[frame::kMagic] = frame::kMagic0;
  bytes[frame::kMagic + 1] = frame::kMagic1;
  StoreBig16(bytes.subspan(frame::kBodyLength).first<2>(), static_cast<uint16_t>(n));
  bytes[frame::kPadCount] = static_cast<uint8_t>(pad);
  bytes[frame::kReserved] = 0;
  std::ranges::copy(mac, bytes.subspan(frame::kMac).begin());
  std::ranges::copy(plainBody, bytes.subspan(frame::kBody).begin());
  // Only the body and pad are enciphered; header and MAC stay plain, so the receiver can rebuild
  // the key.
  EncipherBody(bytes.subspan(frame::kBody, n + pad), n, BuildCipherKey(mac, fixed));
  // The frame CRC covers the ciphertext, so a receiver can check it before deciphering anything.
  const size_t crcAt = frame::kBody + n + pad;
  const uint16_t crc = ComputeCrc16(bytes.first(crcAt));
  bytes[crcAt] = static_cast<uint8_t>(crc);
  bytes[crcAt + 1] = static_cast<uint8_t>(crc >> 8);
  return datagram;
}

// Command 8 with 280 data bytes gives a 283-byte body, pad 5, and 283 + 5 + 14 = 302 bytes.
std::vector<uint8_t> BuildCommandDatagram(uint8_t command, std::span<const uint8_t> data,
                                          const MacBytes& mac, const FixedKeyWords& fixed) {
  std::vector<uint8_t> body;
  // One command byte and two CRC bytes.
  body.reserve(data.size() + 3);
  body.push_back(command);
  body.insert(body.end(), data.begin(), data.end());
  AppendCrc16(body);
  return BuildFrame(body, mac, fixed);
}

std::vector<uint8_t> BuildAckDatagram(const AckValues& ack, const MacBytes& mac,
                                      const FixedKeyWords& fixed) {
  // Seven bytes plus the CRC make kAckBodyLength, 9.
  std::vector<uint8_t> body{kRecordCommand, ack.ac, ack.blv};
  AppendLittle16(body, ack.pn);
  AppendLittle16(body, ack.lpn);
  AppendCrc16(body);
  return BuildFrame(body, mac, fixed);
}

std::optional<size_t> OpenFrame(std::span<uint8_t> datagram, const FixedKeyWords& fixed) {
  if (datagram.size() < frame::kOverhead) {
    return std::nullopt;
  }
  // The stored CRC is included, so an intact datagram has residue 0.
  if (ComputeCrc16(datagram) != 0) {
    return std::nullopt;
  }
  const size_t n = LoadBig16(datagram.subspan(frame::kBodyLength).first<2>());
  const size_t pad = datagram[frame::kPadCount];
  // n is at most 65535 and pad at most 255, so the sum cannot wrap.
  if (datagram.size() != n + pad + frame::kOverhead) {
    return std::nullopt;
  }
  // Every block the decipher visits must lie inside the n + pad body bytes.
  if (pad < PadLength(n)) {
    return std::nullopt;
  }
  if (datagram[frame::kMagic] != frame::kMagic0 || datagram[frame::kMagic + 1] != frame::kMagic1) {
    return std::nullopt;
  }
  // The reply's own MAC field names the key, whichever device it is.
  MacBytes mac{};
  std::ranges::copy(datagram.subspan(frame::kMac, mac.size()), mac.begin());
  // Deciphering comes after every check, so a rejected datagram is left unchanged.
  DecipherBody(datagram.subspan(frame::kBody, n + pad), n, BuildCipherKey(mac, fixed));
  return n;
}

std::optional<AckValues> ParseAckBody(std::span<const uint8_t> body, size_t n) {
  // An empty body is refused first, since the CRC of no bytes is 0 and would pass the residue
  // test.
  if (n == 0 || body.size() < n) {
    return std::nullopt;
  }
  if (ComputeCrc16(body.first(n)) != 0) {
    return std::nullopt;
  }
  // The length is tested only after the CRC, in the order the header states.
  if (n != kAckBodyLength) {
    return std::nullopt;
  }
  if (body[0] != kRecordCommand) {
    return std::nullopt;
  }
  AckValues ack;
  ack.ac = body[1];
  ack.blv = body[2];
  // pn at body offset 3 and lpn at 5, the order in which BuildAckDatagram appends them.
  ack.pn = LoadLittle16(body.subspan(3).first<2>());
  ack.lpn = LoadLittle16(body.subspan(5).first<2>());
  return ack;
}
