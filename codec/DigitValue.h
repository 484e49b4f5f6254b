#pragma once
// One digit of a number's text, for the codec's readers of the key setting
// and of the MAC text.

#include <cstdint>
#include <optional>

// c as a digit of base 10 or 16, the letters in either case; nullopt for
// any other character and for a letter in base 10.
constexpr std::optional<uint8_t> DigitValue(char32_t c, unsigned base) {
  if (c >= U'0' && c <= U'9') return static_cast<uint8_t>(c - U'0');
  if (base == 16 && c >= U'a' && c <= U'f') return static_cast<uint8_t>(c - U'a' + 10);
  if (base == 16 && c >= U'A' && c <= U'F') return static_cast<uint8_t>(c - U'A' + 10);
  return std::nullopt;
}
