/*
 * Checks the DES primitive against known answers, then checks VncAuthResponse by rebuilding its
 * expected output with DesEncrypt itself, so the second test pins down only how the password
 * becomes a key and how the challenge is split into blocks.
 */
#include <gtest/gtest.h>

#include <string>

#include "VncAuth.h"

namespace {

using vnc_test::DesBlock;
using vnc_test::DesEncrypt;
using vnc_test::VncAuthResponse;
using vnc_test::VncChallenge;

// Splits a 64-bit value into bytes, most significant first, so Block(0x0123456789ABCDEF) is {0x01,
// 0x23, ..., 0xEF}, the order DesEncrypt takes.
DesBlock Block(uint64_t value) {
  DesBlock block{};
  for (size_t i = 0; i < 8; ++i) {
    block[i] = static_cast<uint8_t>(value >> (56 - 8 * i));
  }
  return block;
}

struct DesVector {
  uint64_t key, plain, cipher;
};

// Published known answers: the classic worked example, and single-bit
// plaintexts and keys from the standard's validation tables.
TEST(DesTest, PublishedVectors) {
  for (const DesVector& v : {
           DesVector{0x133457799BBCDFF1, 0x0123456789ABCDEF, 0x85E813540F0AB405},
           DesVector{0x0E329232EA6D0D73, 0x8787878787878787, 0x0000000000000000},
           DesVector{0x0101010101010101, 0x8000000000000000, 0x95F8A5E5DD31D900},
           DesVector{0x0101010101010101, 0x4000000000000000, 0xDD7F121CA5015619},
           DesVector{0x8001010101010101, 0x0000000000000000, 0x95A8D72813DAA94D},
       }) {
    EXPECT_EQ(DesEncrypt(Block(v.key), Block(v.plain)), Block(v.cipher))
        << std::hex << "key " << v.key << " plain " << v.plain;
  }
}

// XOR with 0x0101010101010101 flips the lowest bit of every key byte, its parity bit, and the
// first vector's cipher must still come out.
TEST(DesTest, KeyParityBitsAreNotRead) {
  EXPECT_EQ(DesEncrypt(Block(0x133457799BBCDFF1 ^ 0x0101010101010101), Block(0x0123456789ABCDEF)),
            Block(0x85E813540F0AB405));
}

struct ResponseCase {
  std::string password;
  uint64_t key;  // as DES takes it: each byte's bits reversed, zero-padded
};

TEST(VncAuthResponseTest, KeyIsThePasswordBitReversedPaddedAndCutToEightBytes) {
  VncChallenge challenge{};
  // Fills 0x05, 0x16, ... 0x7C, then 0x8D ... 0x04 (the last wraps), so the two halves differ and
  // a swapped or reused half would fail.
  for (size_t i = 0; i < challenge.size(); ++i) {
    challenge[i] = static_cast<uint8_t>(0x11 * i + 5);
  }
  DesBlock first{}, second{};
  std::copy(challenge.begin(), challenge.begin() + 8, first.begin());
  std::copy(challenge.begin() + 8, challenge.end(), second.begin());
  // Worked: "a" is 0x61, 01100001, which reversed is 10000110, 0x86; "\x01\x02" gives 0x80 0x40;
  // the eleven-byte password shares the eight-byte one's key because only its first eight bytes
  // count.
  for (const ResponseCase& c : {
           ResponseCase{"", 0x0000000000000000},
           ResponseCase{"\x01\x02", 0x8040000000000000},
           ResponseCase{"a", 0x8600000000000000},
           ResponseCase{"8j5rnvd6", 0x1C56AC4E766E266C},
           ResponseCase{"8j5rnvd6xyz", 0x1C56AC4E766E266C},
       }) {
    const VncChallenge response = VncAuthResponse(c.password, challenge);
    const DesBlock expectedFirst = DesEncrypt(Block(c.key), first);
    const DesBlock expectedSecond = DesEncrypt(Block(c.key), second);
    EXPECT_TRUE(std::equal(expectedFirst.begin(), expectedFirst.end(), response.begin()))
        << "password \"" << c.password << "\"";
    EXPECT_TRUE(std::equal(expectedSecond.begin(), expectedSecond.end(), response.begin() + 8))
        << "password \"" << c.password << "\"";
  }
}

}  // namespace
