/*
 * Pins how text becomes integers, hex values and doubles, and which characters count as digits.
 * The parsers take the longest usable start of the text and ignore the rest, and text without a
 * number gives 0. Results out of range stop at a limit and do not wrap: signed integers at plus or
 * minus 2147483647, hex at all bits set, doubles at infinity. ParseDouble can also report how many
 * units it used. Inputs of ten thousand digits check that length alone does no harm.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cwctype>
#include <limits>
#include <string>

#include "platform/utf.h"
#include "toolkit/VXString.h"

namespace {

struct IntCase {
  const char16_t* text;
  std::int32_t expected;
};

// The limits are symmetric, so -2147483648 gives -2147483647 although the type could hold it.
TEST(VXNumberTest, ParseIntSaturates) {
  // The rows keep plain pointers into these two strings, so both must outlive the table.
  const std::u16string nines(11, u'9');
  const std::u16string longNumber = u"-" + std::u16string(10000, u'7');
  const IntCase cases[] = {
      {u"  -42abc", -42},
      {u"+17", 17},
      {u"\t\n 5", 5},
      {nines.c_str(), 2147483647},
      {u"2147483647", 2147483647},
      {u"2147483648", 2147483647},
      {u"-2147483647", -2147483647},
      {u"-2147483648", -2147483647},
      {longNumber.c_str(), -2147483647},
      {u"12a", 12},           // a letter is a digit value the base does not allow
      {u"\u0663\u0664", 34},  // Arabic-Indic digits
      {u"\uFF11\uFF12", 12},  // full-width digits
      {u"1\u00B2", 1},        // not in a digit range
      {u"- 5", 0},
      {u"", 0},
      {u"abc", 0},
  };
  for (const IntCase& c : cases) {
    // Limits the label to 20 bytes, because one row has more than ten thousand characters.
    SCOPED_TRACE(vxplat::WideToUtf8(c.text).substr(0, 20));
    EXPECT_EQ(VXString::ParseInt(c.text), c.expected);
  }
  EXPECT_EQ(VXString::ParseInt(nullptr), 0);
}

// The sign is applied after the limit. For -100000000 the 32-bit parser first stops at FFFFFFFF,
// and negating that gives 1; the 64-bit parser holds the value and negates it to FFFFFFFF00000000.
TEST(VXNumberTest, ParseHex) {
  struct Case {
    const char16_t* text;
    std::uint32_t expected32;
    std::uint64_t expected64;
  } cases[] = {
      {u"ff", 0xFF, 0xFF},
      {u"  DeadBeef", 0xDEADBEEF, 0xDEADBEEF},
      {u"FFFFFFFF", 0xFFFFFFFF, 0xFFFFFFFF},
      {u"100000000", 0xFFFFFFFF, 0x100000000},  // 32-bit overflow: all bits
      {u"-100000000", 1, 0xFFFFFFFF00000000},   // overflow after "-": 1
      {u"-1", 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFF},  // negated
      {u"FFFFFFFFFFFFFFFF", 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFF},
      {u"10000000000000000", 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFF},  // 64-bit overflow
      {u"-10000000000000000", 1, 1},
      {u"12g4", 0x12, 0x12},
      {u"0x12", 0, 0},  // no prefix is understood
      {u"", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(vxplat::WideToUtf8(c.text));
    EXPECT_EQ(VXString::ParseHex(c.text), c.expected32);
    EXPECT_EQ(VXString::ParseHex64(c.text), c.expected64);
  }
  const std::u16string longHex(10000, u'f');
  EXPECT_EQ(VXString::ParseHex64(longHex.c_str()), 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(VXString::ParseHex(nullptr), 0u);
  EXPECT_EQ(VXString::ParseHex64(nullptr), 0u);
}

TEST(VXNumberTest, ParseDouble) {
  struct Case {
    const char16_t* text;
    double expected;
    // Counts units from the start of the text, leading blanks and signs included: two blanks, two
    // plus signs and 2.25 make 8. An exponent letter counts even without digits, so "5e" uses 2.
    std::int32_t used;
  } cases[] = {
      {u"1,5e2", 150, 5},  {u"1.5", 1.5, 3},   {u"  ++2.25x", 2.25, 8}, {u"-3.5", -3.5, 4},
      {u"\u00E24", -4, 2},  // the first byte of a UTF-8 minus read as Latin-1
      {u"1.2.3", 1.2, 3},  {u"1.2,3", 1.2, 3}, {u"2e-2", 0.02, 4},      {u"2e 3", 2000, 4},
      {u"2E+1", 20, 4},    {u"5e", 5, 2},      {u"1e1e1", 10, 3},  // an exponent takes no exponent of its own
      {u"0e999", 0, 5},    {u"abc", 0, 0},     {u".5", 0.5, 2},         {u"\u0661.\u0665", 1.5, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(vxplat::WideToUtf8(c.text));
    // No row expects -1, so a call that failed to set the count would show up.
    std::int32_t used = -1;
    EXPECT_DOUBLE_EQ(VXString::ParseDouble(c.text, &used), c.expected);
    EXPECT_EQ(used, c.used);
  }
  EXPECT_EQ(VXString::ParseDouble(u"1e2"), 100.0);  // exactly 100
  EXPECT_EQ(VXString::ParseDouble(nullptr), 0.0);
  std::int32_t used = 7;
  EXPECT_EQ(VXString::ParseDouble(u"", &used), 0.0);
  // The count is written for empty text too; the 7 from before must not survive.
  EXPECT_EQ(used, 0);
}

// Compares with EXPECT_EQ, so a result one step away from the nearest double fails, where
// EXPECT_DOUBLE_EQ would let it pass. The rows include the largest double written out in full, the
// smallest normal and the smallest subnormal value, and 1.7976931348623159e308, which lies far
// enough above the largest double to round to infinity.
TEST(VXNumberTest, ParseDoubleGivesTheNearestDouble) {
  constexpr double kMax = std::numeric_limits<double>::max();
  const std::u16string maxDigits =
      u"17976931348623157081452742373170435679807056752584499659891747680315726078002853876058955863276687817154045895"
      u"35143824642343213268894641827684675467035375169860499105765512820762454900903893289440758685084551339423045832"
      u"36903222948165808559332123348274797826204144723168738177180919299881250404026184124858368";
  struct Case {
    // Owns its text, unlike the other tables, because some rows are built by joining strings.
    std::u16string text;
    double expected;
  } cases[] = {
      {maxDigits, kMax},
      {maxDigits + u".0", kMax},
      {u"-" + maxDigits, -kMax},
      {u"1.7976931348623157e308", kMax},
      {u"1,7976931348623157E+308", kMax},
      {u"0.17976931348623157e309", kMax},
      {u"1.7976931348623159e308", std::numeric_limits<double>::infinity()},
      {u"2.2250738585072014e-308", std::numeric_limits<double>::min()},
      {u"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
      {u"0.1", 0.1},
      {u"0.30000000000000004", 0.1 + 0.2},
      {u"123456789012345678901234567890", 123456789012345678901234567890.0},
      {u"000.000125", 0.000125},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(vxplat::WideToUtf8(c.text.c_str()));
    EXPECT_EQ(VXString::ParseDouble(c.text.c_str()), c.expected);
  }
}

TEST(VXNumberTest, ParseDoubleOfTenThousandDigits) {
  const std::u16string whole = std::u16string(1, u'1') + std::u16string(9999, u'0');
  std::int32_t used = 0;
  EXPECT_EQ(VXString::ParseDouble(whole.c_str(), &used), std::numeric_limits<double>::infinity());
  // All 10000 digits are used although the value is already infinite long before the last one.
  EXPECT_EQ(used, 10000);
  const std::u16string big = u"1" + std::u16string(300, u'0');
  EXPECT_DOUBLE_EQ(VXString::ParseDouble(big.c_str()), 1e300);
  const std::u16string fraction = u"0." + std::u16string(10000, u'3');
  EXPECT_NEAR(VXString::ParseDouble(fraction.c_str(), &used), 1.0 / 3, 1e-15);
  // Two units for "0." and 10000 digits.
  EXPECT_EQ(used, 10002);
  const std::u16string tiny = whole + u"e-99999";
  // The digits alone exceed the range of a double and the exponent alone falls below it.
  // Multiplying infinity by zero would give NaN, and this check rules that out.
  EXPECT_FALSE(std::isnan(VXString::ParseDouble(tiny.c_str())));
  // The exponent is itself too long for any integer type, so it has to be limited while it is
  // read.
  const std::u16string hugeExponent = u"1e" + std::u16string(10000, u'9');
  EXPECT_EQ(VXString::ParseDouble(hugeExponent.c_str()), std::numeric_limits<double>::infinity());
}

TEST(VXNumberTest, DigitsAndDigitValues) {
  // Each entry is the first of ten consecutive digits. The loop checks both ends of the run and
  // the neighbours on either side, which must give -1.
  const char16_t zeros[] = {0x0030, 0x0660, 0x06F0, 0x0966, 0x09E6, 0x0A66, 0x0AE6, 0x0B66, 0x0C66,
                            0x0CE6, 0x0D66, 0x0E50, 0x0ED0, 0x0F20, 0x1040, 0x17E0, 0x1810, 0xFF10};
  for (char16_t zero : zeros) {
    SCOPED_TRACE(static_cast<int>(zero));
    EXPECT_EQ(VXString::DigitValue(zero), 0);
    EXPECT_EQ(VXString::DigitValue(static_cast<char16_t>(zero + 9)), 9);
    EXPECT_EQ(VXString::DigitValue(static_cast<char16_t>(zero + 10)), -1);
    EXPECT_EQ(VXString::DigitValue(static_cast<char16_t>(zero - 1)), -1);
  }
  // Letters have no value here even though the hex parser accepts them.
  EXPECT_EQ(VXString::DigitValue(u'a'), -1);
  EXPECT_TRUE(VXString::IsDigit(u'0'));
  EXPECT_TRUE(VXString::IsDigit(u'9'));
  EXPECT_FALSE(VXString::IsDigit(u'a'));
  EXPECT_FALSE(VXString::IsDigit(u'/'));
  // Superscript two: a digit only where the runtime says so (msvcrt yes, glibc no), while
  // its digit value is never one.
  EXPECT_EQ(VXString::IsDigit(0x00B2), std::iswdigit(0xB2) != 0);
  EXPECT_EQ(VXString::DigitValue(0x00B2), -1);
}

}  // namespace
