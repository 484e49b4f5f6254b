/*
 * Tests the checksum, padding, key building and block cipher of ChecksumCipher.h on fixed inputs.
 * Known answers pin the CRC and one enciphered block. The other tests check properties around
 * them: which MAC bytes reach the key, that blocks are enciphered independently, how far past n a
 * call writes, and that deciphering with the same key undoes enciphering.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ChecksumCipher.h"
#include "CodecTestSupport.h"

namespace {

using codec_test::Bytes;
using codec_test::kDemoKeyWords;
using codec_test::kDemoMac;

// Word 0 is the last four bytes of kDemoMac read little-endian, 9C 0A 1B 2C becoming 0x2C1B0A9C;
// words 1 to 3 are kDemoKeyWords.
const CipherKey kDemoKey{0x2C1B0A9C, 0x01234567, 0x89ABCDEF, 0xFEDCBA98};

// Byte i is i*7+3 modulo 256, so 3, 10, 17, ...; because 7 is odd, no value repeats within 256
// bytes.
std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  }
  return bytes;
}

TEST(Crc16Test, KnownAnswers) {
  // An empty input gives 0, so the register starts at zero.
  EXPECT_EQ(ComputeCrc16({}), 0x0000);
  EXPECT_EQ(ComputeCrc16(Bytes("123456789")), 0xBB3D);
  EXPECT_EQ(ComputeCrc16(Bytes({0x01})), 0xC0C1);
  EXPECT_EQ(ComputeCrc16(Bytes("A")), 0x30C0);
}

TEST(Crc16Test, SequenceFollowedByItsChecksumLowByteFirstHasResidueZero) {
  for (const std::vector<uint8_t>& message :
       {Bytes(""), Bytes("123456789"), Bytes({0x00}), Pattern(283), Pattern(1000)}) {
    const uint16_t crc = ComputeCrc16(message);
    const auto low = static_cast<uint8_t>(crc);
    const auto high = static_cast<uint8_t>(crc >> 8);

    std::vector<uint8_t> lowFirst = message;
    lowFirst.insert(lowFirst.end(), {low, high});
    EXPECT_EQ(ComputeCrc16(lowFirst), 0) << "message of " << message.size() << " bytes";

    // When both bytes are equal the two orders are the same sequence, so only the low-first
    // residue can be checked.
    if (low != high) {
      std::vector<uint8_t> highFirst = message;
      highFirst.insert(highFirst.end(), {high, low});
      EXPECT_NE(ComputeCrc16(highFirst), 0) << "message of " << message.size() << " bytes";
    }
  }
}

TEST(PadLengthTest, FillsTheLastBlock) {
  const struct {
    size_t n;
    size_t pad;
  } cases[] = {{0, 0}, {1, 7}, {7, 1}, {8, 0}, {9, 7}, {16, 0}, {283, 5}, {65535, 1}};
  // PadLength brings n up to a multiple of 8 and is 0 for a multiple: 283 is 35*8+3, so 5 bytes
  // pad it to 288; 65535 leaves 7 over and needs 1.
  for (const auto& c : cases) {
    EXPECT_EQ(PadLength(c.n), c.pad) << "n = " << c.n;
  }
}

TEST(BuildCipherKeyTest, TakesTheLastFourMacBytesLittleEndianThenTheFixedWords) {
  EXPECT_EQ(BuildCipherKey(kDemoMac, kDemoKeyWords), kDemoKey);
}

TEST(BuildCipherKeyTest, OnlyTheLastFourMacBytesEnterTheKey) {
  MacBytes otherPrefix = kDemoMac;
  otherPrefix[0] = 0x00;
  otherPrefix[1] = 0xFF;
  EXPECT_EQ(BuildCipherKey(otherPrefix, kDemoKeyWords), kDemoKey);

  // kDemoMac has six bytes, so i runs over bytes 2 to 5, and flipping the low bit of any of them
  // must change word 0.
  for (size_t i = 2; i < kDemoMac.size(); ++i) {
    MacBytes changed = kDemoMac;
    changed[i] ^= 0x01;
    EXPECT_NE(BuildCipherKey(changed, kDemoKeyWords)[0], kDemoKey[0]) << "MAC byte " << i;
  }
}

// This vector fails for 32 cycles, for big-endian words and for a wrong delta.
TEST(CipherTest, EnciphersOneBlockToTheKnownAnswer) {
  std::vector<uint8_t> block = Bytes("ABCDEFGH");
  EncipherBody(block, block.size(), kDemoKey);
  EXPECT_EQ(block, Bytes({0x72, 0x65, 0x41, 0x14, 0x0c, 0x30, 0x2b, 0x21}));

  DecipherBody(block, block.size(), kDemoKey);
  EXPECT_EQ(block, Bytes("ABCDEFGH"));
}

TEST(CipherTest, EachBlockIsEncipheredAlone) {
  // Two equal plaintext blocks must give equal cipher blocks, so no state carries from one block
  // to the next.
  std::vector<uint8_t> region = Bytes("ABCDEFGHABCDEFGH");
  EncipherBody(region, region.size(), kDemoKey);
  const std::vector<uint8_t> expectedBlock =
      Bytes({0x72, 0x65, 0x41, 0x14, 0x0c, 0x30, 0x2b, 0x21});
  EXPECT_EQ(std::vector<uint8_t>(region.begin(), region.begin() + 8), expectedBlock);
  EXPECT_EQ(std::vector<uint8_t>(region.begin() + 8, region.end()), expectedBlock);
}

TEST(CipherTest, BodyOf283BytesRewritesExactly288Bytes) {
  const std::vector<uint8_t> original = Pattern(300);
  std::vector<uint8_t> region = original;
  // The region is longer than 288 bytes so that bytes 288 to 299 show the call stops after the
  // padded length of 36 blocks.
  EncipherBody(region, 283, kDemoKey);

  for (size_t offset = 0; offset < 288; offset += 8) {
    EXPECT_FALSE(std::equal(region.begin() + static_cast<ptrdiff_t>(offset),
                            region.begin() + static_cast<ptrdiff_t>(offset + 8),
                            original.begin() + static_cast<ptrdiff_t>(offset)))
        << "block at " << offset << " not enciphered";
  }
  EXPECT_TRUE(std::equal(region.begin() + 288, region.end(), original.begin() + 288));

  DecipherBody(region, 283, kDemoKey);
  EXPECT_EQ(region, original);
}

TEST(CipherTest, VisitsOnlyBlocksThatStartBelowN) {
  const std::vector<uint8_t> original = Pattern(24);
  for (const size_t n : {size_t{0}, size_t{8}, size_t{9}, size_t{16}, size_t{17}}) {
    std::vector<uint8_t> region = original;
    EncipherBody(region, n, kDemoKey);
    // Worked: n = 9 touches 16 bytes, the blocks at 0 and 8; n = 0 touches none, hence the n > 0
    // guard on the last-byte check.
    const size_t touched = n + PadLength(n);
    EXPECT_TRUE(std::equal(region.begin() + static_cast<ptrdiff_t>(touched), region.end(),
                           original.begin() + static_cast<ptrdiff_t>(touched)))
        << "n = " << n;
    if (n > 0) {
      EXPECT_NE(region[touched - 1], original[touched - 1]) << "n = " << n;
    }
  }
}

TEST(CipherTest, DecipherRestoresBodyAndPaddingAndNeedsTheSameKey) {
  std::vector<uint8_t> original = Pattern(9);
  // The 7 padding bytes are zero and are enciphered with the last block, so the restored region
  // must match them too.
  original.resize(9 + PadLength(9), 0);
  std::vector<uint8_t> region = original;
  EncipherBody(region, 9, kDemoKey);

  std::vector<uint8_t> wrongKey = region;
  CipherKey otherKey = kDemoKey;
  otherKey[3] ^= 0x80000000;
  DecipherBody(wrongKey, 9, otherKey);
  EXPECT_NE(wrongKey, original);

  DecipherBody(region, 9, kDemoKey);
  EXPECT_EQ(region, original);
}

}  // namespace
