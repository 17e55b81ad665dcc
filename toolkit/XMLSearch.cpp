// Element search by path and the attribute scanner of start tags.
#include <limits>

#include "toolkit/XMLDocument.h"
#include "toolkit/XMLNodeScanner.h"

namespace {

bool EndsUnquotedToken(char16_t unit) {
  return unit == u'=' || unit == u'>' || unit == u'/' || unit == u'?' || IsXMLWhiteSpace(unit);
}

}  // namespace

// Tokens of the start tag, bounded by its closing ">" so that nothing read or replaced can
// reach past the tag, whatever its quotes.
bool XMLDocument::ScanAttribute(std::int32_t index, const char16_t* name, AttributeScan& scan) const {
  const char16_t* text = text_.c_str();
  const ElementRecord& record = Record(index);
  // The offset of the tag's closing ">", which startTagLength includes.
  const std::int32_t limit = record.start + record.startTagLength - 1;
  // The first unquoted token is the tag name. A matching name after it sets remembered, and its
  // value is the token that follows an "=". For b in "<a b="1">" the value is units 6 to 7 and the
  // token 5 to 8.
  bool tagName = true, afterEqual = false, remembered = false;
  std::int32_t p = record.start + 1;
  for (;;) {
    // Kept from before the blanks so that a new attribute goes right behind the last token: "<a
    // />" has its insertion point at 2.
    const std::int32_t blank = p;
    while (p < limit && IsXMLWhiteSpace(text[p])) ++p;
    if (p >= limit) {
      scan.insertAt = blank;
      break;
    }
    const char16_t unit = text[p];
    if (unit == u'"' || unit == u'\'') {
      std::int32_t q = p + 1;
      while (q < limit && text[q] != unit) ++q;
      // A quote that is never closed ends at the limit, leaving the ">" outside the token.
      const std::int32_t end = q < limit ? q + 1 : q;
      if (afterEqual && remembered) {
        scan.hasValue = true;
        scan.valueStart = p + 1;
        scan.valueEnd = q;
        scan.tokenStart = p;
        scan.tokenEnd = end;
        return true;
      }
      // A quoted token that is not the wanted value is dropped whole, so names and "=" inside it
      // are never seen.
      afterEqual = false;
      p = end;
      continue;
    }
    std::int32_t q = p;
    if (afterEqual) {
      while (q < limit && !IsXMLWhiteSpace(text[q]) && text[q] != u'>') ++q;
    } else {
      while (q < limit && !EndsUnquotedToken(text[q])) ++q;
    }
    // A delimiter makes a token of one unit, which keeps the loop moving.
    if (q == p) ++q;
    // Outside a value, a "/" or "?" ends the scan even when more tokens follow.
    if (q == p + 1 && (unit == u'>' || (!afterEqual && (unit == u'/' || unit == u'?')))) {
      scan.insertAt = blank;
      break;
    }
    if (!afterEqual && q == p + 1 && unit == u'=') {
      afterEqual = true;
      if (remembered) scan.equalEnd = q;
      p = q;
      continue;
    }
    if (afterEqual) {
      if (remembered) {
        scan.hasValue = true;
        scan.valueStart = scan.tokenStart = p;
        scan.valueEnd = scan.tokenEnd = q;
        return true;
      }
      afterEqual = false;
    } else if (tagName) {
      tagName = false;
    } else {
      if (remembered) return true;  // another name came first: the value is the name itself
      // The first match wins among duplicates, since the scan returns at its value or at the next
      // name.
      if (NamesMatch(text + p, q - p, name, -1)) {
        remembered = true;
        scan.nameStart = p;
        scan.nameEnd = q;
      }
    }
    p = q;
  }
  return remembered;
}

bool XMLDocument::HasChildNamed(std::int32_t index, const char16_t* name) const {
  for (std::int32_t c = Record(index).firstChild; c; c = Record(c).nextSibling)
    if (NameMatches(c, name)) return true;
  return false;
}

