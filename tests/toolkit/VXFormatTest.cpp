/*
 * Pins the text that the formatting functions give for integers, doubles, strings and characters.
 * Tables pair an input with its expected text and a loop runs the rows, while separate tests cover
 * null input, the target as its own argument and the size limits of the work areas. Format
 * replaces the string, AppendFormat adds to it, and the lower-level integer functions write into a
 * caller's buffer and return the new end position. The tables expect '.' as separator, so they
 * need a locale with a decimal point; the comma case runs through a helper.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/utf.h"
#include "tests/toolkit/StringTestSupport.h"
#include "toolkit/VXString.h"

namespace {

using vxtest::Text;

// Has to stand above kDirectives: objects at namespace scope in one file are initialized in order
// of definition, and rows of that table build arguments from this string.
const VXString kStringArg(u"vx");

struct FormatCase {
  const char16_t* format;
  std::vector<VXFormatArg> args;
  const char16_t* expected;
};

// Format takes an array of pointers, so this collects the address of each element of args, which
// stays unchanged until the call is over. The string starts as "previous", so a result equal to
// the expected text also shows that the old text is gone.
std::u16string Formatted(const char16_t* format, const std::vector<VXFormatArg>& args) {
  std::vector<const VXFormatArg*> pointers;
  for (const VXFormatArg& arg : args) pointers.push_back(&arg);
  VXString s(u"previous");
  s.Format(format, static_cast<std::int32_t>(pointers.size()), pointers.data());
  return Text(s);
}

// Every directive with its width, precision and size-prefix rules (the C locale's '.').
const FormatCase kDirectives[] = {
    {u"%d:%02d:%02d", {1, 2, 3}, u"1:02:03"},
    {u"%2d", {5}, u"05"},
    {u"% 2d", {5}, u" 5"},
    {u"%5d", {-42}, u"-00042"},
    {u"% 5d", {-42}, u"-   42"},
    {u"% 3d", {0}, u"  0"},
    {u"%.3d", {7}, u"007"},  // the precision when no width is given
    {u"%2.5d", {7}, u"07"},  // the width wins
    {u"%i", {-7}, u"-7"},
    {u"%d", {std::numeric_limits<std::int64_t>::min()}, u"-9223372036854775808"},
    {u"%I64d", {std::numeric_limits<std::int64_t>::max()}, u"9223372036854775807"},
    {u"%u", {-1}, u"18446744073709551615"},
    {u"%I64u", {std::numeric_limits<std::int64_t>::min()}, u"9223372036854775808"},
    {u"%ld %lu %lx", {5, 6, 255}, u"5 6 ff"},
    {u"%x", {-1}, u"ffffffff"},  // a sign-extended 32-bit value: low 32 bits
    {u"%8x", {-1}, u"ffffffff"},
    {u"%9x", {-1}, u"ffffffffffffffff"},
    {u"%x", {-4294967296LL}, u"0"},
    {u"%x", {-4294967297LL}, u"fffffffeffffffff"},
    {u"%X", {0xBEEF}, u"BEEF"},
    {u"%04X", {10}, u"000A"},
    {u"%h", {255}, u"0x000000FF"},
    {u"%h", {0x123456789LL}, u"0x123456789"},
    {u"%10h", {255}, u"0x00000000FF"},
    {u"%p", {255}, u"00000000000000FF"},
    {u"%s", {u"text"}, u"text"},
    {u"%S", {u"text"}, u"text"},
    {u"%ls", {u"wide"}, u"wide"},
    {u"%s", {kStringArg}, u"vx"},
    {u"%s", {"caf\xC3\xA9"}, u"caf\u00E9"},
    {u"%s", {"\xC3\x28"}, u"\u00C3("},                // invalid UTF-8 reads as Latin-1
    {u"%3s", {"\xC3\xA9\xC3\xA9"}, u"\u00E9\u00C3"},  // the width counts bytes for UTF-8
    {u"%5s", {u"abcdefg"}, u"abcde"},
    {u"%2s", {kStringArg}, u"vx"},
    {u"%1s", {kStringArg}, u"v"},
    {u"%.3s", {u"abcdefg"}, u"abcdefg"},  // the precision is ignored
    {u"%s", {static_cast<const char16_t*>(nullptr)}, u"(null)"},
    {u"%s", {static_cast<const char*>(nullptr)}, u"(null)"},
    {u"%s", {}, u"(null)"},  // past the count
    {u"%s|", {42}, u"|"},    // a number is no text
    {u"%c%c", {65, 0x263A}, u"A\u263A"},
    {u"[%c]", {0}, u"[]"},
    {u"[%c]", {65536}, u"[]"},
    {u"[%c]", {-1}, u"[]"},
    {u"%lf", {1.5}, u"lf"},
    {u"%%", {}, u"%"},
    {u"%5%", {}, u"%"},
    {u"%q%d", {7}, u"q7"},  // an unknown directive takes no argument
    {u"%I64x", {1}, u"I64x"},
    {u"%I6", {}, u"I6"},
    {u"%d %d", {1}, u"1 0"},   // past the count: 0
    {u"%d", {u"text"}, u"0"},  // a tag that does not fit: 0
    {u"%f", {2.0}, u"2"},
    {u"%f", {0.125}, u"0.125"},
    {u"%.2f", {1.005}, u"1.00"},
    {u"%.0f", {2.5}, u"3"},
    {u"%.2f", {2.5}, u"2.50"},
    {u"%.2f", {2.999}, u"3.00"},
    {u"%3.1f", {1.25}, u"001.3"},
    {u"%f", {-0.5}, u"-0.5"},
    {u"%f", {3}, u"0"},  // an integer is no double
    {u"%.2f", {}, u"0.00"},
    {u"ab%", {}, u"ab"},  // the format ends inside a directive
    {u"ab%5", {}, u"ab"},
    {u"ab%5.", {}, u"ab"},
    {u"ab% ", {}, u"ab"},
    {u"ab%.2", {}, u"ab"},
    {u"ab%I64", {}, u"abI64"},
    {u"plain text", {}, u"plain text"},
    {u"", {}, u""},
    // Widths are capped by the 31-unit number area.
    {u"%30d", {5}, u"000000000000000000000000000005"},
    {u"%31d", {5}, u"0000000000000000000000000000005"},
    {u"%32d", {5}, u"000000000000000000000000000000?"},
    {u"%99999999999999999999d", {5}, u"000000000000000000000000000000?"},
    {u"%99999999999999999999x", {5}, u"000000000000000000000000000000?"},
};

// Two rules are easy to miss in the rows. A width counts digits and not the sign: -42 under %5d
// gives -00042. Hex cuts a value to its low 32 bits only if the upper 32 are all ones and the
// width is at most 8: -4294967296 is FFFFFFFF00000000 and gives 0, while -4294967297 is
// FFFFFFFEFFFFFFFF and keeps its 16 digits.
TEST(VXFormatTest, DirectiveTable) {
  for (const FormatCase& c : kDirectives) {
    SCOPED_TRACE(vxplat::WideToUtf8(c.format));
    EXPECT_EQ(Formatted(c.format, c.args), c.expected);
  }
}

TEST(VXFormatTest, HugeWidthForDoublesAndStrings) {
  const std::u16string doubled = Formatted(u"%99999f", {1.5});
  ASSERT_EQ(doubled.size(), 255u);  // the 256-unit area, cut with '?'
  EXPECT_EQ(doubled.back(), u'?');
  // For strings the width is an upper limit and adds no padding, so even the largest one leaves
  // "abc" as it is.
  EXPECT_EQ(Formatted(u"%2147483647s", {u"abc"}), u"abc");
}

TEST(VXFormatTest, NullFormatAndArguments) {
  VXString s(u"x");
  s.Format(nullptr, 0, nullptr);
  EXPECT_TRUE(s.IsEmpty());
  const VXFormatArg* none[] = {nullptr};
  // Covers both ways an argument can be absent: %d meets a null pointer inside the count and gives
  // 0, and %s lies past the count of 1 and gives (null).
  s.Format(u"%d%s", 1, none);
  EXPECT_EQ(Text(s), u"0(null)");
}

TEST(VXFormatTest, ConvenienceFormsAndAppendFormat) {
  VXString s;
  s.Format(u"%s=%d", u"n", 12);
  EXPECT_EQ(Text(s), u"n=12");
  s.AppendFormat(u", %s", kStringArg);
  EXPECT_EQ(Text(s), u"n=12, vx");
  // The old text has to be read before it is replaced; clearing s first would leave the argument
  // empty.
  s.Format(u"%s", s);  // the string itself as an argument
  EXPECT_EQ(Text(s), u"n=12, vx");
  s.Format(u"%d%d%d%d", 1, 2, 3, 4);
  EXPECT_EQ(Text(s), u"1234");
  VXString empty;
  empty.AppendFormat(u"%d", 5);
  EXPECT_EQ(Text(empty), u"5");
  empty.AppendFormat(u"");
  EXPECT_EQ(Text(empty), u"5");
}

TEST(VXFormatTest, IntegerForms) {
  EXPECT_EQ(Text(VXString::FromInt(std::numeric_limits<std::int32_t>::min())), u"-2147483648");
  EXPECT_EQ(Text(VXString::FromInt(0)), u"0");
  struct Case {
    std::int64_t value;
    // Shorter numbers are filled up with leading zeros: 255 in base 16 is FF, and a minimum of 4
    // makes it 00FF.
    std::int32_t minDigits;
    std::int32_t base;
    const char16_t* expected;
  } cases[] = {
      {255, 4, 16, u"00FF"},
      {-255, 1, 16, u"-FF"},
      {35, 0, 36, u"Z"},
      {5, 3, 2, u"101"},
      {5, 1, 1, u""},  // base out of range: nothing
      {5, 1, 37, u""},
      {std::numeric_limits<std::int64_t>::min(), 1, 10, u"-9223372036854775808"},
      {std::numeric_limits<std::int64_t>::min(), 1, 2,
       u"-10000000000000000000000000000?"},  // at most 31 units, most significant first
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // Starts with text so that the rows with base 1 and 37 show the string being emptied and not
    // left at "old".
    VXString s(u"old");
    s.SetNumber(c.value, c.minDigits, c.base);
    EXPECT_EQ(Text(s), c.expected);
  }
  char16_t buffer[16] = {};
  EXPECT_EQ(VXString::FormatInteger(buffer, 7, 0, 1, 1, 10), 0);  // fewer than 8 units free
  // The third argument is the position to write at. With 16 units and position 9 only 7 are free,
  // so nothing is written and the position comes back unchanged.
  EXPECT_EQ(VXString::FormatInteger(buffer, 16, 9, 1, 1, 10), 9);
  // Twelve digits do not fit in 10 units: 9 are used, the leading eight digits and a '?' that
  // marks the cut.
  EXPECT_EQ(VXString::FormatInteger(buffer, 10, 0, 123456789012LL, 1, 10), 9);
  EXPECT_EQ(std::u16string(buffer, 9), u"12345678?");
  EXPECT_EQ(VXString::FormatInteger(buffer, 16, 0, 0xAB, 1, 16, kVXNumberLowerCase), 2);
  EXPECT_EQ(std::u16string(buffer, 2), u"ab");
  // The minimum of 4 covers the digits alone; AB becomes 00AB, and the 0x prefix brings the end
  // position to 6.
  EXPECT_EQ(VXString::FormatUnsigned(buffer, 16, 0, 0xAB, 4, 16, kVXNumberHexPrefix), 6);
  EXPECT_EQ(std::u16string(buffer, 6), u"0x00AB");
}

struct DoubleCase {
  double value;
  // At -1 the value decides how many decimals appear: 0.125 shows three and 2.0 none.
  std::int32_t decimals;
  // Keeps trailing zeros up to the number of decimals: 9.9999 with two decimals gives 10.00 when
  // set and 10 when not.
  bool fixed;
  // Least number of integer digits, filled with zeros: 3 turns 1.25 at one decimal into 001.3.
  std::int32_t minInteger;
  std::uint32_t flags;
  const char16_t* expected;
};

// The digits come from the stored double, not from the literal. 9007199254740993 is 2^53 + 1,
// which a double cannot hold, so the row expects 9007199254740992. Negative zero prints without a
// sign, and the non-finite values ignore the decimals.
TEST(VXFormatTest, FormatDoubleRounding) {
  const DoubleCase cases[] = {
      {1.005, 2, true, 0, 0, u"1.00"},  // the fraction is 0.00499...
      {2.5, 0, true, 0, 0, u"3"},       // half up, carried into the integer part
      {-1.5, 0, true, 0, 0, u"-2"},
      {2.0, -1, false, 0, 0, u"2"},
      {2.0, 2, true, 0, 0, u"2.00"},
      {2.0, -1, true, 0, 0, u"2"},
      {0.125, -1, false, 0, 0, u"0.125"},
      {0.1, -1, false, 0, 0, u"0.1"},
      {1.0 / 3, -1, false, 0, 0, u"0.3333333333333333"},
      {1.0 / 3, 40, true, 0, 0, u"0.3333333333333333"},  // at most 16 decimals
      {0.5, 3, true, 0, 0, u"0.500"},
      {0.05, 1, true, 0, 0, u"0.1"},
      {123.456, 2, true, 0, 0, u"123.46"},
      {9.9999, 2, true, 0, 0, u"10.00"},
      {9.9999, 2, false, 0, 0, u"10"},
      {1.25, 1, false, 3, 0, u"001.3"},
      {1.5, 1, true, 0, kVXNumberPlus, u"+1.5"},
      {1e-20, -1, false, 0, 0, u"0"},
      {-0.0, -1, false, 0, 0, u"0"},
      {9007199254740993.0, -1, false, 0, 0, u"9007199254740992"},
      {9223372036854775808.0, -1, false, 0, 0, u"9223372036854775808"},
      {1e20, 2, true, 0, 0, u"100000000000000000000.00"},
      {1180591620717411303424.0, -1, false, 0, 0, u"1180591620717411303424"},  // 2^70
      {std::nan(""), 2, true, 0, 0, u"nan"},
      {std::numeric_limits<double>::infinity(), 2, true, 0, 0, u"inf"},
      {-std::numeric_limits<double>::infinity(), 2, true, 0, 0, u"-inf"},
  };
  for (const DoubleCase& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Text(VXString::FromDouble(c.value, c.decimals, c.fixed, c.minInteger, c.flags)), c.expected);
  }
  // The sign and 301 digits need 302 units, so the text is cut to 255 with '?' as the last one;
  // the leading digits survive.
  const std::u16string huge = Text(VXString::FromDouble(-1e300, -1, false, 0));  // 301 digits
  ASSERT_EQ(huge.size(), 255u);
  EXPECT_EQ(huge.substr(0, 3), u"-10");
  EXPECT_EQ(huge.back(), u'?');
}

TEST(VXFormatTest, DecimalSeparatorIsStable) {
  const char16_t separator = VXString::DecimalSeparator();
  // Either separator is accepted because the locale decides it; the next check asks that a second
  // call agrees with the first.
  EXPECT_TRUE(separator == u'.' || separator == u',');
  EXPECT_EQ(VXString::DecimalSeparator(), separator);
}

// Googletest runs suites whose names end in DeathTest before the others. The lambda reports
// through its return value, and it checks fixed decimals, free decimals and the separator itself.
TEST(VXFormatDeathTest, DecimalCommaLocale) {
  vxtest::ExpectInDecimalCommaLocale([] {
    VXString s;
    s.Format(u"%.2f", 2.5);
    const bool comma = Text(s) == u"2,50";
    s.Format(u"%f", 0.125);
    return comma && Text(s) == u"0,125" && VXString::DecimalSeparator() == u',';
  });
}

}  // namespace
