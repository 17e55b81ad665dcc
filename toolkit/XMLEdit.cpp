// Editing: adding elements and setting attributes. The text changes in place and the offsets
// of everything behind the edit move with it; nothing is parsed again.
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "toolkit/XMLDocument.h"
#include "toolkit/XMLNodeScanner.h"

namespace {

constexpr std::uint32_t kEscapeElementText = 0x32;
constexpr std::uint32_t kEscapeAttributeValue = 0x3E;

// A name the scanner reads back as exactly this one name, so that an edit never changes how
// the text around it parses.
bool IsWritableName(const char16_t* name) {
  if (!name || !IsXMLNameStart(name[0])) return false;
  for (const char16_t* p = name; *p; ++p) {
    switch (*p) {
      case u'<':
      case u'>':
      case u'/':
      case u'=':
      case u'"':
      case u'\'':
      case u'?':
      case u'!':
      case u'\\':
      case u'[':
      case u']':
      case u'&':
        return false;
      default:
        if (IsXMLWhiteSpace(*p)) return false;
    }
  }
  return true;
}

// Throws instead of narrowing a size that does not fit. The largest length allowed is one below
// the int32 maximum, so length + 1 can still be formed.
std::int32_t CheckedLength(std::size_t n) {
  if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() - 1)) throw std::bad_alloc();
  return static_cast<std::int32_t>(n);
}

}  // namespace

// Replaces count units at offset by newCount others; a count of 0 is a plain insertion. Only the
// text changes, so the caller must correct the records afterwards. The units must not lie inside
// text_, because its tail moves before they are copied.
void XMLDocument::ReplaceText(std::int32_t offset, std::int32_t count, const char16_t* units, std::int32_t newCount) {
  const std::int32_t oldLength = text_.GetLength();
  const std::int32_t newLength = CheckedLength(static_cast<std::size_t>(oldLength) - count + newCount);
  char16_t* buffer = text_.GetBuffer(newLength);
  // The tail moves first, else the new units could overwrite it, and its old and new place may
  // overlap. With 10 units, offset 4, count 2 and newCount 5, the 4 units at 6 move to 9 and the
  // length becomes 13.
  std::memmove(buffer + offset + newCount, buffer + offset + count,
               sizeof(char16_t) * static_cast<std::size_t>(oldLength - offset - count));
  std::memcpy(buffer + offset, units, sizeof(char16_t) * static_cast<std::size_t>(newCount));
  text_.ReleaseBuffer(newLength);
}

// Every element behind the edit of element index moves by delta: its descendants, its
// following siblings and theirs, and so on up; the ancestors it lies in grow instead.
void XMLDocument::ShiftAfter(std::int32_t index, std::int32_t delta) {
  // Walks the subtree in document order by its links alone, so deep nesting costs no stack. From a
  // leaf it climbs to the nearest node with a next sibling and stops at top, whose own siblings
  // are left to the caller.
  auto shiftSubtree = [this, delta](std::int32_t top, bool withTop) {
    if (withTop) Record(top).start += delta;
    std::int32_t c = Record(top).firstChild;
    while (c) {
      Record(c).start += delta;
      if (Record(c).firstChild) {
        c = Record(c).firstChild;
        continue;
      }
      while (c != top && !Record(c).nextSibling) c = Record(c).parent;
      c = c == top ? 0 : Record(c).nextSibling;
    }
  };
  // The edited element keeps its start, since the edit lies at or behind it; its own lengths are
  // the caller's business.
  shiftSubtree(index, false);
  for (std::int32_t node = index; node;) {
    for (std::int32_t s = Record(node).nextSibling; s; s = Record(s).nextSibling) shiftSubtree(s, true);
    node = Record(node).parent;
    // The last round reaches record 0 and lengthens it too before the loop ends. AddElement relies
    // on that to find the end of the text.
    Record(node).length += delta;
  }
}

