/*
 * Checks that a VXPropertyMap can be written as XML text and read back without loss. Literal
 * documents first pin the exact output and the loading rules. The round-trip tests then send one
 * common set of entries through SaveToXML and LoadFromXML and compare the two maps, once in the
 * current locale and once under a decimal comma. The last test passes maps, strings and documents
 * to a function with C linkage and checks what the call left in them.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "tests/toolkit/StringTestSupport.h"
#include "toolkit/VXPropertyMap.h"
#include "toolkit/XMLDocument.h"

// A result of 0 means success. The call changes both maps and fills written, so a caller must not
// expect its arguments back as they were.
extern "C" int vx_abi_property_map_xml_check(void* full, void* empty, const VXString* root, const VXString* expected,
                                             void* written, void* toRead);

namespace {

using vxtest::Text;

TEST(VXPropertyMapXMLTest, SavesTheDocumentForm) {
  VXPropertyMap map;
  map.Set(u"k", VXString(u"a<b"), false);
  EXPECT_EQ(Text(map.SaveToXML(u"Props", false, 2)),
            u"<Props version=\"2.0\">\r\n<Item Name=\"k\">a&lt;b</Item>\r\n</Props>");
  // An entry with empty text is still saved, as a self-closing element, so it differs from a
  // missing one.
  map.Set(u"e", VXString(), false);
  map.Remove(u"k");
  EXPECT_EQ(Text(map.SaveToXML(u"Props", false, 0.5)), u"<Props version=\"0.5\">\r\n<Item Name=\"e\"/>\r\n</Props>");

  VXPropertyMap empty;
  // With true as the second argument an empty map gives no text at all; with false the bare root
  // is written.
  EXPECT_EQ(Text(empty.SaveToXML(u"Props", true, 2)), u"");
  EXPECT_EQ(Text(empty.SaveToXML(u"Props", false, 2)), u"<Props version=\"2.0\">\r\n</Props>");
  EXPECT_EQ(Text(empty.SaveToXML(u"P", false, -1.5)), u"<P version=\"-1.5\">\r\n</P>");
}

TEST(VXPropertyMapXMLTest, LoadsOnlyItsRootAndVersion) {
  const VXString text(u"<Props version=\"2.0\">\r\n<Item Name=\"k\">a&lt;b</Item>\r\n</Props>");
  VXPropertyMap map;
  ASSERT_TRUE(map.LoadFromXML(text, u"Props", 2));
  EXPECT_EQ(map.GetCount(), 1);
  EXPECT_EQ(Text(map.Get(u"K", nullptr)), u"a<b");

  // A failed load also clears the map, so the old entries are lost when false comes back. SetInt
  // refills it before the next tries, or IsEmpty would prove nothing.
  EXPECT_FALSE(map.LoadFromXML(text, u"Props", 1));
  EXPECT_TRUE(map.IsEmpty());
  map.SetInt(u"x", 1);
  EXPECT_FALSE(map.LoadFromXML(text, u"Other", 2));
  EXPECT_TRUE(map.IsEmpty());
  map.SetInt(u"x", 1);
  EXPECT_TRUE(map.LoadFromXML(VXString(), u"Props", 2));
  EXPECT_TRUE(map.IsEmpty());
  // The version is read as a number, with either separator.
  EXPECT_TRUE(map.LoadFromXML(u"<Props version=\"2,00\"><Item Name=\"a\">1</Item></Props>", u"Props", 2));
  EXPECT_EQ(map.GetInt(u"a", 0), 1);
}

TEST(VXPropertyMapXMLTest, ReadItemsPassesOverOtherElements) {
  VXPropertyMap map;
  ASSERT_TRUE(
      map.LoadFromXML(u"<P version=\"1.0\"><Other Name=\"o\">x</Other><Item Name=\"a\">1</Item><!-- c -->"
                      u"<Item Name=\"b\"/><item name=\"c\"><![CDATA[<3>]]></item><Item>nameless</Item></P>",
                      u"P", 1));
  // The four are a, b, c and the Item without a name, which is stored under the empty key. The tag
  // name is matched without regard to case.
  EXPECT_EQ(map.GetCount(), 4);
  EXPECT_FALSE(map.Contains(u"o"));
  EXPECT_EQ(Text(map.Get(u"a", nullptr)), u"1");
  EXPECT_TRUE(map.Contains(u"b"));
  EXPECT_EQ(Text(map.Get(u"b", u"missing")), u"");
  EXPECT_EQ(Text(map.Get(u"c", nullptr)), u"<3>");
  EXPECT_EQ(Text(map.Get(u"", nullptr)), u"nameless");
}

// Everything the typed setters store, and texts that need escaping, come back unchanged.
void FillRoundTripMap(VXPropertyMap& map) {
  map.Set(u"Title", VXString(u"Tom & Jerry <live> \"quoted\" 'single'"), false);
  map.Set(u"Blanks", VXString(u"  two\r\nlines\tand tab  "), false);
  map.Set(u"Key \"with\" <marks> & 'more'", VXString(u"x"), false);
  // Holds a surrogate pair and text that already looks like references; unless its ampersands are
  // escaped, "&#65;" would come back as "A".
  map.Set(u"Unicode", VXString(u"\x00E9\x4E2D\xD83C\xDFB5 &#65; &amp;"), false);
  map.Set(u"Empty", VXString(), false);
  map.SetInt(u"Int", -2147483647);
  map.SetInt(u"Zero", 0);
  map.SetDouble(u"Double", 2.5);
  map.SetDouble(u"Small", -0.0625);
  map.SetPointer(u"Pointer", 0xFFFFFFFF00000001ull);
  for (int i = 0; i < 100; ++i) map.SetInt(VXString::FromInt(i).c_str(), i * 7);
}

TEST(VXPropertyMapXMLTest, RoundTrip) {
  VXPropertyMap map;
  FillRoundTripMap(map);
  const VXString text = map.SaveToXML(u"Settings", false, 3);
  VXPropertyMap back;
  ASSERT_TRUE(back.LoadFromXML(text, u"Settings", 3));
  EXPECT_TRUE(back.IsSameAs(map));
  EXPECT_TRUE(map.IsSameAs(back));
  EXPECT_EQ(back.GetInt(u"Int", 0), -2147483647);
  EXPECT_EQ(back.GetDouble(u"Double", 0), 2.5);
  EXPECT_EQ(back.GetDouble(u"Small", 0), -0.0625);
  EXPECT_EQ(back.GetPointer(u"Pointer", 0), 0xFFFFFFFF00000001ull);
  EXPECT_EQ(back.GetInt(u"99", 0), 693);
  EXPECT_TRUE(back.Contains(u"Empty"));
}

// The version and the doubles are written with the locale's decimal separator; the
// version must still read back under any locale. The separator is worked out once per
// process, so the locale is chosen in a fresh one.
TEST(VXPropertyMapXMLDeathTest, RoundTripUnderADecimalCommaLocale) {
  vxtest::ExpectInDecimalCommaLocale([] {
    VXPropertyMap map;
    FillRoundTripMap(map);
    const VXString text = map.SaveToXML(u"Settings", false, 1);
    VXPropertyMap back;
    const bool loaded = back.LoadFromXML(text, u"Settings", 1);
    // Searching backwards from position 0 can match only there, so this is a prefix test.
    const bool point = Text(text).rfind(u"<Settings version=\"1.0\">\r\n", 0) == 0;
    const bool comma = Text(map.Get(u"Double", nullptr)) == u"2,5";
    return loaded && point && comma && back.IsSameAs(map) && back.GetDouble(u"Double", 0) == 2.5;
  });
}

TEST(VXPropertyMapXMLTest, XMLSlotsCalledFromCFollowTheOrder) {
  VXPropertyMap full, empty, read;
  full.Set(u"k", VXString(u"v&w"), false);
  full.SetInt(u"n", 42);
  // The call changes full, so the comparison with empty needs this earlier copy.
  const VXPropertyMap original(full);
  const VXString root(u"R");
  const VXString expected = full.SaveToXML(root, false, 1);
  ASSERT_EQ(Text(expected).substr(0, 17), u"<R version=\"1.0\">");
  XMLDocument written;
  XMLDocument toRead(u"<R><Item Name=\"x\">1</Item></R>");
  // The document must stand inside R before its items can be read.
  ASSERT_TRUE(toRead.FindElement(u"R"));
  ASSERT_TRUE(toRead.EnterElement());
  EXPECT_EQ(vx_abi_property_map_xml_check(&full, &empty, &root, &expected, &written, &toRead), 0);
  EXPECT_TRUE(empty.IsSameAs(original));
  // The written items lack the root: 17 units of start tag, 2 of line end and 4 of "</R>".
  EXPECT_EQ(Text(written.GetDocumentText()).size(), Text(expected).size() - 17 - 2 - 4);
  // ReadItems replaced the entries of full with the document's.
  EXPECT_EQ(full.GetCount(), 1);
  EXPECT_EQ(full.GetInt(u"x", 0), 1);
}

}  // namespace