// The element after index in document order: its first child when asked, else its next
// sibling, else the next sibling of its nearest ancestor that has one.
std::int32_t XMLDocument::NextInDocumentOrder(std::int32_t index, bool intoChildren) const {
  // Without intoChildren the element's whole subtree is skipped. The climb ends at parent 0, so
  // the virtual root's own links are never followed.
  if (intoChildren && Record(index).firstChild) return Record(index).firstChild;
  while (index) {
    if (Record(index).nextSibling) return Record(index).nextSibling;
    index = Record(index).parent;
  }
  return 0;
}

std::int32_t XMLDocument::FindPath(const char16_t* path) const {
  const char16_t* p = path;
  bool deep = false;
  // The start decides what repeated searches find. A relative path begins behind the current
  // element and "//" at the next one in document order, so the same call steps from match to
  // match; a single "/" always begins at the first top-level element.
  std::int32_t candidate;
  if (p[0] == u'/' && p[1] == u'/') {
    deep = true;
    p += 2;
    candidate = current_ ? NextInDocumentOrder(current_, true) : Record(0).firstChild;
  } else if (p[0] == u'/') {
    ++p;
    candidate = Record(0).firstChild;
  } else {
    candidate = current_ ? Record(current_).nextSibling : Record(parent_).firstChild;
  }
  // A path with no name returns the starting candidate whatever its name is.
  if (!*p) return candidate;

  for (;;) {
    const char16_t* nameEnd = p;
    while (*nameEnd && *nameEnd != u'/' && *nameEnd != u'[') ++nameEnd;
    const bool any = p[0] == u'*' && nameEnd == p + 1;
    // One predicate: [n], [@attribute] or [child].
    std::int64_t nth = 0;
    const char16_t* attribute = nullptr;
    const char16_t* child = nullptr;
    const char16_t* rest = nameEnd;
    if (*nameEnd == u'[') {
      const char16_t* inside = nameEnd + 1;
      // An index cannot begin with 0, so "[0]" is read as a child name. Large numbers stick at the
      // int32 maximum instead of overflowing.
      if (*inside >= u'1' && *inside <= u'9') {
        const char16_t* d = inside;
        for (; *d >= u'0' && *d <= u'9'; ++d)
          nth = std::min<std::int64_t>(nth * 10 + (*d - u'0'), std::numeric_limits<std::int32_t>::max());
        rest = *d ? d + 1 : d;
      } else {
        if (*inside == u'@')
          attribute = inside + 1;
        else
          child = inside;
        rest = inside;
        while (*rest && *rest != u']') ++rest;
        if (*rest) ++rest;
      }
    }
    const bool more = *rest == u'/';
    // A "//" path takes one segment only.
    if (more && deep) return 0;

    std::int32_t match = 0;
    for (; candidate; candidate = deep ? NextInDocumentOrder(candidate, true) : Record(candidate).nextSibling) {
      if (!any && !NameMatches(candidate, p)) continue;
      if (attribute) {
        AttributeScan scan;
        if (!ScanAttribute(candidate, attribute, scan)) continue;
      }
      if (child && !HasChildNamed(candidate, child)) continue;
      match = candidate;
      // The first match counts as 1, and only later siblings of the same name are counted, after
      // "//" as well. For "a[3]" two more are needed; running out of siblings gives 0.
      for (std::int64_t counted = 1; counted < nth;) {
        match = Record(match).nextSibling;
        if (!match) return 0;
        if (any || NameMatches(match, p)) ++counted;
      }
      break;
    }
    if (!match) return 0;
    if (!more) return match;
    // The first match is final: if its children lack the next segment, later siblings of it are
    // not tried. From here on all children are searched, whatever was current.
    candidate = Record(match).firstChild;
    p = rest + 1;
  }
}

// A null path acts as an empty one. When nothing is found the position stays as it was.
std::int32_t XMLDocument::FindElement(const char16_t* path) {
  const std::int32_t found = FindPath(path ? path : u"");
  if (found) {
    parent_ = Record(found).parent;
    current_ = found;
    child_ = 0;
    nodeOffset_ = nodeLength_ = 0;
    nodeKind_ = 1;
  }
  return found;
}
