#pragma once
// Fixed-width integers on the wire, with explicit shifts: the frame's body
// length and the image's record length are big-endian; checksums, cipher
// words and the record fields pn and lpn are little-endian.

#include <cstdint>
#include <span>

inline uint16_t LoadBig16(std::span<const uint8_t, 2> bytes) {
  return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

inline void StoreBig16(std::span<uint8_t, 2> bytes, uint16_t value) {
  bytes[0] = static_cast<uint8_t>(value >> 8);
  bytes[1] = static_cast<uint8_t>(value);
}

inline uint16_t LoadLittle16(std::span<const uint8_t, 2> bytes) {
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

inline uint32_t LoadLittle32(std::span<const uint8_t, 4> bytes) {
  return uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) |
         (uint32_t{bytes[3]} << 24);
}

inline void StoreLittle32(std::span<uint8_t, 4> bytes, uint32_t value) {
  bytes[0] = static_cast<uint8_t>(value);
  bytes[1] = static_cast<uint8_t>(value >> 8);
  bytes[2] = static_cast<uint8_t>(value >> 16);
  bytes[3] = static_cast<uint8_t>(value >> 24);
}
