#include "ChecksumCipher.h"

#include <array>

#include "ByteOrder.h"

namespace {

constexpr uint32_t kDelta = 0x9E3779B9;
constexpr size_t kCycles = 64;
// kCycles * kDelta modulo 2^32: the sum at which deciphering starts.
static_assert(static_cast<uint32_t>(kCycles * uint64_t{kDelta}) == 0x8DDE6E40);

// sum + key word of every half cycle, in enciphering order. Worked out once
// per datagram: a record's body has 36 blocks.
using RoundKeys = std::array<uint32_t, 2 * kCycles>;

RoundKeys BuildRoundKeys(const CipherKey& key) {
  RoundKeys rounds{};
  uint32_t sum = 0;
  for (size_t cycle = 0; cycle < kCycles; ++cycle) {
    rounds[2 * cycle] = sum + key[sum & 3U];
    sum += kDelta;
    rounds[2 * cycle + 1] = sum + key[(sum >> 11) & 3U];
  }
  return rounds;
}

uint32_t Mix(uint32_t w, uint32_t roundKey) { return (((w << 4) ^ (w >> 5)) + w) ^ roundKey; }

// CRC-16/ARC a byte at a time.
constexpr std::array<uint16_t, 256> kCrcTable = [] {
  std::array<uint16_t, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    unsigned crc = byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1U) != 0 ? (crc >> 1) ^ 0xA001U : crc >> 1;
    table[byte] = static_cast<uint16_t>(crc);
  }
  return table;
}();

template <typename BlockFunction>
void ForEachBlock(std::span<uint8_t> region, size_t n, BlockFunction&& cipherBlock) {
  // The caller guarantees n + PadLength(n) bytes; the bound on the region size
  // only keeps a broken caller from writing past the span.
  for (size_t offset = 0; offset < n && region.size() - offset >= kCipherBlockSize;
       offset += kCipherBlockSize) {
    auto block = region.subspan(offset).first<kCipherBlockSize>();
    uint32_t v0 = LoadLittle32(block.first<4>());
    uint32_t v1 = LoadLittle32(block.last<4>());
    cipherBlock(v0, v1);
    StoreLittle32(block.first<4>(), v0);
    StoreLittle32(block.last<4>(), v1);
  }
}

}  // namespace

uint16_t ComputeCrc16(std::span<const uint8_t> bytes) {
  uint16_t crc = 0;
  for (uint8_t byte : bytes) {
    crc = static_cast<uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ byte) & 0xFFU]);
  }
  return crc;
}

size_t PadLength(size_t n) { return (kCipherBlockSize - n % kCipherBlockSize) % kCipherBlockSize; }

CipherKey BuildCipherKey(const MacBytes& mac, const FixedKeyWords& fixed) {
  const uint32_t k0 = uint32_t{mac[2]} | (uint32_t{mac[3]} << 8) | (uint32_t{mac[4]} << 16) |
                      (uint32_t{mac[5]} << 24);
  return {k0, fixed[0], fixed[1], fixed[2]};
}

void EncipherBody(std::span<uint8_t> region, size_t n, const CipherKey& key) {
  const RoundKeys rounds = BuildRoundKeys(key);
  ForEachBlock(region, n, [&rounds](uint32_t& v0, uint32_t& v1) {
    for (size_t cycle = 0; cycle < kCycles; ++cycle) {
      v0 += Mix(v1, rounds[2 * cycle]);
      v1 += Mix(v0, rounds[2 * cycle + 1]);
    }
  });
}

void DecipherBody(std::span<uint8_t> region, size_t n, const CipherKey& key) {
  const RoundKeys rounds = BuildRoundKeys(key);
  ForEachBlock(region, n, [&rounds](uint32_t& v0, uint32_t& v1) {
    for (size_t cycle = kCycles; cycle-- > 0;) {
      v1 -= Mix(v0, rounds[2 * cycle + 1]);
      v0 -= Mix(v1, rounds[2 * cycle]);
    }
  });
}
