/*
 * Cuts one node out of a terminated text per call and describes it in the caller's XMLNode.
 * ScanXMLNode sets up a Scan for one position, and Run chooses the kind from the first units there
 * and looks for the node's end. Complete markup leaves through Finish, while bad markup leaves
 * through Fault or Unterminated, which mark the node malformed and still return a position to go
 * on from. No state is kept between calls, so a caller walks the text by passing each returned
 * position back in. The message is written only for a fault and is otherwise left as it was, so it
 * counts only on a malformed node.
 */
#include "toolkit/XMLNodeScanner.h"

// Everything up to "9" is refused at once, which covers the terminator, white space, quotes, "!",
// "/" and digits. Above that only the listed units are refused, so ":", "_" and all non-ASCII
// units pass.
bool IsXMLNameStart(char16_t unit) {
  if (unit <= u'9') return false;
  switch (unit) {
    case u';':
    case u'<':
    case u'=':
    case u'>':
    case u'?':
    case u'@':
    case u'[':
    case u'\\':
    case u']':
    case u'^':
    case u'`':
      return false;
    default:
      return true;
  }
}

namespace {

// Quotes, "=" and "<" do not end a name, which is why StartTag has to look for quotes inside it.
bool EndsName(char16_t unit) { return unit == 0 || unit == u'/' || unit == u'>' || IsXMLWhiteSpace(unit); }

// The ">" closing a node that opened at start and ends in a marker of ">" preceded by the
// units of `before` (one or two). Returns the position of that ">", or of the terminator
// when there is none.
std::int32_t FindMarker(const char16_t* text, std::int32_t start, std::int32_t p, const char16_t* before) {
  const std::int32_t markerLength = before[1] ? 3 : 2;
  for (;; ++p) {
    const char16_t unit = text[p];
    if (unit == 0) return p;
    if (unit != u'>' || p - start <= markerLength) continue;
    if (markerLength == 2 ? text[p - 1] == before[0] : text[p - 2] == before[0] && text[p - 1] == before[1]) return p;
  }
}

// Pays no heed to quotes, so a ">" inside a quoted value ends the search too. Without one it
// returns the terminator's position.
std::int32_t FindGreater(const char16_t* text, std::int32_t p) {
  while (text[p] && text[p] != u'>') ++p;
  return p;
}

class Scan {
 public:
  Scan(const char16_t* text, std::int32_t start, XMLNode& node) : text_(text), start_(start), node_(node) {}

  std::int32_t Run();

 private:
  // Takes the position a search stopped at, which may be the terminator; that case becomes a
  // malformed node here, so the searches need not report failure themselves.
  std::int32_t Finish(std::int32_t kind, std::int32_t greater) {
    if (!text_[greater]) return Unterminated(UnterminatedWord(kind));
    node_.kind = kind;
    node_.length = greater + 1 - start_;
    return greater + 1;
  }
  std::int32_t Unterminated(const char16_t* what);
  // A fault at the unit p: the node runs on to the next ">" or stops before the next "<".
  std::int32_t Fault(const char16_t* what, std::int32_t p, std::int32_t offset);
  std::int32_t StartTag();
  std::int32_t DocumentType();
  void Name(std::int32_t nameStart) {
    std::int32_t p = nameStart;
    while (!EndsName(text_[p])) ++p;
    node_.nameStart = nameStart;
    node_.nameLength = p - nameStart;
  }
  static const char16_t* UnterminatedWord(std::int32_t kind) {
    switch (kind) {
      case kXMLNodeStartTag:
        return u"Element tag";
      case kXMLNodeEndTag:
        return u"Element end tag";
      case kXMLNodeCData:
        return u"CDATA Section";
      case kXMLNodeProcessingInstruction:
        return u"Processing instruction";
      case kXMLNodeComment:
        return u"Comment";
      case kXMLNodeDocumentType:
        return u"Doctype";
      default:
        return u"tag";
    }
  }

