/*
 * Checks the conversions between UTF-16, UTF-8 and the ANSI code page in codec/TextConversion.h.
 * Valid text is encoded and decoded back in one parameterised test, while separate tests feed the
 * decoder damaged bytes, an explicit length and null. Results come back as owning pointers to
 * zero-terminated text, which the tests copy into strings to compare.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "codec/TextConversion.h"

namespace {

using Utf8 = std::basic_string<unsigned char>;

// Copies up to the first zero byte, so a case cannot hold a zero inside its text.
Utf8 U8(const char* s) { return Utf8(reinterpret_cast<const unsigned char*>(s)); }

struct UnitCase {
  const char* name;
  std::u16string units;
  Utf8 utf8;
};

class CodecUtf8 : public ::testing::TestWithParam<UnitCase> {};

// The decoder is fed the encoder's own output, so a wrong encoding can fail both checks; the first
// one tells which side is at fault.
TEST_P(CodecUtf8, EncodesUnitByUnitAndDecodesBack) {
  const auto& c = GetParam();
  auto encoded = APE::ConvertUTF16ToUTF8(c.units.c_str());
  EXPECT_EQ(Utf8(encoded.get()), c.utf8);
  auto decoded = APE::ConvertUTF8ToUTF16(encoded.get());
  EXPECT_EQ(std::u16string(decoded.get()), c.units);
}

// For the pair D83C DFB5 the code point is 0x10000 + (0x3C << 10) + 0x3B5 = 0x1F3B5, hence four
// bytes. DC00 before D800 is no pair, so each becomes three bytes of its own.
INSTANTIATE_TEST_SUITE_P(
    Units, CodecUtf8,
    ::testing::Values(UnitCase{"ascii", u"Track 01", U8("Track 01")}, UnitCase{"e_acute", u"\u00e9", U8("\xC3\xA9")},
                      UnitCase{"euro", u"\u20ac", U8("\xE2\x82\xAC")},
                      UnitCase{"lone_surrogate", std::u16string(1, char16_t(0xD83C)), U8("\xED\xA0\xBC")},
                      // A pair is one 4-byte form; a lone surrogate keeps its 3-byte form.
                      UnitCase{"pair", u"\U0001F3B5", U8("\xF0\x9F\x8E\xB5")},
                      UnitCase{"top_pair", u"\U0010FFFF", U8("\xF4\x8F\xBF\xBF")},
                      UnitCase{"low_then_high", std::u16string{char16_t(0xDC00), char16_t(0xD800)},
                               U8("\xED\xB0\x80\xED\xA0\x80")},
                      UnitCase{"top", std::u16string(1, char16_t(0xFFFF)), U8("\xEF\xBF\xBF")}),
    [](const auto& info) { return std::string(info.param.name); });

// A lead byte that starts no valid form becomes one unit of the same value, and decoding resumes
// at the very next byte: C3 41 gives 00C3 and then "A". A form cut off by the end of the text is
// dropped instead, so "ab" followed by E2 82 gives "ab".
TEST(CodecUtf8Decode, InvalidBytesReadAsLatin1) {
  struct Case {
    const char* name;
    Utf8 in;
    std::u16string out;
  } cases[] = {
      {"continuation_as_lead", U8("\x83\xA9"), u"\u0083\u00a9"},
      {"missing_continuation", U8("\xC3\x41"), u"\u00c3A"},
      {"four_byte_pair", U8("\xF0\x9F\x8E\xB5"), u"\U0001F3B5"},
      {"four_byte_then_more", U8("\xF0\x9F\x8E\xB5\x41"), u"\U0001F3B5A"},
      // Surrogates coded one by one, as older writers of tags did, still read back.
      {"three_byte_surrogates", U8("\xED\xA0\xBC\xED\xBE\xB5"), u"\U0001F3B5"},
      // Overlong forms never give a zero (or any other unit) inside the text.
      {"overlong_zero",
       U8("a\xC0\x80"
          "b"),
       u"a\u00c0\u0080b"},
      {"overlong_slash", U8("\xC1\xAF"), u"\u00c1\u00af"},
      {"overlong_three_byte", U8("\xE0\x80\x80"), u"\u00e0\u0080\u0080"},
      {"overlong_four_byte", U8("\xF0\x8F\xBF\xBF"), u"\u00f0\u008f\u00bf\u00bf"},
      {"beyond_10FFFF", U8("\xF4\x90\x80\x80"), u"\u00f4\u0090\u0080\u0080"},
      {"lead_F5", U8("\xF5\x80"), u"\u00f5\u0080"},
      {"truncated_two_byte", U8("ab\xC3"), u"ab"},
      {"truncated_three_byte", U8("ab\xE2\x82"), u"ab"},
      {"truncated_four_byte", U8("ab\xF0\x9F\x8E"), u"ab"},
      {"empty", U8(""), u""},
  };
  for (const auto& c : cases) {
    auto out = APE::ConvertUTF8ToUTF16(c.in.c_str());
    EXPECT_EQ(std::u16string(out.get()), c.out) << c.name;
  }
  // Null input still yields a buffer holding a terminator, so the result can be indexed.
  EXPECT_EQ(APE::ConvertUTF8ToUTF16(nullptr)[0], 0);
}

TEST(CodecUtf8Decode, ExplicitLengthStopsAtTheEnd) {
  // The array has no terminating zero, so the length alone must stop the reading.
  const unsigned char bytes[] = {'a', 0xC3, 0xA9, 'b', 'c'};
  EXPECT_EQ(std::u16string(APE::ConvertUTF8ToUTF16(bytes, 3).get()), u"a\u00e9");
  EXPECT_EQ(std::u16string(APE::ConvertUTF8ToUTF16(bytes, 2).get()), u"a");  // form cut by the length
}

TEST(CodecAnsi, ConversionsThroughTheCodePage) {
  auto ansi = APE::ConvertUTF16ToANSI(u"caf\u00e9 \u20ac \u4e2d");
  // Byte 0x80 stands for the euro sign here, as in Windows-1252; a character the code page lacks
  // turns into a question mark.
  EXPECT_STREQ(ansi.get(), "caf\xE9 \x80 ?");
  auto wide = APE::ConvertANSIToUTF16("caf\xE9 \x80");
  EXPECT_EQ(std::u16string(wide.get()), u"caf\u00e9 \u20ac");
  auto utf8 = APE::ConvertANSIToUTF8("\xE9\x80");
  EXPECT_EQ(Utf8(utf8.get()), U8("\xC3\xA9\xE2\x82\xAC"));
  // The temporary result lives until the end of the full expression, long enough for the
  // comparison.
  EXPECT_STREQ(APE::ConvertUTF16ToANSI(nullptr).get(), "");
  EXPECT_EQ(APE::ConvertANSIToUTF16(nullptr)[0], 0);
}

}  // namespace
