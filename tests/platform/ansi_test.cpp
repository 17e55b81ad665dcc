// The POSIX backend's ANSI code page is Windows-1252; Windows uses the process code page
// (1252 under Wine by default), so these hold in both builds.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/utf.h"

namespace {

TEST(AnsiCodePage, EveryByteRoundTrips) {
  // Stops the test under any other code page, where one byte need not be one character.
  ASSERT_EQ(vxplat::AnsiCodePage(), 1252u);
  for (int b = 1; b < 256; ++b) {
    const char in = static_cast<char>(b);
    char16_t unit = 0;
    ASSERT_EQ(vxplat::AnsiToUtf16(&in, 1, &unit, 1), 1u);
    char back = 0;
    ASSERT_EQ(vxplat::Utf16ToAnsi(&unit, 1, &back, 1), 1u);
    // The cast matters where char is signed: 0xE9 would otherwise compare as -23.
    EXPECT_EQ(static_cast<unsigned char>(back), b) << "byte " << b;
  }
}

// Covers ASCII, the 0x80..0x9F block, where Windows-1252 departs from Latin-1, and the upper range
// where byte and unit are equal. 0x81 and 0x9D have no printable character and map to the control
// of the same value.
TEST(AnsiCodePage, KnownMappings) {
  struct Case {
    unsigned char byte;
    char16_t unit;
  } cases[] = {{0x41, u'A'},   {0x80, 0x20AC}, {0x8A, 0x0160}, {0x92, 0x2019}, {0x9F, 0x0178},
               {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0xFF, 0x00FF}, {0x81, 0x0081}, {0x9D, 0x009D}};
  for (const auto& c : cases) {
    const char in = static_cast<char>(c.byte);
    char16_t unit = 0;
    vxplat::AnsiToUtf16(&in, 1, &unit, 1);
    EXPECT_EQ(unit, c.unit) << "byte " << int(c.byte);
  }
}

TEST(AnsiCodePage, UnitsWithoutAByteBecomeQuestionMarks) {
  // 0xD800 is followed by z, so it forms no pair and gives one question mark of its own.
  const char16_t text[] = {u'a', 0x0100, 0x4E2D, 0xD800, u'z'};
  char out[5] = {};
  ASSERT_EQ(vxplat::Utf16ToAnsi(text, 5, out, 5), 5u);
  EXPECT_EQ(std::string(out, 5), "a???z");
}

TEST(AnsiCodePage, OutputIsCutAtCapacity) {
  const char16_t text[] = u"abcdef";
  // The fourth element is a marker that shows a write past the capacity of 3.
  char out[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(vxplat::Utf16ToAnsi(text, 6, out, 3), 3u);
  EXPECT_EQ(out[3], '#');
  EXPECT_EQ(vxplat::Utf16ToAnsi(text, 6, nullptr, 0), 6u);  // capacity 0 asks for the size
}

TEST(Utf8Names, RoundTripIncludingPairsAndLoneSurrogates) {
  // The last character lies above U+FFFF, so it is a surrogate pair in UTF-16 and four bytes in
  // UTF-8.
  const std::u16string text = u"A\u00e9\u20ac\U0001F3B5";
  EXPECT_EQ(vxplat::WideToUtf8(text.c_str()), "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5");
  EXPECT_EQ(vxplat::Utf8ToWide(vxplat::WideToUtf8(text.c_str())), text);
  const char16_t lone[] = {u'x', 0xDC00, u'y', 0};
  // A lone surrogate turns into U+FFFD, so such a name does not survive a round trip.
  EXPECT_EQ(vxplat::WideToUtf8(lone), "x\xEF\xBF\xBDy");
  EXPECT_EQ(vxplat::Utf8ToWide("a\xC3"), u"a\uFFFD");                      // truncated sequence
  EXPECT_EQ(vxplat::Utf8ToWide("\xED\xA0\x80z"), u"\uFFFD\uFFFD\uFFFDz");  // encoded surrogate
}

}  // namespace
