/*
 * Checks how a file name is separated from the values that travel with it. ParseFileName takes its
 * input from the fileName field, rewrites that field in place and puts the values into the map
 * beside it. Two forms are covered: a plain path with a short suffix after a semicolon, and an XML
 * text under the root XMLFN. The XML form is also what VXPropertyMap::SaveToXML writes, so the
 * round trips hold writer and reader together, once under a locale with a decimal comma.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/toolkit/StringTestSupport.h"
#include "toolkit/ParsedFileName.h"

namespace {

using vxtest::Text;

struct PlainCase {
  std::u16string in;
  std::u16string name;
  const char16_t* post;  // null: no PostExtensionData
};

TEST(ParsedFileNameTest, PlainNamesAndTheirSuffix) {
  // The split is at the last semicolon, and one to five characters must stand between a point and
  // it: abcde passes, abcdef and an empty extension do not. The point may sit in a folder name, as
  // in C:\a.b\c;1, where b\c counts as three characters. A URL is left whole, and so is a name
  // with a backslash after the semicolon.
  const PlainCase cases[] = {
      {u"C:\\Music\\a.ape;42", u"C:\\Music\\a.ape", u"42"},
      {u"C:\\a.b\\c;1", u"C:\\a.b\\c", u"1"},
      {u"a.abcde;x", u"a.abcde", u"x"},
      {u"a.b;", u"a.b", u""},
      {u"a.b;c;d", u"a.b;c", u"d"},
      {u"a.abcdef;x", u"a.abcdef;x", nullptr},
      {u"a.toolongext;1", u"a.toolongext;1", nullptr},
      {u"a.;1", u"a.;1", nullptr},
      {u"a;1.ape", u"a;1.ape", nullptr},
      {u"a.ape", u"a.ape", nullptr},
      {u"a;1", u"a;1", nullptr},
      {u"http://host/a.ape;1", u"http://host/a.ape;1", nullptr},
      {u"C:\\x.y;1\\", u"C:\\x.y;1\\", nullptr},
      {u"", u"", nullptr},
  };
  for (const PlainCase& c : cases) {
    SCOPED_TRACE(std::string(c.in.begin(), c.in.end()));
    ParsedFileName parsed;
    parsed.fileName = VXString(c.in.data(), static_cast<std::int32_t>(c.in.size()));
    ParseFileName(parsed);
    EXPECT_EQ(Text(parsed.fileName), c.name);
    // Contains tells an empty suffix from none: a.b; stores an empty value, while a.ape stores
    // nothing.
    EXPECT_EQ(parsed.values.Contains(u"PostExtensionData"), c.post != nullptr);
    if (c.post) {
      EXPECT_EQ(Text(parsed.values.Get(u"PostExtensionData", nullptr)), c.post);
      EXPECT_EQ(parsed.values.GetCount(), 1);
    }
  }
}

// The text must begin with the tag up to the equals sign, with exactly one space inside. Letter
// case does not matter, and null is answered with false.
TEST(ParsedFileNameTest, IsXMLFN) {
  EXPECT_TRUE(IsXMLFN(u"<XMLFN version=\"1.0\">"));
  EXPECT_TRUE(IsXMLFN(u"<xmlfn VERSION="));
  EXPECT_FALSE(IsXMLFN(u"<XMLFN version"));
  EXPECT_FALSE(IsXMLFN(u" <XMLFN version="));
  EXPECT_FALSE(IsXMLFN(u"<XMLFN  version="));
  EXPECT_FALSE(IsXMLFN(u""));
  EXPECT_FALSE(IsXMLFN(nullptr));
}

// What the property map writes under the root XMLFN at version 1 is what ParseFileName reads.
TEST(ParsedFileNameTest, XMLFNRoundTrip) {
  VXPropertyMap values;
  // Holds characters that XML must escape and ends in ;3, which the rule for plain names would cut
  // off.
  values.Set(u"Filename", VXString(u"C:\\Music\\R&B <live>.ape;3"), false);
  values.SetInt(u"Start", 44100);
  values.Set(u"Title", VXString(u"\"Quoted\" & 'more'"), false);
  values.Set(u"Empty", VXString(), false);
  const VXString text = values.SaveToXML(u"XMLFN", false, 1.0);
  ASSERT_TRUE(IsXMLFN(text.c_str()));

  ParsedFileName parsed;
  parsed.fileName = text;
  ParseFileName(parsed);
  EXPECT_EQ(Text(parsed.fileName), u"C:\\Music\\R&B <live>.ape;3");  // no suffix rule inside XMLFN
  // Four values were written and three remain, because Filename moves into the fileName field and
  // is not kept in the map.
  EXPECT_EQ(parsed.values.GetCount(), 3);
  EXPECT_FALSE(parsed.values.Contains(u"Filename"));
  EXPECT_EQ(parsed.values.GetInt(u"Start", 0), 44100);
  EXPECT_EQ(Text(parsed.values.Get(u"Title", nullptr)), u"\"Quoted\" & 'more'");
  EXPECT_TRUE(parsed.values.Contains(u"Empty"));
}

struct XMLFNCase {
  std::u16string text;
  std::u16string name;
  std::int32_t values;  // entries in the map afterwards (it starts with one)
};

TEST(ParsedFileNameTest, XMLFNTexts) {
  // The version must read 1.0, with or without quotes; 1.00 and 1,0 are refused. A text that is
  // refused or never closed leaves an empty name, not the XML itself. Of two Filename items the
  // last one wins. The character reference 1F3B5 lies above FFFF and becomes the two units D83C
  // and DFB5.
  const XMLFNCase cases[] = {
      {u"<XMLFN version=\"1.0\"><Item Name=\"filename\">a.ape</Item><Item Name=\"k\">v</Item></XMLFN>", u"a.ape", 2},
      {u"<xmlfn version=\"1.0\"><item name=\"FILENAME\">a.ape</item></xmlfn>", u"a.ape", 1},
      {u"<XMLFN version=\"1.00\"><Item Name=\"Filename\">a.ape</Item></XMLFN>", u"", 1},
      {u"<XMLFN version=\"1,0\"><Item Name=\"Filename\">a.ape</Item></XMLFN>", u"", 1},
      {u"<XMLFN version=1.0><Item Name=\"Filename\">a.ape</Item></XMLFN>", u"a.ape", 1},
      {u"<XMLFN version=\"1.0\"><Item Name=\"Filename\">a.ape", u"", 1},
      // Never ended: the root loses its children to the top level, so nothing is read.
      {u"<XMLFN version=\"1.0\"><Item Name=\"k\">v</Item><Item Name=\"Filename\">a", u"", 1},
      {u"<XMLFN version=\"1.0\">", u"", 1},
      {u"<XMLFN version=", u"", 1},
      {u"<XMLFN version=\"1.0\"><Item Name=\"Filename\">a</Item><Item Name=\"Filename\">b</Item></XMLFN>", u"b", 1},
      {u"<XMLFN version=\"1.0\"><Item Name=\"Filename\">x&#x1F3B5;.ape</Item></XMLFN>", u"x\xD83C\xDFB5.ape", 1},
  };
  for (const XMLFNCase& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    ParsedFileName parsed;
    // An entry from before the call shows that parsing adds to the map and does not clear it, even
    // when the text is refused.
    parsed.values.SetInt(u"before", 1);
    parsed.fileName = VXString(c.text.data(), static_cast<std::int32_t>(c.text.size()));
    ParseFileName(parsed);
    EXPECT_EQ(Text(parsed.fileName), c.name);
    EXPECT_EQ(parsed.values.GetCount(), c.values);
    EXPECT_TRUE(parsed.values.Contains(u"before"));
  }
}

// The version is written with a point whatever the locale, so the file name still reads back.
TEST(ParsedFileNameDeathTest, XMLFNUnderADecimalCommaLocale) {
  // The check runs in a separate process that reports back only through its exit code, so it
  // returns a bool and does not use EXPECT.
  vxtest::ExpectInDecimalCommaLocale([] {
    VXPropertyMap values;
    values.Set(u"Filename", VXString(u"a.ape"), false);
    values.SetDouble(u"Gain", -1.5);
    ParsedFileName parsed;
    parsed.fileName = values.SaveToXML(u"XMLFN", false, 1.0);
    // Must be looked at before ParseFileName, which replaces the XML in fileName with the plain
    // name.
    const bool point = Text(parsed.fileName).rfind(u"<XMLFN version=\"1.0\">", 0) == 0;
    ParseFileName(parsed);
    return point && Text(parsed.fileName) == u"a.ape" && parsed.values.GetDouble(u"Gain", 0) == -1.5;
  });
}

}  // namespace
