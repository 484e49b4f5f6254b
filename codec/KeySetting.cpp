/*
 * Reads the three fixed key words from text and from the environment. ParseFixedKeyWords moves one
 * WordScanner cursor through leading blanks, then word, separator, word, separator, word, then
 * trailing blanks. Any step that fails gives nullopt, and so does any text left after the third
 * word.
 */
#include "KeySetting.h"

#include <cstdlib>

#include "DigitValue.h"

namespace {

class WordScanner {
 public:
  explicit WordScanner(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ == text_.size(); }

  void SkipBlanks() {
    while (!AtEnd() && IsBlank(text_[pos_])) {
      ++pos_;
    }
  }

  // Blanks with at most one comma among them; at least one character.
  bool SkipSeparator() {
    const size_t start = pos_;
    SkipBlanks();
    if (!AtEnd() && text_[pos_] == ',') {
      ++pos_;
      SkipBlanks();
    }
    // False when nothing was consumed. In "1,,2", the first comma is taken, and Word then fails on
    // the second.
    return pos_ != start;
  }

  std::optional<uint32_t> Word() {
    uint32_t base = 10;
    // With "0x" and no hex digit after it, digits stays 0 and the result is nullopt.
    if (text_.substr(pos_, 2) == "0x" || text_.substr(pos_, 2) == "0X") {
      base = 16;
      pos_ += 2;
    }
    // 64 bits, so value * 16 + 15 cannot wrap before the range check.
    uint64_t value = 0;
    size_t digits = 0;
    while (!AtEnd()) {
      const std::optional<uint8_t> digit =
          DigitValue(static_cast<unsigned char>(text_[pos_]), base);
      if (!digit) {
        break;
      }
      value = value * base + *digit;
      // Checked after every digit. For example "4294967296" fails on its last digit.
      if (value > UINT32_MAX) {
        return std::nullopt;
      }
      ++digits;
      ++pos_;
    }
    if (digits == 0) {
      return std::nullopt;
    }
    return static_cast<uint32_t>(value);
  }

 private:
  static bool IsBlank(char c) { return c == ' ' || c == '\t'; }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

std::optional<FixedKeyWords> ParseFixedKeyWords(std::string_view text) {
  WordScanner scanner(text);
  FixedKeyWords words{};
  scanner.SkipBlanks();
  for (size_t i = 0; i < words.size(); ++i) {
    // A separator is needed only between words.
    if (i > 0 && !scanner.SkipSeparator()) {
      return std::nullopt;
    }
    const std::optional<uint32_t> word = scanner.Word();
    if (!word) {
      return std::nullopt;
    }
    words[i] = *word;
  }
  scanner.SkipBlanks();
  if (!scanner.AtEnd()) {
    return std::nullopt;
  }
  return words;
}

std::optional<FixedKeyWords> FixedKeyWordsFromEnvironment() {
  // The returned pointer belongs to the environment and is only read.
  const char* value = std::getenv(kFixedKeyWordsVariable);
  if (value == nullptr) {
    return std::nullopt;
  }
  return ParseFixedKeyWords(value);
}

const char* FixedKeyWordsErrorText() {
  return "The environment variable ZQ_FIXED_KEY_WORDS is missing or malformed. It must hold "
         "the device's three 32-bit key words in decimal or 0x-hexadecimal, separated by "
         "commas or blanks, for example 0x01234567,0x89ABCDEF,0xFEDCBA98.";
}
