// Reading text content and attribute values, with entity and character-reference unescaping.
#include <algorithm>
#include <string>

#include "toolkit/XMLDocument.h"
#include "toolkit/XMLNodeScanner.h"

namespace {

struct Entity {
  const char16_t* name;  // after the "&", through the ";"
  std::int32_t length;
  char16_t unit;
};
// The ";" is part of each name, so "&lt" without it stays as written.
constexpr Entity kEntities[] = {
    {u"lt;", 3, u'<'}, {u"amp;", 4, u'&'}, {u"gt;", 3, u'>'}, {u"apos;", 5, u'\''}, {u"quot;", 5, u'"'},
};

// Enough for the highest character, 1114111 in decimal or 10FFFF in hex, and small enough that the
// value cannot overflow 32 bits. Leading zeros count as digits.
constexpr std::int32_t kMaxReferenceDigits = 7;

int DigitIn(char16_t unit, bool hex) {
  if (unit >= u'0' && unit <= u'9') return unit - u'0';
  if (!hex) return -1;
  if (unit >= u'a' && unit <= u'f') return unit - u'a' + 10;
  if (unit >= u'A' && unit <= u'F') return unit - u'A' + 10;
  return -1;
}

// A character reference at p (just after "&#"), ending before end. Returns the units used
// through its ";", or 0 when it is not one: no ";" within reach, anything but digits before
// it, or a value that is no character (0, a surrogate, above U+10FFFF).
std::int32_t ReadReference(const char16_t* p, const char16_t* end, std::u16string& out) {
  const char16_t* q = p;
  const bool hex = q < end && *q == u'x';
  if (hex) {
    ++q;
    // A doubled prefix is accepted: "&#x0x41;" reads as "A".
    if (end - q >= 2 && q[0] == u'0' && q[1] == u'x') q += 2;
  }
  const char16_t* digits = q;
  std::uint32_t value = 0;
  // Lets one digit more than the maximum through, so that the test below can tell a number that is
  // too long.
  for (; q < end && q - digits <= kMaxReferenceDigits; ++q) {
    const int digit = DigitIn(*q, hex);
    if (digit < 0) break;
    value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
  }
  if (q == digits || q - digits > kMaxReferenceDigits || q == end || *q != u';') return 0;
  if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return 0;
  // Split into a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which gives 0xD83D and 0xDE00.
  if (value > 0xFFFF) {
    value -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (value >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(value));
  }
  return static_cast<std::int32_t>(q + 1 - p);
}

// Works in a single pass and never reads its own output again, so "&amp;lt;" becomes "&lt;" and
// not "<".
void UnescapeInto(const char16_t* p, const char16_t* end, std::u16string& out) {
  while (p < end) {
    const char16_t* amp = p;
    while (amp < end && *amp != u'&') ++amp;
    out.append(p, amp);
    if (amp == end) return;
    p = amp + 1;
    bool replaced = false;
    for (const Entity& entity : kEntities) {
      if (end - p >= entity.length && std::char_traits<char16_t>::compare(p, entity.name, entity.length) == 0) {
        out.push_back(entity.unit);
        p += entity.length;
        replaced = true;
        break;
      }
    }
    if (replaced) continue;
    if (p < end && *p == u'#') {
      const std::int32_t used = ReadReference(p + 1, end, out);
      if (used) {
        // The 1 is for the "#", which ReadReference does not count: "&#65;" reports 3 units used.
        p += 1 + used;
        continue;
      }
    }
    // An "&" that begins nothing known is kept, and the units after it are copied by the next
    // round.
    out.push_back(u'&');
  }
}

VXString FromUnits(const std::u16string& units) {
  return VXString(units.data(), static_cast<std::int32_t>(units.size()));
}

}  // namespace

VXString XMLDocument::Unescape(std::int32_t begin, std::int32_t end) const {
  const char16_t* text = text_.c_str();
  std::u16string out;
  UnescapeInto(text + begin, text + end, out);
  return FromUnits(out);
}

VXString XMLDocument::GetText() const {
  if (!current_) return VXString();
  const ElementRecord& record = Record(current_);
  // Equal lengths mean that the record covers the start tag alone, so there is no content.
  if (record.firstChild || record.startTagLength == record.length) return VXString();
  // For "<a>hi</a>" the lengths are 3, 9 and 4, so the content is units 3 to 5.
  const std::int32_t begin = record.start + record.startTagLength;
  const std::int32_t end = record.start + record.length - record.endTagLength;
  if (end <= begin) return VXString();
  const char16_t* text = text_.c_str();
  bool markup = false;
  // Without a "<" the content is unescaped in one piece, white space included.
  for (std::int32_t i = begin; i < end && !markup; ++i) markup = text[i] == u'<';
  if (!markup) return Unescape(begin, end);

  // With markup inside, text nodes are unescaped and CDATA is copied as it stands. Comments,
  // processing instructions and nodes of white space alone add nothing.
  std::u16string out;
  XMLNode node;
  for (std::int32_t position = begin; position < end;) {
    const std::int32_t next = ScanXMLNode(text, position, node);
    if (next <= position) break;
    // The scanner does not know where the element's content ends, so a node running past it is cut
    // here.
    const std::int32_t nodeEnd = std::min(node.start + node.length, end);
    if (node.kind == kXMLNodeText) {
      UnescapeInto(text + node.start, text + nodeEnd, out);
    } else if (node.kind == kXMLNodeCData && nodeEnd - node.start >= 12) {
      out.append(text + node.start + 9, text + nodeEnd - 3);  // inside "<![CDATA[" and "]]>"
    }
    position = next;
  }
  return FromUnits(out);
}

// An attribute without a value, as b in "<a b>", yields its own name as written in the tag.
VXString XMLDocument::GetAttribute(const char16_t* name) const {
  if (!current_ || !name) return VXString();
  AttributeScan scan;
  if (!ScanAttribute(current_, name, scan)) return VXString();
  return scan.hasValue ? Unescape(scan.valueStart, scan.valueEnd) : Unescape(scan.nameStart, scan.nameEnd);
}
