// Integer texts and the upper case that keeps a text's length.
#include <gtest/gtest.h>

#include <QString>
#include <optional>

#include "Exception.h"
#include "SysUtils.h"

namespace {

TEST(SysUtils, IntegerTexts) {
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"05", 5},
      {"-3", -3},
      {"$A", 10},
      {"xa", 10},
      {"Xf", 15},
      {" 7", 7},
      {"+7", 7},
      {"0x1F", 31},
      {"  12", 12},
      {"7x", {}},
      {"ab", {}},
      {"", {}},
      {"  ", {}},
      {"-", {}},
      {"$", {}},
      {"0x", {}},
      {"1 ", {}},
      {"12a", {}},
      {"2147483647", 2147483647},
      {"2147483648", {}},
      {"-2147483648", -2147483647 - 1},
      {"$FFFFFFFF", -1},
      {"$100000000", {}},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(ParseIntegerText(QString::fromLatin1(text)), expected) << '"' << text << '"';
    EXPECT_EQ(StrToIntDef(QString::fromLatin1(text), -1), expected.value_or(-1)) << text;
  }
  EXPECT_EQ(StrToInt("73"), 73);
  EXPECT_THROW(StrToInt(""), EConvertError);
  EXPECT_THROW(StrToInt("1.73"), EConvertError);
}

TEST(SysUtils, UpperCaseKeepsTheLength) {
  const struct {
    QString text;
    QString upper;
  } cases[] = {
      {"5e:a2:9c:0a:1b:2c", "5E:A2:9C:0A:1B:2C"},
      {"", ""},
      // No one-character upper case: the character stays.
      {QStringLiteral("ß"), QStringLiteral("ß")},
      {QStringLiteral("5e:a2:9c:ß:1b:2c"), QStringLiteral("5E:A2:9C:ß:1B:2C")},
      {QStringLiteral("ﬁŉ"), QStringLiteral("ﬁŉ")},
      {QStringLiteral("éÿµ"), QStringLiteral("ÉŸΜ")},
      // Outside the basic plane the pair is mapped as one character.
      {QString::fromUcs4(U"\U00010428x"), QString::fromUcs4(U"\U00010400X")},
      // A lone surrogate is kept as it is.
      {QString(QChar(0xD801)) + QStringLiteral("a"), QString(QChar(0xD801)) + QStringLiteral("A")},
  };
  for (const auto& c : cases) {
    const QString upper = UpperCaseKeepingLength(c.text);
    EXPECT_EQ(upper, c.upper) << c.text.toStdString();
    EXPECT_EQ(upper.size(), c.text.size()) << c.text.toStdString();
  }
}

}  // namespace
