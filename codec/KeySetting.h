#pragma once
// The FixedKeyWords setting. It comes from the environment, never from the
// code, and its value is never logged, shown or stored.

#include <optional>
#include <string_view>

#include "ChecksumCipher.h"

inline constexpr const char* kFixedKeyWordsVariable = "ZQ_FIXED_KEY_WORDS";

// Three 32-bit words, each in decimal or in hexadecimal with 0x/0X,
// separated by commas and/or blanks; leading and trailing blanks allowed.
// Anything else (fewer or more words, a word out of range, junk) is nullopt.
std::optional<FixedKeyWords> ParseFixedKeyWords(std::string_view text);

// Reads the variable: nullopt when it is missing or malformed; the caller
// reports that.
std::optional<FixedKeyWords> FixedKeyWordsFromEnvironment();

// The message shown when the setting is missing or malformed: names the
// variable and the expected form, never the value.
const char* FixedKeyWordsErrorText();