// Also returns false for a name that IsWritableName refuses. Null text counts as empty.
bool XMLDocument::AddElement(const char16_t* name, const char16_t* text) {
  if (!IsWritableName(name)) return false;
  const std::int32_t parent = parent_;
  if (parent && !Record(parent).endTagLength) return false;  // no end tag to add before

  VXString escaped(text ? text : u"");
  escaped.EscapeXML(kEscapeElementText);
  const std::size_t nameLength = std::char_traits<char16_t>::length(name);
  std::u16string element;
  element.reserve(2 * nameLength + static_cast<std::size_t>(escaped.GetLength()) + 7);
  element += u'<';
  element += name;
  std::size_t startTag, endTag;
  // Empty text gives the short form: "ab" becomes "<ab/>", 5 units and no end tag, so a later
  // AddElement below it returns false. With text the tags are "<ab>" and "</ab>", 4 and 5 units.
  if (escaped.IsEmpty()) {
    element += u"/>";
    startTag = nameLength + 3;
    endTag = 0;
  } else {
    element += u'>';
    element.append(escaped.c_str(), static_cast<std::size_t>(escaped.GetLength()));
    element += u"</";
    element += name;
    element += u'>';
    startTag = nameLength + 2;
    endTag = nameLength + 3;
  }
  // The record's length leaves out the line break that follows the element, while the text grows
  // by both: 5 against 7 units for "<ab/>".
  const std::int32_t length = CheckedLength(element.size());
  element += u"\r\n";
  const std::int32_t inserted = CheckedLength(element.size());
  // Checked before a record is taken, so a text that would grow too long throws with index and
  // text unchanged.
  if (inserted > std::numeric_limits<std::int32_t>::max() - 1 - text_.GetLength()) throw std::bad_alloc();

  const ElementRecord& up = Record(parent);
  std::int32_t point =
      current_ ? Record(current_).start + Record(current_).length : up.start + up.length - up.endTagLength;
  // White space before the next tag or the end of the text stays in front of the new element;
  // before other text the point does not move. After the first element of "<a/>\r\n<b/>" the point
  // goes from 4 to 6.
  const char16_t* units = text_.c_str();
  std::int32_t skip = point;
  while (IsXMLWhiteSpace(units[skip])) ++skip;
  if (units[skip] == 0 || units[skip] == u'<') point = skip;

  const std::int32_t index = TakeRecord();
  ElementRecord& record = Record(index);
  // Cleared before linking, since clearing it later would wipe the links. Linking in turn must
  // come before ShiftAfter, which finds the elements to move through them.
  record = ElementRecord{};
  if (current_)
    LinkAfter(current_, index);
  else
    LinkLast(parent, index);
  record.start = point;
  record.length = length;
  record.startTagLength = static_cast<std::int32_t>(startTag);
  record.endTagLength = static_cast<std::int32_t>(endTag);
  record.level = parent ? Record(parent).level + 1 : Record(0).level;
  ReplaceText(point, 0, element.data(), inserted);
  ShiftAfter(index, inserted);

  current_ = index;
  child_ = 0;
  nodeOffset_ = nodeLength_ = 0;
  nodeKind_ = 1;
  return true;
}

bool XMLDocument::SetAttribute(const char16_t* name, const char16_t* value) {
  if (!current_ || !IsWritableName(name)) return false;
  VXString escaped(value ? value : u"");
  escaped.EscapeXML(kEscapeAttributeValue);
  std::u16string quoted;
  quoted.reserve(static_cast<std::size_t>(escaped.GetLength()) + 2);
  quoted += u'"';
  quoted.append(escaped.c_str(), static_cast<std::size_t>(escaped.GetLength()));
  quoted += u'"';

  AttributeScan scan;
  std::int32_t offset, count = 0;
  std::u16string replacement;
  if (ScanAttribute(current_, name, scan)) {
    // The value is always written in double quotes, and what is replaced depends on the tag. In
    // "<a b='1'>" units 5 to 8 go, quotes included; in "<a b=>" the value goes in after the "=";
    // in "<a b c>" the "=" is added too, right after b.
    if (scan.hasValue) {
      offset = scan.tokenStart;
      count = scan.tokenEnd - scan.tokenStart;
      replacement = quoted;
    } else if (scan.equalEnd >= 0) {
      offset = scan.equalEnd;
      replacement = quoted;
    } else {
      offset = scan.nameEnd;
      replacement.push_back(u'=');
      replacement += quoted;
    }
  } else {
    offset = scan.insertAt;
    replacement.push_back(u' ');
    replacement += name;
    replacement += u'=';
    replacement += quoted;
  }
  const std::int32_t newCount = CheckedLength(replacement.size());
  if (newCount - count > std::numeric_limits<std::int32_t>::max() - 1 - text_.GetLength()) throw std::bad_alloc();
  ReplaceText(offset, count, replacement.data(), newCount);
  // Negative when the new value is shorter; everything behind the tag then moves back.
  const std::int32_t delta = newCount - count;
  ElementRecord& record = Record(current_);
  record.startTagLength += delta;
  record.length += delta;
  ShiftAfter(current_, delta);
  return true;
}
