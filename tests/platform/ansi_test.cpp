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
  const std::u16string text = u"A\u00e9\u20ac\U0001F3B5";
  EXPECT_EQ(vxplat::WideToUtf8(text.c_str()), "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5");
  EXPECT_EQ(vxplat::Utf8ToWide(vxplat::WideToUtf8(text.c_str())), text);
  // A lone surrogate outside the range that carries bytes has no byte string of its own.
  const char16_t lone[] = {u'x', 0xDC00, u'y', 0xD800, 0};
  EXPECT_EQ(vxplat::WideToUtf8(lone), "x\xEF\xBF\xBDy\xEF\xBF\xBD");
}

// Bytes that are not UTF-8 travel as U+DC80 + (byte - 0x80) and come back as they were.
TEST(Utf8Names, BytesThatAreNotUtf8BecomeLoneSurrogates) {
  const struct {
    const char* bytes;
    std::u16string wide;
  } cases[] = {
      {"caf\xE9.ape", u"caf\xDCE9.ape"},                                // Latin-1
      {"\x83\x65\x83\x58\x83\x67", u"\xDC83\x65\xDC83\x58\xDC83\x67"},  // Shift-JIS
      {"a\xC3", u"a\xDCC3"},                                            // cut off by the end
      {"\xC3\xC3\xA9", u"\xDCC3\u00e9"},                                // a lead byte before a whole sequence
      {"\xED\xA0\x80z", u"\xDCED\xDCA0\xDC80z"},                        // an encoded surrogate
      {"\xED\xB2\x80", u"\xDCED\xDCB2\xDC80"},                          // one that would spell U+DC80
      {"\xC0\xAF", u"\xDCC0\xDCAF"},                                    // overlong
      {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},                // beyond U+10FFFF
      {"\xF8\x88\x80\x80\x80", u"\xDCF8\xDC88\xDC80\xDC80\xDC80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(vxplat::Utf8ToWide(c.bytes), c.wide);
    EXPECT_EQ(vxplat::WideToUtf8(c.wide.c_str()), c.bytes);
    EXPECT_FALSE(vxplat::IsValidUtf8(c.bytes));
  }
}

TEST(Utf8Names, EveryByteAndEveryPairOfBytesRoundTrips) {
  for (int first = 1; first < 256; ++first) {
    const std::string one(1, static_cast<char>(first));
    const std::u16string wide = vxplat::Utf8ToWide(one);
    ASSERT_EQ(wide.size(), 1u) << first;
    EXPECT_EQ(wide[0], first < 0x80 ? char16_t(first) : char16_t(0xDC00 + first)) << first;
    EXPECT_EQ(vxplat::WideToUtf8(wide.c_str()), one) << first;
    for (int second = 1; second < 256; ++second) {
      const std::string two = one + static_cast<char>(second) + "x";
      ASSERT_EQ(vxplat::WideToUtf8(vxplat::Utf8ToWide(two).c_str()), two) << first << " " << second;
    }
  }
  // Three-byte leads with every pair of continuation bytes, and four-byte leads with every
  // second byte.
  for (int lead : {0xE0, 0xE1, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5})
    for (int b = 0x70; b < 0xD0; ++b)
      for (int c = 0x70; c < 0xD0; ++c) {
        const std::string text{static_cast<char>(lead), static_cast<char>(b), static_cast<char>(c), '\x80'};
        ASSERT_EQ(vxplat::WideToUtf8(vxplat::Utf8ToWide(text).c_str()), text) << lead << " " << b << " " << c;
      }
}

TEST(Utf8Names, SequenceLengths) {
  const struct {
    const char* bytes;
    std::size_t available;
    std::size_t length;
  } cases[] = {{"a", 1, 1},
               {"\xC3\xA9", 2, 2},
               {"\xC3\xA9", 1, 0},
               {"\xC1\xBF", 2, 0},
               {"\xE2\x82\xAC", 3, 3},
               {"\xE0\x9F\xBF", 3, 0},
               {"\xED\x9F\xBF", 3, 3},
               {"\xED\xA0\x80", 3, 0},
               {"\xF0\x9F\x8E\xB5", 4, 4},
               {"\xF4\x8F\xBF\xBF", 4, 4},
               {"\xF4\x90\x80\x80", 4, 0},
               {"\xF5\x80\x80\x80", 4, 0},
               {"\xFF\x80\x80", 3, 0},
               {"\x80", 1, 0},
               {"", 0, 0}};
  for (const auto& c : cases) EXPECT_EQ(vxplat::Utf8SequenceLength(c.bytes, c.available), c.length) << c.bytes;
}

}  // namespace
