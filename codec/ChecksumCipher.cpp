#include "ChecksumCipher.h"

#include <algorithm>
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

// Blocks are independent (no chaining), so many go through the cycles side
// by side: one block's cycle is a chain of dependent steps, and side by side
// the processor overlaps the chains (and the compiler can use vector
// registers). The wide group is a record's body, 36 blocks, which then runs
// about seven times as fast as one block after the other; a reply's 2 blocks
// run as one narrow group.
constexpr size_t kWideLanes = 36;
constexpr size_t kNarrowLanes = 4;

template <size_t Lanes>
using LaneWords = std::array<uint32_t, Lanes>;

// Runs cycles(v0, v1) over count (at most Lanes) blocks from block first on;
// lanes past count run on zeros and are not stored.
template <size_t Lanes, typename Cycles>
void RunLanes(std::span<uint8_t> region, size_t first, size_t count, Cycles& cycles) {
  LaneWords<Lanes> v0{};
  LaneWords<Lanes> v1{};
  for (size_t lane = 0; lane < count; ++lane) {
    auto block = region.subspan((first + lane) * kCipherBlockSize).first<kCipherBlockSize>();
    v0[lane] = LoadLittle32(block.first<4>());
    v1[lane] = LoadLittle32(block.last<4>());
  }
  cycles(v0, v1);
  for (size_t lane = 0; lane < count; ++lane) {
    auto block = region.subspan((first + lane) * kCipherBlockSize).first<kCipherBlockSize>();
    StoreLittle32(block.first<4>(), v0[lane]);
    StoreLittle32(block.last<4>(), v1[lane]);
  }
}

// Runs cycles over the blocks at region offsets 0, 8, 16... while the offset
// is below n. The caller guarantees n + PadLength(n) bytes; the bound on the
// region size only keeps a broken caller from writing past the span.
template <typename Cycles>
void ForEachBlock(std::span<uint8_t> region, size_t n, Cycles&& cycles) {
  const size_t blocks =
      std::min((n + kCipherBlockSize - 1) / kCipherBlockSize, region.size() / kCipherBlockSize);
  size_t first = 0;
  for (; blocks - first >= kWideLanes; first += kWideLanes) {
    RunLanes<kWideLanes>(region, first, kWideLanes, cycles);
  }
  for (; first < blocks; first += kNarrowLanes) {
    RunLanes<kNarrowLanes>(region, first, std::min(kNarrowLanes, blocks - first), cycles);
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
  ForEachBlock(region, n, [&rounds]<size_t Lanes>(LaneWords<Lanes>& v0, LaneWords<Lanes>& v1) {
    for (size_t cycle = 0; cycle < kCycles; ++cycle) {
      for (size_t lane = 0; lane < Lanes; ++lane) v0[lane] += Mix(v1[lane], rounds[2 * cycle]);
      for (size_t lane = 0; lane < Lanes; ++lane) v1[lane] += Mix(v0[lane], rounds[2 * cycle + 1]);
    }
  });
}

void DecipherBody(std::span<uint8_t> region, size_t n, const CipherKey& key) {
  const RoundKeys rounds = BuildRoundKeys(key);
  ForEachBlock(region, n, [&rounds]<size_t Lanes>(LaneWords<Lanes>& v0, LaneWords<Lanes>& v1) {
    for (size_t cycle = kCycles; cycle-- > 0;) {
      for (size_t lane = 0; lane < Lanes; ++lane) v1[lane] -= Mix(v0[lane], rounds[2 * cycle + 1]);
      for (size_t lane = 0; lane < Lanes; ++lane) v0[lane] -= Mix(v1[lane], rounds[2 * cycle]);
    }
  });
}