  const char16_t* text_;
  std::int32_t start_;
  XMLNode& node_;
};

// Takes all the remaining text into the node, so the next scan finds the end of the text. The name
// is cleared because Name may already have filled it in.
std::int32_t Scan::Unterminated(const char16_t* what) {
  std::int32_t end = start_;
  while (text_[end]) ++end;
  node_.kind = kXMLNodeMalformed;
  node_.length = end - start_;
  node_.nameStart = node_.nameLength = 0;
  node_.message.Format(u"%s at offset %d unterminated", what, start_);
  return end;
}

// The offset goes into the message only; p is where the skipping starts. In "<1<b>" the node is
// "<1", 2 units long, and the next scan begins at "<b>". Callers pass a p behind start_, so the
// scan always advances.
std::int32_t Scan::Fault(const char16_t* what, std::int32_t p, std::int32_t offset) {
  for (;; ++p) {
    const char16_t unit = text_[p];
    if (unit == 0) return Unterminated(u"tag");
    if (unit == u'<') break;
    if (unit == u'>') {
      ++p;
      break;
    }
  }
  node_.kind = kXMLNodeMalformed;
  node_.length = p - start_;
  node_.nameStart = node_.nameLength = 0;
  node_.message.Format(u"Incorrect %s at offset %d", what, offset);
  return p;
}

std::int32_t Scan::StartTag() {
  const std::int32_t nameStart = start_ + 1;
  Name(nameStart);
  bool doubleQuoted = false, singleQuoted = false;
  std::int32_t p = nameStart + node_.nameLength;
  // Brings the quote state up to date for the name just passed. In "<a"/>">" the name is a", so
  // the first ">" is quoted and the tag ends at the last one.
  for (std::int32_t q = nameStart; q < p; ++q) {
    if (text_[q] == u'"' && !singleQuoted) doubleQuoted = !doubleQuoted;
    if (text_[q] == u'\'' && !doubleQuoted) singleQuoted = !singleQuoted;
  }
  for (;; ++p) {
    const char16_t unit = text_[p];
    if (unit == 0) return Unterminated(UnterminatedWord(kXMLNodeStartTag));
    if (unit == u'"') {
      if (!singleQuoted) doubleQuoted = !doubleQuoted;
    } else if (unit == u'\'') {
      if (!doubleQuoted) singleQuoted = !singleQuoted;
    } else if (unit == u'>' && !doubleQuoted && !singleQuoted) {
      break;
    }
  }
  // Only a "/" directly before the ">" counts; "<a / >" is not marked empty.
  if (text_[p - 1] == u'/') node_.flags |= kXMLNodeEmpty;
  return Finish(kXMLNodeStartTag, p);
}

std::int32_t Scan::DocumentType() {
  std::int32_t p = start_ + 3;  // after "<!D"
  // Messages name the doctype's own offset until an inner item has been passed, then the end of
  // the latest one.
  std::int32_t faultOffset = start_;
  for (;; ++p) {
    const char16_t unit = text_[p];
    if (unit == 0) return Unterminated(u"Doctype");
    // Square brackets are not tracked: the first ">" outside an inner item ends the doctype. In
    // "<!DOCTYPE a [<!ENTITY b "c">]>" the first ">" belongs to the entity and is jumped over
    // below.
    if (unit == u'>') return Finish(kXMLNodeDocumentType, p);
    if (unit != u'<') continue;
    // An inner comment, processing instruction or markup declaration; it ends at its own marker.
    const std::int32_t inner = p;
    std::int32_t end;
    const char16_t next = text_[p + 1];
    if (next == u'?') {
      end = FindMarker(text_, inner, p + 2, u"?");
    } else if (next == u'!') {
      const char16_t what = text_[p + 2];
      if (what == u'-') {
        if (text_[p + 3] != u'-') return Fault(u"comment tag", p + 3, faultOffset);
        end = FindMarker(text_, inner, p + 4, u"--");
      } else if (what == u'E' || what == u'A' || what == u'N') {
        end = FindGreater(text_, p + 3);
      } else {
        return Fault(u"! tag", p + 2, faultOffset);
      }
    } else if (IsXMLNameStart(next) || next == u'/') {
      end = FindGreater(text_, p + 1);
    } else {
      return Fault(u"tag name character", p + 1, faultOffset);
    }
    // One test for all the searches above, each of which stops at the terminator when it finds no
    // end.
    if (!text_[end]) return Unterminated(u"Doctype");
    p = end;
    faultOffset = end;
  }
}

std::int32_t Scan::Run() {
  node_.start = start_;
  node_.flags = 0;
  node_.nameStart = 0;
  node_.nameLength = 0;
  const char16_t first = text_[start_];
  // The position is returned unchanged here, so a loop over nodes has to test for this kind or for
  // lack of progress.
  if (first == 0) {
    node_.kind = kXMLNodeEndOfText;
    node_.length = 0;
    return start_;
  }
  if (first != u'<') {
    std::int32_t p = start_;
    node_.kind = kXMLNodeWhiteSpace;
    while (IsXMLWhiteSpace(text_[p])) ++p;
    // White space followed by other units belongs to the text node, leading blanks included. A
    // text node also ends just after a ">", so "a>b" gives "a>" and then "b".
    if (text_[p] != 0 && text_[p] != u'<') {
      node_.kind = kXMLNodeText;
      for (;; ++p) {
        const char16_t unit = text_[p];
        if (unit == 0 || unit == u'<') break;
        if (unit == u'>') {
          ++p;
          break;
        }
      }
    }
    node_.length = p - start_;
    return p;
  }
  const std::int32_t p = start_ + 1;
  const char16_t unit = text_[p];
  // Can be tested first because "/", "?" and "!" are no name starts.
  if (IsXMLNameStart(unit)) return StartTag();
  if (unit == u'/') {
    Name(p + 1);
    return Finish(kXMLNodeEndTag, FindGreater(text_, p + 1));
  }
  if (unit == u'?') {
    Name(p + 1);
    return Finish(kXMLNodeProcessingInstruction, FindMarker(text_, start_, p + 1, u"?"));
  }
  if (unit != u'!') return Fault(u"tag name character", p, start_);
  const char16_t bang = text_[p + 1];
  if (bang == u'-') {
    if (text_[p + 2] != u'-') return Fault(u"comment tag", p + 2, start_);
    return Finish(kXMLNodeComment, FindMarker(text_, start_, p + 3, u"--"));
  }
  if (bang == u'[') {
    if (text_[p + 2] != u'C') return Fault(u"tag", p + 2, start_);
    return Finish(kXMLNodeCData, FindMarker(text_, start_, p + 3, u"]]"));
  }
  if (bang == u'D') return DocumentType();
  return Fault(u"! tag", p + 1, start_);
}

}  // namespace

std::int32_t ScanXMLNode(const char16_t* text, std::int32_t position, XMLNode& node) {
  return Scan(text, position, node).Run();
}
