/*
 * Demo key words and a demo MAC, in text and in bytes, plus helpers that build byte vectors from
 * integer lists or text and cut slices from them.
 */
#pragma once
// Values shared by the codec tests.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "ChecksumCipher.h"

namespace codec_test {

// Demo key words; a real device's words come from the environment.
inline constexpr FixedKeyWords kDemoKeyWords{0x01234567, 0x89ABCDEF, 0xFEDCBA98};
inline constexpr std::u16string_view kDemoMacText = u"5E:A2:9C:0A:1B:2C";
inline constexpr MacBytes kDemoMac{0x5E, 0xA2, 0x9C, 0x0A, 0x1B, 0x2C};

// Keeps only the low 8 bits of each value, so 0x1FF becomes 0xFF.
inline std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> bytes;
  bytes.reserve(values.size());
  for (int value : values) {
    bytes.push_back(static_cast<uint8_t>(value));
  }
  return bytes;
}

// A string_view holds no terminator, so Bytes("123456789") has nine bytes and Bytes("") none.
inline std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The caller must keep from + count within bytes.size().
inline std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
  return {bytes.begin() + static_cast<ptrdiff_t>(from),
          bytes.begin() + static_cast<ptrdiff_t>(from + count)};
}

}  // namespace codec_test
