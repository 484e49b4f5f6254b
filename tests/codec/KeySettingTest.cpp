/*
 * Tests reading three fixed key words from text and from the environment variable named by
 * kFixedKeyWordsVariable. The text must hold exactly three unsigned 32-bit numbers, decimal or
 * with a 0x or 0X prefix, separated by a comma or by spaces or tabs, with spaces allowed around
 * them; anything else gives nullopt.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "KeySetting.h"

namespace {

// 19088743 and 4275878552 are the decimal forms of 0x01234567 and 0xFEDCBA98, so both notations
// must give the same words; leading zeros past eight hex digits are accepted.
TEST(ParseFixedKeyWordsTest, AcceptsDecimalAndHexWithCommasOrBlanks) {
  const struct {
    std::string_view text;
    FixedKeyWords words;
  } cases[] = {
      {"0x01234567,0x89ABCDEF,0xFEDCBA98", {0x01234567, 0x89ABCDEF, 0xFEDCBA98}},
      {"0X01234567 0x89abcdef 0xfedcba98", {0x01234567, 0x89ABCDEF, 0xFEDCBA98}},
      {"1,2,3", {1, 2, 3}},
      {"0 4294967295 0xFFFFFFFF", {0, 0xFFFFFFFF, 0xFFFFFFFF}},
      {"  19088743 , 0x89ABCDEF\t4275878552  ", {0x01234567, 0x89ABCDEF, 0xFEDCBA98}},
      {"0x0000000001,2,3", {1, 2, 3}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseFixedKeyWords(c.text), c.words) << '"' << c.text << '"';
  }
}

// Out-of-range numbers, signs, empty fields, a stray or foreign separator, trailing text or a
// newline all fail, and a 0x prefix needs hex digits after it.
TEST(ParseFixedKeyWordsTest, RejectsAnythingElse) {
  for (const std::string_view text : {
           "",
           "   ",
           "1,2",
           "1,2,3,4",
           "1,2,3,",
           ",1,2,3",
           "1,,2,3",
           "0x100000000,2,3",
           "4294967296,2,3",
           "99999999999999999999,2,3",
           "-1,2,3",
           "+1,2,3",
           "0x,2,3",
           "0xG,2,3",
           "12ab,2,3",
           "1;2;3",
           "1,2,3 x",
           "1,2,3\n",
       }) {
    EXPECT_EQ(ParseFixedKeyWords(text), std::nullopt) << '"' << text << '"';
  }
}

// Saves the variable before each test and restores or removes it afterwards, so values set here do
// not leak into later tests in the same process.
class FixedKeyWordsEnvironmentTest : public testing::Test {
 protected:
  void SetUp() override {
    if (const char* value = std::getenv(kFixedKeyWordsVariable)) {
      saved_ = value;
    }
  }
  void TearDown() override {
    if (saved_) {
      setenv(kFixedKeyWordsVariable, saved_->c_str(), 1);
    } else {
      unsetenv(kFixedKeyWordsVariable);
    }
  }

 private:
  std::optional<std::string> saved_;
};

TEST_F(FixedKeyWordsEnvironmentTest, ReadsTheVariable) {
  unsetenv(kFixedKeyWordsVariable);
  EXPECT_EQ(FixedKeyWordsFromEnvironment(), std::nullopt);

  setenv(kFixedKeyWordsVariable, "0x01234567, 0x89ABCDEF, 0xFEDCBA98", 1);
  EXPECT_EQ(FixedKeyWordsFromEnvironment(), (FixedKeyWords{0x01234567, 0x89ABCDEF, 0xFEDCBA98}));

  // A malformed value gives nullopt, just as an unset variable does.
  setenv(kFixedKeyWordsVariable, "0x01234567,0x89ABCDEF", 1);
  EXPECT_EQ(FixedKeyWordsFromEnvironment(), std::nullopt);
}

}  // namespace
