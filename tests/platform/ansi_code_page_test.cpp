// The system ANSI code page through the platform layer. Both backends must agree on
// Windows-1252, the table POSIX uses and Windows' (and Wine's) usual Western code page.
#include <gtest/gtest.h>

#include <string>

#include "platform/cp1252.h"
#include "platform/platform.h"

namespace {

class AnsiCodePage1252 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (vxplat::AnsiCodePage() != 1252)
      GTEST_SKIP() << "the system ANSI code page is " << vxplat::AnsiCodePage() << ", not 1252";
  }
};

TEST_F(AnsiCodePage1252, EveryByteRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::u16string units(256, u'\0');
  ASSERT_EQ(vxplat::AnsiToUtf16(all.data(), all.size(), units.data(), units.size()), 256u);
  for (int b = 0; b < 256; ++b)
    EXPECT_EQ(static_cast<unsigned>(units[b]),
              static_cast<unsigned>(vxplat::cp1252::ByteToUnit(static_cast<unsigned char>(b))))
        << "byte " << b;

  std::string back(256, '\0');
  ASSERT_EQ(vxplat::Utf16ToAnsi(units.data(), units.size(), back.data(), back.size()), 256u);
  EXPECT_EQ(back, all);
}

TEST_F(AnsiCodePage1252, UnitsWithoutAByteBecomeQuestionMarks) {
  struct Case {
    char16_t unit;
    const char* what;
  } cases[] = {
      {u'\u0080', "C1 control whose byte holds the euro sign"},
      {u'\u0100', "Latin Extended-A"},
      {u'\u0416', "Cyrillic"},
      {u'\u20AD', "a currency sign next to the euro"},
      {u'\u4E2D', "CJK"},
      {u'\uFF0F', "full-width solidus: no best-fit '/' that would change a path"},
      {u'\uFF21', "full-width A: no best-fit 'A'"},
      {static_cast<char16_t>(0xD800), "lone surrogate"},
      {u'\uFFFD', "replacement character"},
  };
  for (const auto& c : cases) {
    const char16_t text[3] = {u'a', c.unit, u'b'};
    char out[8] = {};
    EXPECT_EQ(vxplat::Utf16ToAnsi(text, 3, out, sizeof out), 3u) << c.what;
    EXPECT_STREQ(out, "a?b") << c.what;
  }
}

TEST(AnsiConversion, CapacityLimitsAndMeasures) {
  const char bytes[] = "abc\xE9xyz";  // 7 bytes, U+00E9 in the middle
  const char16_t units[] = u"abc\u00E9xyz";

  // Capacity 0 measures; a smaller capacity gives the part that fits.
  EXPECT_EQ(vxplat::AnsiToUtf16(bytes, 7, nullptr, 0), 7u);
  char16_t wide[8] = {};
  EXPECT_EQ(vxplat::AnsiToUtf16(bytes, 7, wide, 4), 4u);
  EXPECT_EQ(std::u16string(wide), std::u16string(units, 4));
  EXPECT_EQ(wide[4], u'\0') << "nothing is written past the capacity";

  EXPECT_EQ(vxplat::Utf16ToAnsi(units, 7, nullptr, 0), 7u);
  char narrow[8] = {};
  EXPECT_EQ(vxplat::Utf16ToAnsi(units, 7, narrow, 5), 5u);
  EXPECT_EQ(std::string(narrow), std::string(bytes, 5));
  EXPECT_EQ(narrow[5], '\0') << "nothing is written past the capacity";

  // Nothing to convert gives nothing, whatever the room.
  EXPECT_EQ(vxplat::AnsiToUtf16(bytes, 0, wide, 8), 0u);
  EXPECT_EQ(vxplat::Utf16ToAnsi(units, 0, narrow, 8), 0u);
}

// A double-byte code page: Windows builds run these with the Japanese code page (932),
// where one character can take two bytes.
class AnsiCodePage932 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (vxplat::AnsiCodePage() != 932)
      GTEST_SKIP() << "the system ANSI code page is " << vxplat::AnsiCodePage() << ", not 932";
  }
};

TEST_F(AnsiCodePage932, DoubleByteCharacters) {
  const char bytes[] = "a\x82\xA0\x82\xA2z";  // a, HIRAGANA A, HIRAGANA I, z
  const std::u16string units = u"a\u3042\u3044z";
  EXPECT_EQ(vxplat::AnsiToUtf16(bytes, 6, nullptr, 0), 4u);
  std::u16string wide(4, u'\0');
  ASSERT_EQ(vxplat::AnsiToUtf16(bytes, 6, wide.data(), 4), 4u);
  EXPECT_EQ(wide, units);

  EXPECT_EQ(vxplat::Utf16ToAnsi(units.data(), 4, nullptr, 0), 6u);
  char narrow[8] = {};
  ASSERT_EQ(vxplat::Utf16ToAnsi(units.data(), 4, narrow, sizeof narrow), 6u);
  EXPECT_EQ(std::string(narrow), std::string(bytes));
}

TEST_F(AnsiCodePage932, ShortBufferTakesWholeCharactersOnly) {
  const std::u16string units = u"a\u3042\u3044z";
  struct Case {
    std::size_t capacity;
    const char* expected;
  } cases[] = {{1, "a"}, {2, "a"}, {3, "a\x82\xA0"}, {4, "a\x82\xA0"}, {5, "a\x82\xA0\x82\xA2"}};
  for (const auto& c : cases) {
    char out[8] = {};
    const std::size_t n = vxplat::Utf16ToAnsi(units.data(), units.size(), out, c.capacity);
    EXPECT_EQ(std::string(out, n), std::string(c.expected)) << "capacity " << c.capacity;
    for (std::size_t i = c.capacity; i < sizeof out; ++i) EXPECT_EQ(out[i], '\0') << "capacity " << c.capacity;
  }

  const char bytes[] = "\x82\xA0\x82\xA2";
  char16_t wide[3] = {};
  EXPECT_EQ(vxplat::AnsiToUtf16(bytes, 4, wide, 1), 1u);
  EXPECT_EQ(wide[0], u'\u3042');
  EXPECT_EQ(wide[1], u'\0');
}

TEST_F(AnsiCodePage932, NoBestFitLookAlikes) {
  // The code page has no e-acute nor a-macron; best fit would give 'e' and 'a'.
  const char16_t text[] = u"\u00E9\u0101";
  char out[4] = {};
  EXPECT_EQ(vxplat::Utf16ToAnsi(text, 2, out, sizeof out), 2u);
  EXPECT_STREQ(out, "??");
}

}  // namespace
