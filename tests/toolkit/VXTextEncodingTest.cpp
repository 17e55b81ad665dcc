/*
 * Checks how VXString turns 16-bit text into other forms and back: code page bytes, UTF-8, URL and
 * XML escapes, and tokens that state their own length. Tables of input and expected text drive the
 * larger tests. Strings start non-empty where a setter must replace old text, and a copy is kept
 * where an edit must not reach shared text. The token tests depend on the order of calls, since
 * one position variable is carried from read to read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/utf.h"
#include "tests/toolkit/StringTestSupport.h"
#include "toolkit/VXString.h"

namespace {

using vxtest::Capacity;
using vxtest::Text;

TEST(VXTextEncodingTest, AnsiRoundTripThroughTheCodePage) {
  VXString s(u"old");
  s.SetFromANSI("caf\xE9 \x80 \x81");  // Windows-1252: e acute, euro sign, an unassigned byte
  EXPECT_EQ(Text(s), u"caf\u00E9 \u20AC \u0081");
  auto bytes = VXString::ToANSI(s.c_str());
  ASSERT_NE(bytes, nullptr);
  EXPECT_STREQ(bytes.get(), "caf\xE9 \x80 \x81");
  auto unmapped = VXString::ToANSI(u"\u4E2D!");
  ASSERT_NE(unmapped, nullptr);
  EXPECT_STREQ(unmapped.get(), "?!");
  // Empty and null input differ: an empty text gives a buffer that holds just the closing zero,
  // while null gives no buffer.
  auto empty = VXString::ToANSI(u"");
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty.get(), "");
  EXPECT_EQ(VXString::ToANSI(nullptr), nullptr);
  s.SetFromANSI("");
  EXPECT_TRUE(s.IsEmpty());
  s.SetFromANSI(nullptr);
  EXPECT_TRUE(s.IsEmpty());
}

TEST(VXTextEncodingTest, Factories) {
  // The same two bytes go through both factories: 0x80 becomes U+0080 as Latin-1 but U+20AC
  // through the code page, while 0xE9 is U+00E9 either way.
  EXPECT_EQ(Text(VXString::FromLatin1("\x80\xE9")), u"\u0080\u00E9");  // no code page
  EXPECT_EQ(Text(VXString::FromANSI("\x80\xE9")), u"\u20AC\u00E9");
  EXPECT_EQ(Text(VXString::FromUTF8("\xC3\xA9")), u"\u00E9");
  EXPECT_TRUE(VXString::FromLatin1(nullptr).IsEmpty());
}

// An invalid sequence doesn't stop the decoding: its lead byte becomes one unit and reading goes
// on at the next byte. With C3 28 the lead gives U+00C3, and 28 is then read afresh as '('. F4 90
// 80 80 takes that step four times and gives four units.
TEST(VXTextEncodingTest, SetFromUTF8) {
  struct Case {
    const char* bytes;
    std::u16string expected;
  } cases[] = {
      {"plain", u"plain"},
      {"\xC3\x28", u"\u00C3("},  // a broken sequence: the lead byte as Latin-1
      {"a\xC3\xA9", u"a\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xE2\x82", u"\u00E2\u0082"},        // cut short at the end
      {"\xED\xA0\x80", u"\xD800"},          // a surrogate half, as it was coded
      {"\xF0\x9F\x98\x80", u"\U0001F600"},  // outside the 16-bit plane: a surrogate pair
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"\xED\xA0\xBD\xED\xB8\x80", u"\U0001F600"},  // a pair coded half by half
      {"\x80\xBF", u"\u0080\u00BF"},                // lone continuation bytes
      // Overlong forms, C0/C1 leads and forms beyond U+10FFFF are invalid: Latin-1.
      {"a\xC0\x80z", u"a\u00C0\u0080z"},
      {"\xC1\xBF", u"\u00C1\u00BF"},
      {"\xE0\x9F\xBF", u"\u00E0\u009F\u00BF"},
      {"\xF0\x8F\xBF\xBF", u"\u00F0\u008F\u00BF\u00BF"},
      {"\xF4\x90\x80\x80", u"\u00F4\u0090\u0080\u0080"},
      {"\xF8\x88\x80\x80\x80", u"\u00F8\u0088\u0080\u0080\u0080"},
      {"\xF0\x9F\x98", u"\u00F0\u009F\u0098"},  // cut short at the end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    VXString s(u"previous");
    s.SetFromUTF8(c.bytes);
    EXPECT_EQ(Text(s), c.expected);
  }
  VXString s(u"x");
  s.SetFromUTF8(nullptr);
  EXPECT_TRUE(s.IsEmpty());
}

TEST(VXTextEncodingTest, SetFromUTF8GrowsItsBlock) {
  vxtest::ForeignManager m;
  for (std::size_t n : {1u, 31u, 32u, 259u, 260u, 261u, 1000u, 5000u}) {
    SCOPED_TRACE(n);
    std::string bytes;
    std::u16string expected;
    for (std::size_t i = 0; i < n; ++i) {
      // Two bytes for every third unit keep the byte and unit counts apart: n = 260 has 87
      // accented letters, so 347 bytes decode to 260 units.
      if (i % 3 == 0) {
        bytes += "\xC3\xA9";
        expected += u'\u00E9';
      } else {
        bytes += static_cast<char>('a' + i % 26);
        expected += static_cast<char16_t>(u'a' + i % 26);
      }
    }
    VXString s = VXString::WithManager(m.get(), u"z");
    s.SetFromUTF8(bytes.c_str());
    EXPECT_EQ(Text(s), expected);
    EXPECT_GT(Capacity(s), s.GetLength());
  }
}

TEST(VXTextEncodingTest, ToUTF8) {
  auto bytes = VXString::ToUTF8(u"a\u00E9\u20AC\xD83D\xDE00");
  ASSERT_NE(bytes, nullptr);
  EXPECT_STREQ(bytes.get(), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");  // a pair is one sequence
  // Halves without their partner are coded one by one.
  EXPECT_STREQ(VXString::ToUTF8(u"\xDE00\xD83D").get(), "\xED\xB8\x80\xED\xA0\xBD");
  EXPECT_STREQ(VXString::ToUTF8(u"\xD83Dx").get(), "\xED\xA0\xBDx");
  EXPECT_STREQ(VXString::ToUTF8(u"\xD83D\xDE00", 1).get(), "\xED\xA0\xBD") << "the count cuts the pair";
  auto part = VXString::ToUTF8(u"abc", 2);
  EXPECT_STREQ(part.get(), "ab");
  EXPECT_EQ(VXString::ToUTF8(nullptr), nullptr);
  // What ToUTF8 writes, SetFromUTF8 reads back, unit by unit.
  const char16_t all[] = {0x41, 0x7F, 0x80, 0x7FF, 0x800, 0xD800, 0xDFFF, 0xFFFF, 0};
  VXString back;
  // No count is passed, so the 0 at the end of the array stops the reading. D800 before DFFF forms
  // a pair here: it travels as the four bytes of U+103FF and comes back as the same two units.
  back.SetFromUTF8(VXString::ToUTF8(all).get());
  EXPECT_EQ(Text(back), std::u16string(all));
}

TEST(VXTextEncodingTest, RedecodeUTF8) {
  VXString s;
  s.SetFromANSI("");
  s = u"caf\u00C3\u00A9";  // UTF-8 read as single bytes
  s.RedecodeUTF8();
  EXPECT_EQ(Text(s), u"caf\u00E9");
  // Units above 0xFF are text already and stay as they are.
  s = u"\u20AC\u00C3\u00A9\u0100\u00F0\u009F\u0098\u0080";
  // U+0100 is the lowest unit outside the byte range and separates two runs: C3 A9 before it
  // becomes U+00E9, and F0 9F 98 80 after it becomes a surrogate pair.
  s.RedecodeUTF8();
  EXPECT_EQ(Text(s), u"\u20AC\u00E9\u0100\U0001F600");
}

// Decoding looks again at its own output. In "%%341" the first '%' starts no escape, "%34" gives
// '4', and the '%', '4' and '1' now in a row give 'A'. Decoded bytes are joined where they form
// valid UTF-8, and '+' stays a plus.
TEST(VXTextEncodingTest, URLDecode) {
  struct Case {
    const char16_t* text;
    const char16_t* expected;
  } cases[] = {
      {u"%2541", u"A"},  // a decoded '%' starts the next escape
      {u"a%C3%A9", u"a\u00E9"},
      {u"a+b%20c", u"a+b c"},
      {u"%41%42", u"AB"},
      {u"%4", u"%4"},
      {u"%zz%", u"%zz%"},
      {u"%%341", u"A"},
      {u"100%", u"100%"},
      {u"%e9", u"\u00E9"},                 // not UTF-8: the byte as Latin-1
      {u"\u0100%C3%A9", u"\u0100\u00E9"},  // units above 0xFF are kept
      {u"\u20AC %E2%82%AC", u"\u20AC \u20AC"},
      {u"%F0%9F%98%80", u"\U0001F600"},
      {u"%C0%80", u"\u00C0\u0080"},  // an overlong zero is no zero
      {u"no escapes", u"no escapes"},
      {u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(vxplat::WideToUtf8(c.text));
    VXString s(c.text);
    // Copies can share one block, as the EscapeXML test shows by comparing pointers, so decoding s
    // must not reach this copy.
    const VXString shared(s);
    s.URLDecode();
    EXPECT_EQ(Text(s), c.expected);
    EXPECT_EQ(Text(shared), c.text);
  }
}

// '<' and '&' are escaped even with flags 0. 0x04 adds the apostrophe, 0x08 the double quote, and
// 0x10 writes a control character as a reference. With 0x20 on top of 0x10, 0x1B turns into '?',
// yet 0x01 keeps its reference.
TEST(VXTextEncodingTest, EscapeXML) {
  // The literal is split because a hex escape takes in the hex digits that follow: "\x1Bb" would
  // be the single unit 0x1BB.
  const std::u16string control(
      u"a\x1B"
      u"b");
  const std::u16string one(u"\x01");
  const std::u16string kept(u"\t\n\r");
  struct Case {
    std::u16string text;
    std::uint32_t flags;
    const char16_t* expected;
  } cases[] = {
      {u"a<b & \"c\"", 0, u"a&lt;b &amp; \"c\""},
      {u"a<b & \"c\"", 0x08, u"a&lt;b &amp; &quot;c&quot;"},
      {u"it's", 0, u"it's"},
      {u"it's", 0x04, u"it&apos;s"},
      {u"'\"", 0x0C, u"&apos;&quot;"},
      {u"x>y", 0x3E, u"x&gt;y"},
      {control, 0,
       u"a\x1B"
       u"b"},
      {control, 0x10, u"a&#x1b;b"},
      {control, 0x30, u"a?b"},
      {control, 0x20,
       u"a\x1B"
       u"b"},  // 0x20 alone does nothing
      {one, 0x10, u"&#x1;"},
      {one, 0x30, u"&#x1;"},
      {kept, 0x30, u"\t\n\r"},
      {u"\u00E9\u4E2D", 0x3E, u"\u00E9\u4E2D"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(vxplat::WideToUtf8(c.text.c_str()) + " flags " + std::to_string(c.flags));
    VXString s(c.text.c_str());
    s.EscapeXML(c.flags);
    EXPECT_EQ(Text(s), c.expected);
  }
  VXString clean(u"nothing to do");
  const VXString shared(clean);
  clean.EscapeXML(0x3E);
  EXPECT_EQ(clean.c_str(), shared.c_str());  // untouched
}

TEST(VXTextEncodingTest, TokenRoundTrip) {
  VXString s;
  s.AppendToken(u"abc");
  EXPECT_EQ(Text(s), u"(3:abc)");
  EXPECT_GE(Capacity(s), 1025);  // room reserved in steps of 1024
  s.AppendToken(u"");
  EXPECT_EQ(Text(s), u"(3:abc)(0:)");
  const std::u16string tricky = u"(2:)):\u00E9";
  // These seven units look like a token themselves, so the reader has to go by the stated length
  // and not by the first ')'.
  s.AppendToken(tricky.c_str());
  // The source pointer lies in the block being appended to, which may move as it grows.
  s.AppendToken(s.c_str(), 3);  // from its own text
  std::int32_t position = 0;
  VXString token;
  EXPECT_TRUE(VXString::ReadToken(s, position, token));
  EXPECT_EQ(Text(token), u"abc");
  EXPECT_EQ(position, 7);
  EXPECT_TRUE(VXString::ReadToken(s, position, token));
  EXPECT_EQ(Text(token), u"");
  EXPECT_EQ(position, 11);
  EXPECT_TRUE(VXString::ReadToken(s, position, token));
  EXPECT_EQ(Text(token), tricky);
  EXPECT_TRUE(VXString::ReadToken(s, position, token));
  EXPECT_EQ(Text(token), u"(3:");
  EXPECT_EQ(position, s.GetLength());
  EXPECT_FALSE(VXString::ReadToken(s, position, token));  // at the end

  const std::u16string big(3000, u'x');
  VXString large;
  large.AppendToken(big.c_str());
  position = 0;
  EXPECT_TRUE(VXString::ReadToken(large, position, token));
  EXPECT_EQ(Text(token), big);
}

// A failed read empties the result and leaves the position where reading stopped. "(3:ab" stops at
// 3, just behind the colon, while a start outside the text, such as -1, stays unchanged.
TEST(VXTextEncodingTest, ReadTokenFailures) {
  const std::u16string longLength = u"(" + std::u16string(10000, u'9') + u":abc)";
  struct Case {
    std::u16string source;
    std::int32_t start;
    std::int32_t stoppedAt;
  } cases[] = {
      {u"(3:ab", 0, 3},     // the declared length runs past the end
      {u"(3:abcd)", 0, 3},  // no ')' where the length ends
      {u"(3abc)", 0, 2},    // no ':'
      {u"(:abc)", 0, 1},    // no digits
      {u"x(1:a)", 0, 0},    // no '('
      {u"(1:a)", -1, -1},     {u"(1:a)", 5, 5},           {u"(12", 0, 3},
      {longLength, 0, 10002}, {u"(2147483647:a)", 0, 12}, {u"(4294967299:a)", 0, 12},  // would wrap a 32-bit count to 3
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(vxplat::WideToUtf8(c.source.substr(0, 16).c_str()));
    const VXString source(c.source.c_str());
    VXString result(u"previous");
    std::int32_t position = c.start;
    EXPECT_FALSE(VXString::ReadToken(source, position, result));
    EXPECT_TRUE(result.IsEmpty());
    EXPECT_EQ(position, c.stoppedAt);
  }
  // Source and result are the same object here. The read is refused without the usual clearing,
  // which would destroy the text being read.
  VXString self(u"(1:a)");
  std::int32_t position = 0;
  EXPECT_FALSE(VXString::ReadToken(self, position, self));
  EXPECT_EQ(Text(self), u"(1:a)");
}

TEST(VXTextEncodingTest, ReadTokenInt) {
  const VXString s(u"(2:42)(0:)(3:abc)(1:");
  std::int32_t position = 0;
  EXPECT_EQ(VXString::ReadTokenInt(s, position, -1), 42);
  EXPECT_EQ(VXString::ReadTokenInt(s, position, -1), -1);  // empty token: the default
  // A token that isn't a number still moves the position on, so the next call meets the cut-off
  // "(1:".
  EXPECT_EQ(VXString::ReadTokenInt(s, position, -1), 0);   // not a number
  EXPECT_EQ(VXString::ReadTokenInt(s, position, 9), 9);    // broken token
}

// A number in parentheses at the very end is raised if it has at most four digits and isn't padded
// like 007; otherwise " (1)" is added. The digits are counted before raising, so "(9999)" becomes
// "(10000)", and a second call would give "(10000) (1)".
TEST(VXTextEncodingTest, IncrementName) {
  struct Case {
    const char16_t* name;
    const char16_t* expected;
  } cases[] = {
      {u"Song", u"Song (1)"},
      {u"Song (1)", u"Song (2)"},
      {u"Song(9)", u"Song(10)"},
      {u"Song (007)", u"Song (007) (1)"},
      {u"Song (9999)", u"Song (10000)"},
      {u"Song (10000)", u"Song (10000) (1)"},  // more than four digits
      {u"Song ()", u"Song () (1)"},
      {u"Song (a)", u"Song (a) (1)"},
      {u"Song)", u"Song) (1)"},
      {u"(3)", u"(4)"},
      {u"", u" (1)"},
      {u"A (1) (2)", u"A (1) (3)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(vxplat::WideToUtf8(c.name));
    VXString s(c.name);
    s.IncrementName();
    EXPECT_EQ(Text(s), c.expected);
  }
}

}  // namespace
