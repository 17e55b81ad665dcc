/*
 * Exercises the XML scanner and the document index built on it. ScanXMLNode is checked alone, one
 * node at a time, with its kinds, lengths and fault messages. XMLDocument is then checked in the
 * order a caller uses it: parsing, reading text and attributes, moving with FindElement,
 * EnterElement and LeaveElement, and editing. The reading and editing tests first make an element
 * current, because GetText, GetAttribute and SetAttribute work on that position and AddElement
 * places its element by it. Most edits are judged twice, by the exact text they leave and by
 * ExpectReparsesTheSame, which compares the adjusted index with one parsed afresh.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "tests/toolkit/StringTestSupport.h"
#include "toolkit/XMLDocument.h"
#include "toolkit/XMLNodeScanner.h"

namespace {

using vxtest::Text;

// The length is passed on its own, so a 0 unit inside the text does not cut it short;
// TextWithAZeroUnit depends on this.
VXString V(const std::u16string& text) { return VXString(text.data(), static_cast<std::int32_t>(text.size())); }

// n must not be negative: the cast to size_t would turn it into an enormous reserve.
std::u16string Repeat(const std::u16string& unit, int n) {
  std::u16string out;
  out.reserve(unit.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

// The tag names of the top-level elements, in sibling order.
std::vector<std::u16string> TopLevel(const XMLDocument& doc) {
  std::vector<std::u16string> names;
  // Record 0 stands for the document itself and is nobody's sibling or child, so the index 0 also
  // means "none" and ends the walk.
  for (std::int32_t c = doc.GetRecord(0).firstChild; c; c = doc.GetRecord(c).nextSibling)
    names.push_back(Text(doc.GetTagName(c)));
  return names;
}

// The index in document order, as (start, length, start tag, end tag, level) rows.
std::vector<std::vector<std::int32_t>> Shape(const XMLDocument& doc) {
  // Rows follow document order and leave record numbers out, so an element added late, with a high
  // record number, still compares equal to the same element numbered in sequence by a fresh parse.
  std::vector<std::vector<std::int32_t>> rows;
  for (std::int32_t c = doc.GetNextElement(0); c; c = doc.GetNextElement(c)) {
    const ElementRecord& r = doc.GetRecord(c);
    rows.push_back({r.start, r.length, r.startTagLength, r.endTagLength, r.level});
  }
  return rows;
}

// An edited document must read back the same when its text is parsed afresh.
void ExpectReparsesTheSame(const XMLDocument& doc) {
  // ASSERT_TRUE leaves only this helper, not the test that called it, so a test goes on after an
  // inconsistent index.
  ASSERT_TRUE(doc.IsIndexConsistent());
  XMLDocument again(doc.GetDocumentText());
  EXPECT_EQ(Shape(again), Shape(doc)) << std::string(Text(doc.GetDocumentText()).begin(),
                                                     Text(doc.GetDocumentText()).end());
}

// One text scanned from offset 0 and the node expected from it. The field empty means the tag
// closes itself with "/>". The message is compared only for malformed nodes.
struct NodeCase {
  std::u16string text;
  std::int32_t kind;
  std::int32_t length;
  bool empty;
  std::u16string name;
  std::u16string message;
};

TEST(XMLNodeScannerTest, NodeKindsLengthsAndFaults) {
  // Quotes hide a ">": in <a x="1>2"/>tail the tag runs to the "/>" after the closing quote, 12
  // units, and the tail stays for the next scan. Text may hold a ">" but stops after it, so
  // text>more gives 5. A run of blanks is white space only when a tag or the end follows; with an
  // x in it, it is text. In <<a> the fault covers a single unit, so the next scan starts at the
  // second "<" and can still find a.
  const NodeCase cases[] = {
      {u"", kXMLNodeEndOfText, 0, false, u"", u""},
      {u"<a>", kXMLNodeStartTag, 3, false, u"a", u""},
      {u"<a/>", kXMLNodeStartTag, 4, true, u"a", u""},
      {u"<a x=\"1>2\"/>tail", kXMLNodeStartTag, 12, true, u"a", u""},
      {u"<a b='>'>", kXMLNodeStartTag, 9, false, u"a", u""},
      {u"<a <b>", kXMLNodeStartTag, 6, false, u"a", u""},
      {u"</a >", kXMLNodeEndTag, 5, false, u"a", u""},
      {u"<?xml version?>", kXMLNodeProcessingInstruction, 15, false, u"xml", u""},
      {u"<!-->", kXMLNodeComment, 5, false, u"", u""},
      {u"<!-- a > b -->x", kXMLNodeComment, 14, false, u"", u""},
      {u"<![CDATA[<x>]]>", kXMLNodeCData, 15, false, u"", u""},
      {u"<!DOCTYPE r [<!ENTITY e 'x'><!-- > --><?p > ?>]>x", kXMLNodeDocumentType, 48, false, u"", u""},
      {u"text>more", kXMLNodeText, 5, false, u"", u""},
      {u" \t\r\n<a/>", kXMLNodeWhiteSpace, 4, false, u"", u""},
      {u"  x <a/>", kXMLNodeText, 4, false, u"", u""},
      {u"<1>", kXMLNodeMalformed, 3, false, u"", u"Incorrect tag name character at offset 0"},
      {u"<<a>", kXMLNodeMalformed, 1, false, u"", u"Incorrect tag name character at offset 0"},
      {u"<!-x>", kXMLNodeMalformed, 5, false, u"", u"Incorrect comment tag at offset 0"},
      {u"<![x>", kXMLNodeMalformed, 5, false, u"", u"Incorrect tag at offset 0"},
      {u"<!x><a/>", kXMLNodeMalformed, 4, false, u"", u"Incorrect ! tag at offset 0"},
      {u"<!DOCTYPE r <!-- c --> <!x>", kXMLNodeMalformed, 27, false, u"", u"Incorrect ! tag at offset 21"},
      {u"<!DOCTYPE r <!x>", kXMLNodeMalformed, 16, false, u"", u"Incorrect ! tag at offset 0"},
      {u"<", kXMLNodeMalformed, 1, false, u"", u"tag at offset 0 unterminated"},
      {u"<!-", kXMLNodeMalformed, 3, false, u"", u"tag at offset 0 unterminated"},
      {u"<a x", kXMLNodeMalformed, 4, false, u"", u"Element tag at offset 0 unterminated"},
      {u"<a x='>", kXMLNodeMalformed, 7, false, u"", u"Element tag at offset 0 unterminated"},
      {u"</a", kXMLNodeMalformed, 3, false, u"", u"Element end tag at offset 0 unterminated"},
      {u"<?>", kXMLNodeMalformed, 3, false, u"", u"Processing instruction at offset 0 unterminated"},
      {u"<![CDATA[x]>", kXMLNodeMalformed, 12, false, u"", u"CDATA Section at offset 0 unterminated"},
      {u"<!-- x ->", kXMLNodeMalformed, 9, false, u"", u"Comment at offset 0 unterminated"},
      {u"<!DOCTYPE r <!-- > ", kXMLNodeMalformed, 19, false, u"", u"Doctype at offset 0 unterminated"},
  };
  for (const NodeCase& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    XMLNode node;
    // The return value is the offset where the next scan begins. It equals the node's length here
    // only because the scan starts at 0.
    const std::int32_t next = ScanXMLNode(c.text.c_str(), 0, node);
    EXPECT_EQ(node.kind, c.kind);
    EXPECT_EQ(node.start, 0);
    EXPECT_EQ(node.length, c.length);
    EXPECT_EQ(next, c.length);
    EXPECT_EQ((node.flags & kXMLNodeEmpty) != 0, c.empty);
    // substr throws when its start lies past the end of the text, so a node without a name must
    // still carry a nameStart within the text, and 0 for the empty one.
    EXPECT_EQ(c.text.substr(static_cast<std::size_t>(node.nameStart), static_cast<std::size_t>(node.nameLength)),
              c.name);
    if (c.kind == kXMLNodeMalformed) {
      EXPECT_EQ(Text(node.message), c.message);
    }
  }
}

TEST(XMLNodeScannerTest, OffsetsCountFromTheNodeStart) {
  const std::u16string text = u"ab<c>";
  XMLNode node;
  // The same node is reused from scan to scan, so a scan has to overwrite what the previous one
  // left. The returned offset and the node's fields are absolute: the tag at 2 ends at 5 and its
  // name starts at 3.
  EXPECT_EQ(ScanXMLNode(text.c_str(), 0, node), 2);
  EXPECT_EQ(node.kind, kXMLNodeText);
  EXPECT_EQ(ScanXMLNode(text.c_str(), 2, node), 5);
  EXPECT_EQ(node.kind, kXMLNodeStartTag);
  EXPECT_EQ(node.start, 2);
  EXPECT_EQ(node.nameStart, 3);
  // The marker test of "?>" counts from the node's own "<", not from the text's start.
  const std::u16string pi = u"xx<?>";
  ScanXMLNode(pi.c_str(), 2, node);
  EXPECT_EQ(node.kind, kXMLNodeMalformed);
  EXPECT_EQ(Text(node.message), u"Processing instruction at offset 2 unterminated");
}

// A text and what its parse must leave. An empty result means no complaint; topLevel lists the
// elements directly below the document, including those moved up there because an ancestor never
// ended.
struct ParseCase {
  std::u16string text;
  std::u16string result;
  std::vector<std::u16string> topLevel;
  bool wellFormed;
};

TEST(XMLDocumentTest, ParseFaultsAndTheElementsKept) {
  // The result text and the well-formed flag are separate answers. <a/><b/> and <a><b><c/> both
  // report a root with a sibling, but only the second, whose tags were never ended, loses the
  // flag. An empty text has a result to report and still counts as well formed. End tags match
  // without regard to case, as <Item></ITEM> shows.
  const ParseCase cases[] = {
      {u"", u"Empty document", {}, true},
      {u" \r\n\t", u"No root element", {}, true},
      {u"<!-->", u"No root element", {}, true},
      {u"<a", u"No root element", {}, false},
      {u"<a/><b/>", u"Root element has sibling", {u"a", u"b"}, true},
      {u"<a></b></a>", u"No start tag for end tag 'b' at offset 3", {u"a"}, false},
      {u"<a><b></a>", u"End tag 'a' at offset 7 does not match start tag 'b' at offset 3", {u"a"}, false},
      {u"<a><b><c/></b>", u"Root element has sibling", {u"a", u"b"}, false},
      {u"<a><b><c/>", u"Root element has sibling", {u"a", u"b", u"c"}, false},
      {u"<a><!x></a>", u"Incorrect ! tag at offset 3", {u"a"}, false},
      {u"<Item></ITEM>", u"", {u"Item"}, true},
      {u"<?xml version=\"1.0\"?><!DOCTYPE r><r><![CDATA[<x>]]><!-- <y> --></r>", u"", {u"r"}, true},
      {u"<a=b></a>", u"", {u"a"}, true},
      {u"<ab></a></ab>", u"No start tag for end tag 'a' at offset 4", {u"ab"}, false},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    XMLDocument doc(V(c.text));
    EXPECT_EQ(Text(doc.GetResultText()), c.result);
    EXPECT_EQ(TopLevel(doc), c.topLevel);
    // Faults anywhere in the text are gathered in the flags of record 0, so a caller can ask one
    // record about the whole document.
    EXPECT_EQ((doc.GetRecord(0).flags & kXMLElementNotWellFormed) == 0, c.wellFormed);
    EXPECT_EQ(doc.GetRecord(0).length, static_cast<std::int32_t>(c.text.size()));
    EXPECT_TRUE(doc.IsIndexConsistent());
    // Parsing leaves no current element and no parent; a search must come first.
    EXPECT_EQ(doc.GetCurrentPosition(), 0);
    EXPECT_EQ(doc.GetParentPosition(), 0);
  }
}

TEST(XMLDocumentTest, RecordsOfEndedAndNeverEndedElements) {
  {
    // The stray </b> marks a as faulty but does not end it. Its length still reaches its own end
    // tag: 3 + 4 + 4 = 11.
    XMLDocument doc(V(u"<a></b></a>"));
    const ElementRecord& a = doc.GetRecord(1);
    EXPECT_EQ(a.length, 11);
    EXPECT_EQ(a.endTagLength, 4);
    EXPECT_NE(a.flags & kXMLElementFault, 0u);
  }
  {
    // The end tag of a closes b on the way. b keeps only its start tag, 3 units with no end tag,
    // and carries the never-ended flag; a is properly ended and does not.
    XMLDocument doc(V(u"<a><b></a>"));
    const ElementRecord& a = doc.GetRecord(1);
    const ElementRecord& b = doc.GetRecord(2);
    EXPECT_EQ(a.length, 10);
    EXPECT_EQ(b.length, 3);
    EXPECT_EQ(b.endTagLength, 0);
    EXPECT_EQ(b.firstChild, 0);
    EXPECT_NE(b.flags & kXMLElementNeverEnded, 0u);
    EXPECT_EQ(a.flags & kXMLElementNeverEnded, 0u);
  }
  {
    // b is closed before a: c moves up beside b, then b and c beside a.
    XMLDocument doc(V(u"<a><b><c/>"));
    const std::int32_t a = doc.GetRecord(0).firstChild;
    // Siblings are linked in a ring backwards only: previousSibling of the first child is the last
    // one, here c, while nextSibling of the last is 0.
    const std::int32_t c = doc.GetRecord(a).previousSibling;
    EXPECT_EQ(Text(doc.GetTagName(c)), u"c");
    EXPECT_EQ(doc.GetRecord(c).parent, 0);
    EXPECT_EQ(doc.GetRecord(doc.GetRecord(a).nextSibling).parent, 0);
    EXPECT_EQ(doc.GetRecord(a).flags & kXMLElementFirstChild, kXMLElementFirstChild);
  }
  {
    XMLDocument doc(V(u"<a><b><c/></b>"));
    // b has its own end tag, so it keeps c when it moves up beside a. It was the first child of a
    // and must lose that flag, since a is now the first in the list.
    const std::int32_t b = doc.GetRecord(doc.GetRecord(0).firstChild).nextSibling;
    EXPECT_EQ(Text(doc.GetTagName(doc.GetRecord(b).firstChild)), u"c");
    EXPECT_EQ(doc.GetRecord(b).flags & kXMLElementFirstChild, 0u);
  }
}

// The record fields are wider than a packed layout would allow: none of these may be cut.
TEST(XMLDocumentTest, LongTagsAndDeepNestingKeepExactFields) {
  // More than 65535, so a level kept in 16 bits would wrap.
  constexpr int kDepth = 70000;
  {
    XMLDocument doc(V(Repeat(u"<a>", kDepth) + Repeat(u"</a>", kDepth)));
    EXPECT_EQ(Text(doc.GetResultText()), u"");
    EXPECT_EQ(doc.GetRecordCount(), kDepth + 1);
    // Records are numbered as their start tags are met, so number kDepth is the innermost element.
    // Levels count from 0 at the top, which makes its level 69999.
    EXPECT_EQ(doc.GetRecord(kDepth).level, kDepth - 1);
    EXPECT_EQ(doc.GetRecord(1).length, 7 * kDepth);
    EXPECT_TRUE(doc.IsIndexConsistent());
  }
  {
    const std::u16string blanks(5000000, u' ');
    XMLDocument doc(V(u"<a" + blanks + u"x='1'>t</a" + std::u16string(2000, u' ') + u">"));
    // "<a" is 2 units, then 5000000 blanks, then "x='1'>" is 6. The end tag is 3 + 2000 + 1 =
    // 2004.
    EXPECT_EQ(doc.GetRecord(1).startTagLength, 5000008);
    EXPECT_EQ(doc.GetRecord(1).endTagLength, 2004);
    ASSERT_TRUE(doc.FindElement(u"a"));
    EXPECT_EQ(Text(doc.GetAttribute(u"x")), u"1");
    EXPECT_EQ(Text(doc.GetText()), u"t");
    EXPECT_TRUE(doc.IsIndexConsistent());
  }
}

// A 0 unit ends what is scanned; the index and edits still cover the whole text.
TEST(XMLDocumentTest, TextWithAZeroUnit) {
  // The explicit 9 keeps the whole literal: 4 units of <a/>, the 0 unit and 4 units of <b/>.
  // Without it the text would end at the 0 unit.
  XMLDocument doc(V(std::u16string(u"<a/>\0<b/>", 9)));
  EXPECT_EQ(TopLevel(doc), std::vector<std::u16string>{u"a"});
  EXPECT_EQ(doc.GetRecord(0).length, 9);
  ASSERT_TRUE(doc.AddElement(u"c", u"1"));
  // The added <c>1</c> is 8 units and its line break 2, so 9 becomes 19. The part behind the 0
  // unit is kept, though b never enters the index.
  EXPECT_EQ(doc.GetDocumentText().GetLength(), 19);
  EXPECT_EQ(TopLevel(doc), (std::vector<std::u16string>{u"a", u"c"}));
  EXPECT_TRUE(doc.IsIndexConsistent());
  EXPECT_EQ(Text(doc.GetText()), u"1");
}

// Every open element closed as never ended moves its children up; each child must be
// touched once, or this would take minutes.
TEST(XMLDocumentTest, ManyNeverEndedElementsCloseInLinearTime) {
  // If the children were touched again at each close, the moves would add up to 1 + 2 + ... +
  // 199999, about 20 billion.
  constexpr int kCount = 200000;
  XMLDocument doc(V(Repeat(u"<a>", kCount)));
  EXPECT_EQ(Text(doc.GetResultText()), u"Root element has sibling");
  EXPECT_EQ(TopLevel(doc).size(), static_cast<std::size_t>(kCount));
  EXPECT_TRUE(doc.IsIndexConsistent());
}

TEST(XMLDocumentTest, RecordStorageGrowsAcrossSegments) {
  // Three full segments and a part of a fourth. The path below asks for child 150000, so
  // kSegmentRecords has to be at least 49995 for this test to hold.
  constexpr int kCount = 3 * XMLDocument::kSegmentRecords + 17;
  XMLDocument doc(V(u"<r>" + Repeat(u"<i/>", kCount) + u"</r>"));
  // Two more than the i elements: record 0 for the document and one for r.
  EXPECT_EQ(doc.GetRecordCount(), kCount + 2);
  EXPECT_TRUE(doc.IsIndexConsistent());
  ASSERT_TRUE(doc.FindElement(u"r/i[150000]"));
  // <r> takes 3 units and each <i/> before the one found takes 4. The position in a path counts
  // from 1, so 149999 of them come first.
  EXPECT_EQ(doc.GetRecord(doc.GetCurrentPosition()).start, 3 + 4 * 149999);
}

struct TextCase {
  std::u16string xml;
  std::u16string text;
};

// The open and close texts wrap each row, so rows can be whole elements (both empty) or bare
// content. A row whose Item is not found ends the helper, and the rows after it are not checked.
void ExpectItemTexts(const TextCase* begin, const TextCase* end, const std::u16string& open,
                     const std::u16string& close) {
  for (const TextCase* c = begin; c != end; ++c) {
    SCOPED_TRACE(std::string(c->xml.begin(), c->xml.end()));
    XMLDocument doc(V(open + c->xml + close));
    ASSERT_TRUE(doc.FindElement(u"Item"));
    EXPECT_EQ(Text(doc.GetText()), c->text);
  }
}

TEST(XMLDocumentTest, GetTextUnescapesAndSkipsMarkup) {
  // Text is unescaped once: &amp;lt; becomes &lt; and is not read again. A reference needs its
  // semicolon, and names are matched in exact case. Up to seven digits are taken, so &#0000065; is
  // A, while the same number with eight stays as written. Content of blanks alone reads as empty,
  // but blanks around other text are kept. Comments and processing instructions drop out and the
  // pieces around them join, while CDATA content is copied without unescaping.
  const TextCase cases[] = {
      {u"<Item>a &amp;lt; b</Item>", u"a &lt; b"},
      {u"<Item>&#65;&#x42;</Item>", u"AB"},
      {u"<Item>&#0;</Item>", u"&#0;"},
      {u"<Item>&#0000065;</Item>", u"A"},
      {u"<Item>&#00000065;</Item>", u"&#00000065;"},
      {u"<Item>&#x0x41;</Item>", u"A"},
      {u"<Item>&#X41;</Item>", u"&#X41;"},
      {u"<Item>&lt&gt;&quot;&apos;</Item>", u"&lt>\"'"},
      {u"<Item>a&amp</Item>", u"a&amp"},
      {u"<Item>&AMP;</Item>", u"&AMP;"},
      {u"<Item> <!--c--> </Item>", u""},
      {u"<Item><b/></Item>", u""},
      {u"<Item/>", u""},
      {u"<Item></Item>", u""},
      {u"<Item>a<!--c-->b<?p?>c</Item>", u"abc"},
      {u"<Item><![CDATA[<x>&amp;]]></Item>", u"<x>&amp;"},
      {u"<Item>x<![C]]>y</Item>", u"xy"},
      {u"<Item>  keep \r\n blanks </Item>", u"  keep \r\n blanks "},
  };
  ExpectItemTexts(std::begin(cases), std::end(cases), u"", u"");
  XMLDocument none(V(u"<Item>x</Item>"));
  EXPECT_EQ(Text(none.GetText()), u"");  // no current element
}

// A reference names one character: beyond the 16-bit range it becomes a surrogate pair;
// what names no character, or has anything but digits, stays as it was written.
TEST(XMLDocumentTest, CharacterReferences) {
  // 0x1F600 less 0x10000 is 0xF600; its upper ten bits, 0x3D, are added to 0xD800 and its lower
  // ten, 0x200, to 0xDC00, giving D83D DE00. The values D800 to DFFF are halves of such pairs, not
  // characters, so a reference to one is left alone. After a failed reference reading resumes
  // close behind it: in &#&#66; the first two units stay and the second reference still becomes B.
  const TextCase cases[] = {
      {u"&#x1F600;", u"\xD83D\xDE00"},
      {u"&#128512;", u"\xD83D\xDE00"},
      {u"&#1114111;", u"\xDBFF\xDFFF"},
      {u"&#x10000;", u"\xD800\xDC00"},
      {u"&#xFFFF;", u"\xFFFF"},
      {u"&#xd7ff;", u"\xD7FF"},
      {u"&#xD800;", u"&#xD800;"},
      {u"&#xDFFF;", u"&#xDFFF;"},
      {u"&#x110000;", u"&#x110000;"},
      {u"&#1114112;", u"&#1114112;"},
      {u"&#x00;", u"&#x00;"},
      {u"&# -65;", u"&# -65;"},
      {u"&#+65;", u"&#+65;"},
      {u"&#-65;", u"&#-65;"},
      {u"&#6 5;", u"&#6 5;"},
      {u"&#12ab;", u"&#12ab;"},
      {u"&#x;", u"&#x;"},
      {u"&#;", u"&#;"},
      {u"&#65", u"&#65"},
      {u"&#&#66;", u"&#B"},
  };
  ExpectItemTexts(std::begin(cases), std::end(cases), u"<Item>", u"</Item>");
}

struct AttributeCase {
  std::u16string xml;
  std::u16string name;
  std::u16string value;
};

TEST(XMLDocumentTest, GetAttribute) {
  // An attribute without a value, or with nothing after its equals sign, reads as its own name; an
  // absent one reads as empty. Names ignore case but must match in full, so xy does not answer for
  // x. Text inside another attribute's quotes is not searched, and the first of two equal names
  // wins.
  const AttributeCase cases[] = {
      {u"<a x>", u"x", u"x"},
      {u"<a x=1/2>", u"x", u"1/2"},
      {u"<a x=\"1\" y='2'>", u"y", u"2"},
      {u"<a X=\"1\">", u"x", u"1"},
      {u"<a x = \"v\">", u"x", u"v"},
      {u"<a xy=\"1\">", u"x", u""},
      {u"<a x=\"a&amp;b&#x263A;\">", u"x", u"a&b\x263A"},
      {u"<a x y=\"2\">", u"x", u"x"},
      {u"<a y=\"x=1\">", u"x", u""},
      {u"<a x=>", u"x", u"x"},
      {u"<a/>", u"x", u""},
      {u"<a x='it\"s'/>", u"x", u"it\"s"},
      {u"<a x=\"1\" x=\"2\">", u"x", u"1"},
      {u"<a\tx=\"1\"\r\n>", u"x", u"1"},
  };
  for (const AttributeCase& c : cases) {
    SCOPED_TRACE(std::string(c.xml.begin(), c.xml.end()));
    XMLDocument doc(V(c.xml));
    ASSERT_TRUE(doc.FindElement(u"a"));
    EXPECT_EQ(Text(doc.GetAttribute(c.name.c_str())), c.value);
  }
}

// Directly below root the Items are a, b and d, the last spelled in lower case. c lies one level
// deeper in Other, and only b holds a Sub. The path tests count on this layout.
const char16_t kSearchDocument[] =
    u"<root>\r\n"
    u"  <Item Name=\"a\">1</Item>\r\n"
    u"  <Item Name=\"b\"><Sub/></Item>\r\n"
    u"  <Other x=\"1\"><Item Name=\"c\"/></Other>\r\n"
    u"  <item Name=\"d\"/>\r\n"
    u"</root>";

// A path tried on kSearchDocument and the element it must make current. name tells elements with
// the same tag apart.
struct PathCase {
  std::u16string path;
  std::u16string tag;   // empty: not found
  std::u16string name;  // its Name attribute
};

TEST(XMLDocumentTest, FindElementPathsFromTheTop) {
  // A number in brackets counts only the children that match the step: Item[3] passes over Other
  // and reaches d, while *[2] counts children of any name and reaches b. A name in brackets asks
  // for a child element, and one with "@" for an attribute. A number too large for 32 bits must
  // find nothing and not wrap round to a valid position.
  const PathCase cases[] = {
      {u"root", u"root", u""},
      {u"/root", u"root", u""},
      {u"/", u"root", u""},
      {u"*", u"root", u""},
      {u"ROOT", u"root", u""},
      {u"roo", u"", u""},
      {u"rootx", u"", u""},
      {u"root/Item", u"Item", u"a"},
      {u"root/Item[1]", u"Item", u"a"},
      {u"root/Item[2]", u"Item", u"b"},
      {u"root/Item[3]", u"item", u"d"},
      {u"root/Item[4]", u"", u""},
      {u"root/Item[99999999999999]", u"", u""},
      {u"root/Item[Sub]", u"Item", u"b"},
      {u"root/*[@x]", u"Other", u""},
      {u"root/*[2]", u"Item", u"b"},
      {u"root/Item[@Name]", u"Item", u"a"},
      {u"root/Item[@Nam]", u"", u""},
      {u"root/Other/Item", u"Item", u"c"},
      {u"root/Item/Sub", u"", u""},  // the first Item has no Sub; no backtracking
      {u"//Sub", u"Sub", u""},
      {u"//Item", u"Item", u"a"},
      {u"//Item/Sub", u"", u""},
      {u"nothing", u"", u""},
      {u"root/", u"", u""},
      {u"root/Item[2", u"Item", u"b"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    // A new document for each path, so that no search starts from the element found by the one
    // before.
    XMLDocument doc(kSearchDocument);
    const std::int32_t found = doc.FindElement(c.path.c_str());
    if (c.tag.empty()) {
      EXPECT_EQ(found, 0);
      // A search that fails leaves the position as it was, which is 0 in a new document.
      EXPECT_EQ(doc.GetCurrentPosition(), 0);
      continue;
    }
    ASSERT_NE(found, 0);
    EXPECT_EQ(doc.GetCurrentPosition(), found);
    EXPECT_EQ(doc.GetParentPosition(), doc.GetRecord(found).parent);
    EXPECT_EQ(doc.GetNodeKind(), 1);
    EXPECT_EQ(Text(doc.GetTagName(found)), c.tag);
    EXPECT_EQ(Text(doc.GetAttribute(u"Name")), c.name);
  }
}

TEST(XMLDocumentTest, FindElementMovesThroughLevels) {
  XMLDocument doc(kSearchDocument);
  ASSERT_TRUE(doc.FindElement(u"root"));
  EXPECT_EQ(doc.GetRecord(doc.GetCurrentPosition()).level, 0);
  ASSERT_TRUE(doc.EnterElement());
  // Entering makes root the parent and leaves no current child, so the next search starts with the
  // first child.
  EXPECT_EQ(doc.GetCurrentPosition(), 0);
  EXPECT_EQ(doc.GetNodeKind(), 0);
  std::u16string names;
  while (doc.FindElement(u"Item")) names += Text(doc.GetAttribute(u"Name"));
  // A relative search starts behind the current element, so the loop visits matches in turn and
  // stops at the first failure. c is missing because it is a child of Other, not of root.
  EXPECT_EQ(names, u"abd");
  // The failed search left d current; leaving remembers it, entering again returns to it.
  const std::int32_t d = doc.GetCurrentPosition();
  EXPECT_EQ(doc.GetRecord(d).level, 1);
  ASSERT_TRUE(doc.LeaveElement());
  EXPECT_EQ(doc.GetChildPosition(), d);
  EXPECT_EQ(doc.GetParentPosition(), 0);
  // Refused at the top level, with root still current; the EnterElement that follows depends on
  // that.
  EXPECT_FALSE(doc.LeaveElement());
  ASSERT_TRUE(doc.EnterElement());
  EXPECT_EQ(doc.GetCurrentPosition(), d);

  // "//" from the current element: into its children first, then onwards in document order.
  ASSERT_TRUE(doc.FindElement(u"/root/Other"));
  // The leading slash above started from the top even though root had been entered. The position
  // is now Other, which the next two searches continue from.
  ASSERT_TRUE(doc.FindElement(u"//Item"));
  EXPECT_EQ(Text(doc.GetAttribute(u"Name")), u"c");
  ASSERT_TRUE(doc.FindElement(u"//Item"));
  EXPECT_EQ(Text(doc.GetAttribute(u"Name")), u"d");
  EXPECT_EQ(doc.FindElement(u"//Item"), 0);
  // A document without a current element has nothing to enter.
  EXPECT_FALSE(XMLDocument().EnterElement());
}

TEST(XMLDocumentTest, AddElementBuildsADocument) {
  XMLDocument doc;
  EXPECT_EQ(Text(doc.GetResultText()), u"Empty document");
  ASSERT_TRUE(doc.AddElement(u"Item", u"a<b"));
  // AddElement makes the new element current, so SetAttribute works on it without a search.
  ASSERT_TRUE(doc.SetAttribute(u"Name", u"k"));
  ASSERT_TRUE(doc.AddElement(u"Item", u""));
  ASSERT_TRUE(doc.SetAttribute(u"Name", u"e"));
  // In element text a 1 is written as a reference, a 2 becomes a question mark and the tab stays.
  // The ampersand is escaped, but quotes need no escape outside a tag.
  ASSERT_TRUE(doc.AddElement(u"Item", u"\x01\x02\t&\"'"));
  EXPECT_EQ(Text(doc.GetDocumentText()),
            u"<Item Name=\"k\">a&lt;b</Item>\r\n<Item Name=\"e\"/>\r\n<Item>&#x1;?\t&amp;\"'</Item>\r\n");
  EXPECT_EQ(TopLevel(doc), (std::vector<std::u16string>{u"Item", u"Item", u"Item"}));
  ExpectReparsesTheSame(doc);
  const ElementRecord& first = doc.GetRecord(doc.GetRecord(0).firstChild);
  // <Item Name="k"> is 5 + 1 + 8 + 1 = 15 units. With the 6 units of a&lt;b and the 7 of </Item>
  // the element is 28 long; the line break behind it is not counted.
  EXPECT_EQ(first.startTagLength, 15);
  EXPECT_EQ(first.endTagLength, 7);
  EXPECT_EQ(first.length, 28);
}

TEST(XMLDocumentTest, AddElementPlacesAfterTheCurrentElement) {
  const VXString source(u"<a/>\r\n<c>x</c>");
  XMLDocument doc(source);
  ASSERT_TRUE(doc.FindElement(u"a"));
  ASSERT_TRUE(doc.AddElement(u"b", u"1"));
  // The line break behind a is passed over before b goes in, and b brings its own. c therefore
  // moves from 6 to 16, and reading its text below fails if its record did not follow.
  EXPECT_EQ(Text(doc.GetDocumentText()), u"<a/>\r\n<b>1</b>\r\n<c>x</c>");
  EXPECT_EQ(TopLevel(doc), (std::vector<std::u16string>{u"a", u"b", u"c"}));
  ExpectReparsesTheSame(doc);
  ASSERT_TRUE(doc.FindElement(u"c"));
  EXPECT_EQ(Text(doc.GetText()), u"x");
  EXPECT_EQ(Text(source), u"<a/>\r\n<c>x</c>");  // the document edits its own copy

  // Text other than white space after the current element keeps the point right after it.
  XMLDocument texty(V(u"<r><a/>t</r>"));
  ASSERT_TRUE(texty.FindElement(u"r/a"));
  ASSERT_TRUE(texty.AddElement(u"n", u""));
  EXPECT_EQ(Text(texty.GetDocumentText()), u"<r><a/><n/>\r\nt</r>");
  ExpectReparsesTheSame(texty);
}

TEST(XMLDocumentTest, AddElementBelowAParent) {
  XMLDocument doc(V(u"<r>\r\n</r><s/>"));
  ASSERT_TRUE(doc.FindElement(u"r"));
  ASSERT_TRUE(doc.EnterElement());
  // With r entered and no current child, x goes in before </r>. It is then current, so y lands
  // behind it.
  ASSERT_TRUE(doc.AddElement(u"x", u"1"));
  ASSERT_TRUE(doc.AddElement(u"y", u"2"));
  EXPECT_EQ(Text(doc.GetDocumentText()), u"<r>\r\n<x>1</x>\r\n<y>2</y>\r\n</r><s/>");
  EXPECT_EQ(doc.GetRecord(doc.GetCurrentPosition()).level, 1);
  ExpectReparsesTheSame(doc);
  ASSERT_TRUE(doc.FindElement(u"/s"));
  // 3 for <r>, 2 for the line break, 10 each for x and y with their line breaks and 4 for </r>
  // make 29.
  EXPECT_EQ(doc.GetRecord(doc.GetCurrentPosition()).start, 29);

  // An empty-element tag has no end tag to add before.
  XMLDocument empty(V(u"<r/>"));
  ASSERT_TRUE(empty.FindElement(u"r"));
  ASSERT_TRUE(empty.EnterElement());
  EXPECT_FALSE(empty.AddElement(u"x", u"1"));
  EXPECT_EQ(Text(empty.GetDocumentText()), u"<r/>");
}

TEST(XMLDocumentTest, EditsRefuseNamesThatWouldNotReadBack) {
  XMLDocument doc;
  // Every kind of name the header lists as refused, for both edits.
  const char16_t* const refused[] = {u"",    u"a b", u"a\tb", u"a\nb", u"1a", u"-a",  u"a<",   u"a>", u"a/b",
                                     u"a=b", u"a\"", u"a'",   u"?x",   u"a!", u"a\\", u"a[1]", u"a]", u"a&b"};
  // Compares pointers, not characters, which works because the names passed in come from the array
  // itself. The index is printed because a char16_t string does not show as text in a failure
  // message.
  const auto refused_index = [&](const char16_t* name) {
    return std::find(std::begin(refused), std::end(refused), name) - std::begin(refused);
  };
  for (const char16_t* name : refused) EXPECT_FALSE(doc.AddElement(name, u"x")) << refused_index(name);
  EXPECT_FALSE(doc.AddElement(nullptr, u"x"));
  EXPECT_FALSE(doc.SetAttribute(u"Name", u"v"));  // no current element
  EXPECT_EQ(Text(doc.GetDocumentText()), u"");
  // Digits, dots, hyphens and colons are accepted behind the first character; 1a and -a are
  // refused for how they begin.
  ASSERT_TRUE(doc.AddElement(u"ns:Item_1.x-y", u"x"));
  for (const char16_t* name : refused) EXPECT_FALSE(doc.SetAttribute(name, u"1")) << refused_index(name);
  EXPECT_FALSE(doc.SetAttribute(nullptr, u"1"));
  EXPECT_EQ(Text(doc.GetDocumentText()), u"<ns:Item_1.x-y>x</ns:Item_1.x-y>\r\n");
  EXPECT_TRUE(doc.SetAttribute(u"_a.b-c:d", u"1"));
}

// A single Item element, the attribute to set and the whole document text expected afterwards.
struct SetAttributeCase {
  std::u16string xml;
  std::u16string name;
  std::u16string value;
  std::u16string result;
};

TEST(XMLDocumentTest, SetAttributeReplacesOrInserts) {
  // A replaced attribute keeps the spelling of its name in the document, so setting Name changes
  // name='old' in place, and the new value gets double quotes whatever stood there. A new
  // attribute goes behind the last one, before any blanks and before "/>". Both kinds of quote are
  // escaped in a value, unlike in element text.
  const SetAttributeCase cases[] = {
      {u"<Item>x</Item>", u"Name", u"a\"b", u"<Item Name=\"a&quot;b\">x</Item>"},
      {u"<Item Name=\"a&quot;b\">x</Item>", u"Name", u"c", u"<Item Name=\"c\">x</Item>"},
      {u"<Item name='old' y=\"2\">x</Item>", u"Name", u"<'>", u"<Item name=\"&lt;&apos;&gt;\" y=\"2\">x</Item>"},
      {u"<Item x=1/2>x</Item>", u"x", u"v", u"<Item x=\"v\">x</Item>"},
      {u"<Item x>x</Item>", u"x", u"v", u"<Item x=\"v\">x</Item>"},
      {u"<Item x=>x</Item>", u"x", u"v", u"<Item x=\"v\">x</Item>"},
      {u"<Item/>", u"y", u"1", u"<Item y=\"1\"/>"},
      {u"<Item  >x</Item>", u"y", u"", u"<Item y=\"\"  >x</Item>"},
      {u"<Item a=\"1\">x</Item>", u"b", u"\x1b", u"<Item a=\"1\" b=\"?\">x</Item>"},
  };
  for (const SetAttributeCase& c : cases) {
    SCOPED_TRACE(std::string(c.xml.begin(), c.xml.end()));
    XMLDocument doc(V(c.xml));
    ASSERT_TRUE(doc.FindElement(u"Item"));
    // Taken before the edit, because a change in the start tag moves the content and the text must
    // still be read from its new place.
    const std::u16string before = Text(doc.GetText());
    ASSERT_TRUE(doc.SetAttribute(c.name.c_str(), c.value.c_str()));
    EXPECT_EQ(Text(doc.GetDocumentText()), c.result);
    EXPECT_EQ(Text(doc.GetText()), before);
    ExpectReparsesTheSame(doc);
  }
}

// An edit moves everything behind it: children, following siblings and their children,
// and grows the elements it lies in.
TEST(XMLDocumentTest, EditsShiftTheElementsBehind) {
  XMLDocument doc(V(u"<r><a><k>1</k></a><b><c>2</c></b></r><z/>"));
  ASSERT_TRUE(doc.FindElement(u"r/a"));
  // The insertion is 1 + 9 + 1 + 12 = 23 units. r and a start where they did and grow by 23; k
  // moves from 6 to 29, and b, c and z move by the same amount.
  ASSERT_TRUE(doc.SetAttribute(u"attribute", u"long value"));
  ExpectReparsesTheSame(doc);
  ASSERT_TRUE(doc.FindElement(u"/r/b/c"));
  EXPECT_EQ(Text(doc.GetText()), u"2");
  ASSERT_TRUE(doc.FindElement(u"/r/a/k"));
  EXPECT_EQ(Text(doc.GetText()), u"1");
  // k is current here, so leaving makes its parent a current and n is placed between a and b
  // instead of inside a.
  ASSERT_TRUE(doc.LeaveElement());
  ASSERT_TRUE(doc.AddElement(u"n", u"3"));
  ExpectReparsesTheSame(doc);
  EXPECT_EQ(Text(doc.GetDocumentText()),
            u"<r><a attribute=\"long value\"><k>1</k></a><n>3</n>\r\n<b><c>2</c></b></r><z/>");
  ASSERT_TRUE(doc.FindElement(u"/z"));
  // z began at 37; the attribute adds 23 and n with its line break 10, so both edits together put
  // it at 70.
  EXPECT_EQ(doc.GetRecord(doc.GetCurrentPosition()).start,
            static_cast<std::int32_t>(Text(doc.GetDocumentText()).find(u"<z/>")));
}

}  // namespace
