// The document's construction, its element storage and the index builder.
#include "toolkit/XMLDocument.h"

#include <algorithm>
#include <new>

#include "toolkit/XMLNodeScanner.h"

XMLDocument::XMLDocument() : XMLDocument(VXString()) {}

XMLDocument::XMLDocument(const VXString& text) : text_(text) { Parse(); }

XMLDocument::~XMLDocument() = default;

void XMLDocument::ResetPosition() {
  parent_ = current_ = child_ = 0;
  nodeKind_ = nodeOffset_ = nodeLength_ = 0;
}

// Segments of kSegmentRecords records, so that growing never moves a full segment.
void XMLDocument::EnsureRecords(std::int32_t wanted) {
  while (recordsAllocated_ < wanted) {
    // Only a partly sized last segment is replaced, by a larger copy, which invalidates references
    // to its records. With S records per segment, growing from 2S + 5 to 2S + 9 copies five
    // records and leaves the first two segments in place.
    const std::int32_t inLast = recordsAllocated_ % kSegmentRecords;
    const std::int32_t base = recordsAllocated_ - inLast;
    const std::int32_t size =
        static_cast<std::int32_t>(std::min<std::int64_t>(kSegmentRecords, static_cast<std::int64_t>(wanted) - base));
    std::unique_ptr<ElementRecord[]> segment(new ElementRecord[static_cast<std::size_t>(size)]);
    if (inLast) {
      std::copy_n(segments_.back().get(), inLast, segment.get());
      segments_.back() = std::move(segment);
    } else {
      if (segments_.size() == segments_.capacity()) segments_.reserve(segments_.size() * 2 + 4);
      segments_.push_back(std::move(segment));
    }
    recordsAllocated_ = base + size;
  }
}

std::int32_t XMLDocument::TakeRecord() {
  // Free records are chained through nextSibling, and 0 ends the chain because record 0 is never
  // free. A reused record still holds its old fields, so the caller has to reset it.
  if (freeList_) {
    const std::int32_t index = freeList_;
    freeList_ = Record(index).nextSibling;
    return index;
  }
  if (nextFree_ >= recordsAllocated_) {
    if (nextFree_ == INT32_MAX) throw std::bad_alloc();
    const std::int64_t n = nextFree_;
    // One and a half times, but never past the end of the segment after the last one.
    const std::int64_t nextSegmentEnd = ((recordsAllocated_ - 1) / kSegmentRecords + 2) * std::int64_t{kSegmentRecords};
    // The lower bound of n + 1 guarantees progress where half of n rounds to nothing: n = 1 would
    // otherwise stay at 1. The sums are 64-bit, so a large n cannot overflow before it is capped.
    const std::int64_t grown = std::max(n + 1, std::min({n + n / 2, nextSegmentEnd, std::int64_t{INT32_MAX}}));
    EnsureRecords(static_cast<std::int32_t>(grown));
  }
  return nextFree_++;
}

// The first child's previousSibling holds the last child, so appending needs no walk. Children 5,
// 6 and 7 have the back links 7, 5 and 6, while the forward links end in 0; an only child points
// back at itself. The first-child flag marks the back link that wraps round.
void XMLDocument::LinkLast(std::int32_t parent, std::int32_t index) {
  ElementRecord& record = Record(index);
  ElementRecord& up = Record(parent);
  record.parent = parent;
  record.nextSibling = 0;
  if (!up.firstChild) {
    up.firstChild = index;
    record.previousSibling = index;
    record.flags |= kXMLElementFirstChild;
    return;
  }
  ElementRecord& first = Record(up.firstChild);
  const std::int32_t last = first.previousSibling;
  Record(last).nextSibling = index;
  record.previousSibling = last;
  first.previousSibling = index;
}

void XMLDocument::LinkAfter(std::int32_t previous, std::int32_t index) {
  ElementRecord& record = Record(index);
  ElementRecord& before = Record(previous);
  record.parent = before.parent;
  record.nextSibling = before.nextSibling;
  record.previousSibling = previous;
  before.nextSibling = index;
  // A new last child must also become the back link of the first child, or the next LinkLast would
  // append after the wrong element.
  if (record.nextSibling)
    Record(record.nextSibling).previousSibling = index;
  else
    Record(Record(record.parent).firstChild).previousSibling = index;
}

// Compares a name in the text with a wanted name. A wantedLength of -1 means that wanted ends at
// its terminator or at a delimiter, so "item" matches "item[2]" but not "items".
bool XMLDocument::NamesMatch(const char16_t* span, std::int32_t length, const char16_t* wanted,
                             std::int32_t wantedLength) const {
  if (wantedLength >= 0 && length > wantedLength) return false;
  const bool noCase = (flags_ & kXMLNoCaseNames) != 0;
  VXStringGlobals* manager = GetStringManager();
  for (std::int32_t i = 0; i < length; ++i) {
    const char16_t a = span[i], b = wanted[i];
    if (b == 0) return false;
    if (a != b && (!noCase || manager->Fold(a) != manager->Fold(b))) return false;
  }
  // With equal lengths the unit after wanted is not looked at: it may be a tab or '>' from the
  // document, which the list below would refuse.
  const char16_t next = wantedLength == length ? char16_t{0} : wanted[length];
  return next == 0 || next == u' ' || next == u'=' || next == u'/' || next == u'[' || next == u']';
}

namespace {

bool EndsTagName(char16_t unit) {
  switch (unit) {
    case u' ':
    case u'\t':
    case u'\n':
    case u'\r':
    case u'<':
    case u'>':
    case u'=':
    case u'\\':
    case u'/':
    case u'?':
    case u'!':
    // Counting the terminator as an end keeps the name scan inside the text.
    case 0:
      return true;
    default:
      return false;
  }
}

}  // namespace

void XMLDocument::TagNameSpan(std::int32_t index, std::int32_t& begin, std::int32_t& length) const {
  const char16_t* text = text_.c_str();
  std::int32_t p = Record(index).start + 1;
  while (IsXMLWhiteSpace(text[p])) ++p;
  std::int32_t end = p;
  while (!EndsTagName(text[end])) ++end;
  // A tag that begins with a delimiter gets that one unit as its name, so "<?" yields "?". At the
  // end of the text the name stays empty.
  if (end == p && text[p]) ++end;
  begin = p;
  length = end - p;
}

VXString XMLDocument::GetTagName(std::int32_t index) const {
  if (index <= 0 || index >= nextFree_) return VXString();
  std::int32_t begin, length;
  TagNameSpan(index, begin, length);
  return VXString(text_.c_str() + begin, length);
}

bool XMLDocument::NameMatches(std::int32_t index, const char16_t* wanted) const {
  std::int32_t begin, length;
  TagNameSpan(index, begin, length);
  return NamesMatch(text_.c_str() + begin, length, wanted, -1);
}

// Innermost first, within one run of closings; the caller reparents the moved children once
// the run is over, so that an element moved up several levels is touched once.
void XMLDocument::CloseNeverEnded(const OpenElement& open, const XMLNode* endTag) {
  const std::int32_t index = open.index;
  Record(0).flags |= kXMLElementNotWellFormed;
  ElementRecord& record = Record(index);
  // Without an end tag the element shrinks to its start tag, and whatever followed it now belongs
  // to the parent.
  record.endTagLength = 0;
  record.flags |= kXMLElementNeverEnded;
  record.length = record.startTagLength;
  if (record.firstChild) {
    // The element is the last child of its parent: its children follow it there.
    const std::int32_t first = record.firstChild;
    ElementRecord& firstRecord = Record(first);
    const std::int32_t last = firstRecord.previousSibling;
    firstRecord.flags &= ~kXMLElementFirstChild;
    firstRecord.previousSibling = index;
    // Splices the whole child chain in behind the element. For <a><b><c/></a>, b loses its child,
    // c follows b, and the first child of a points back at c as the last one.
    record.nextSibling = first;
    record.firstChild = 0;
    Record(Record(record.parent).firstChild).previousSibling = last;
  }
  // The faulty markup came after the start tag, so it now lies in the parent and the mark moves
  // there.
  if (record.flags & kXMLElementFault) {
    record.flags &= ~kXMLElementFault;
    Record(record.parent).flags |= kXMLElementFault;
  }
  // The first problem found keeps its message; later ones only set flags.
  if (!result_.IsEmpty()) return;
  const VXString name(text_.c_str() + open.nameStart, open.nameLength);
  if (endTag) {
    const VXString endName(text_.c_str() + endTag->nameStart, endTag->nameLength);
    result_.Format(u"End tag '%s' at offset %d does not match start tag '%s' at offset %d", endName, endTag->start + 1,
                   name, record.start);
  } else {
    result_.Format(u"Element '%s' at offset %d not ended", name, record.start);
  }
}

// Closes the open elements from position keep upwards as never ended. Going from the inside out,
// each step hands on the children gathered so far. In <a><b><c><d/></a> with keep = 1, d moves
// behind c, then c and d move behind b, and the final walk from b gives both the parent a.
void XMLDocument::CloseRun(std::vector<OpenElement>& open, std::size_t keep, const XMLNode* endTag) {
  if (open.size() <= keep) return;
  for (std::size_t i = open.size(); i-- > keep;) CloseNeverEnded(open[i], endTag);
  const std::int32_t outer = open[keep].index;
  const std::int32_t parent = Record(outer).parent;
  for (std::int32_t c = Record(outer).nextSibling; c; c = Record(c).nextSibling) Record(c).parent = parent;
  open.resize(keep);
}

void XMLDocument::Parse() {
  const std::int32_t textLength = text_.GetLength();
  // Guesses one element per 64 units: 6,400 units reserve 108 records. The extra 8 ensure that
  // record 0 exists even for an empty text.
  EnsureRecords(textLength / 64 + 8);
  // Index 0 is the document itself and also means "none" in every link, so elements start at 1.
  nextFree_ = 1;
  freeList_ = 0;
  Record(0) = ElementRecord{};
  result_.Empty();
  if (textLength == 0) {
    result_ = u"Empty document";
    ResetPosition();
    return;
  }

  const char16_t* text = text_.c_str();
  std::vector<OpenElement> open;
  XMLNode node;
  std::int32_t rootElement = 0;
  for (std::int32_t position = 0;;) {
    position = ScanXMLNode(text, position, node);
    if (node.kind == kXMLNodeStartTag) {
      // The record is taken before any reference is formed, since growing may move a partly sized
      // segment. It must be cleared before LinkLast, which sets the first-child flag in it.
      const std::int32_t index = TakeRecord();
      ElementRecord& record = Record(index);
      record = ElementRecord{};
      LinkLast(open.empty() ? 0 : open.back().index, index);
      record.level = Record(0).level + static_cast<std::int32_t>(open.size());
      record.start = node.start;
      record.startTagLength = node.length;
      record.length = node.length;
      if (!(node.flags & kXMLNodeEmpty)) {
        if (open.size() == open.capacity()) open.reserve(open.capacity() * 2 + 6);
        open.push_back({index, node.nameStart, node.nameLength});
      }
      if (!rootElement) rootElement = index;
    } else if (node.kind == kXMLNodeEndTag) {
      // Looks for the nearest open element of this name. With a, b and c open, </a> stops at k =
      // 1, and CloseRun then closes c and b as never ended.
      std::size_t k = open.size();
      while (k > 0 &&
             !NamesMatch(text + node.nameStart, node.nameLength, text + open[k - 1].nameStart, open[k - 1].nameLength))
        --k;
      // A stray end tag closes nothing: the innermost open element is marked and scanning goes on.
      if (k == 0) {
        Record(0).flags |= kXMLElementNotWellFormed;
        Record(open.empty() ? 0 : open.back().index).flags |= kXMLElementFault;
        if (result_.IsEmpty())
          result_.Format(u"No start tag for end tag '%s' at offset %d",
                         VXString(text + node.nameStart, node.nameLength), node.start);
        continue;
      }
      ElementRecord& matched = Record(open[k - 1].index);
      // The length runs from '<' of the start tag to '>' of the end tag: a start at 10 and a
      // four-unit end tag at 40 give 34.
      matched.length = node.start - matched.start + node.length;
      matched.endTagLength = node.length;
      CloseRun(open, k, &node);
      open.pop_back();
    } else if (node.kind == kXMLNodeMalformed) {
      Record(0).flags |= kXMLElementNotWellFormed;
      Record(open.empty() ? 0 : open.back().index).flags |= kXMLElementFault;
      if (result_.IsEmpty()) result_ = node.message;
    } else if (node.kind == kXMLNodeEndOfText) {
      CloseRun(open, 0, nullptr);
      break;
    }
  }

  Record(0).length = textLength;
  if (!rootElement) {
    result_ = u"No root element";
  } else {
    Record(0).firstChild = rootElement;
    // This replaces an earlier message. An unended root can lead here too: in "<a><b/>" b is moved
    // out and becomes a sibling of a.
    if (Record(rootElement).nextSibling) result_ = u"Root element has sibling";
  }
  ResetPosition();
}

// Succeeds for an element without a remembered child too: current_ is then 0, and parent_ still
// allows LeaveElement to return.
bool XMLDocument::EnterElement() {
  if (!current_ || nodeKind_ != 1) return false;
  parent_ = current_;
  current_ = child_;
  child_ = 0;
  nodeOffset_ = nodeLength_ = 0;
  nodeKind_ = current_ ? 1 : 0;
  return true;
}

bool XMLDocument::LeaveElement() {
  if (!parent_) return false;
  // Remembers the element being left, so that EnterElement comes back to it.
  child_ = current_;
  current_ = parent_;
  parent_ = Record(current_).parent;
  nodeOffset_ = nodeLength_ = 0;
  nodeKind_ = current_ ? 1 : 0;
  return true;
}

// Walks the tree without recursion and checks the offsets, tags and links that Parse sets up. Ends
// are summed in 64 bits so that damaged values cannot wrap round and pass.
bool XMLDocument::IsIndexConsistent() const {
  const char16_t* text = text_.c_str();
  const std::int64_t textLength = text_.GetLength();
  const ElementRecord& root = Record(0);
  if (root.length != textLength || root.start != 0 || root.parent != 0) return false;
  std::int64_t visited = 0;
  // Depth-first over the tree, checking each element against its parent and siblings.
  std::int32_t index = root.firstChild;
  std::int32_t parent = 0;
  std::int64_t previousEnd = 0;
  while (index) {
    // The index is checked before its record is read, and the visit count stops a walk caught in a
    // cycle of links.
    if (index < 1 || index >= nextFree_ || ++visited >= nextFree_) return false;
    const ElementRecord& e = Record(index);
    const ElementRecord& up = Record(parent);
    const std::int64_t end = std::int64_t{e.start} + e.length;
    const std::int64_t innerBegin = parent ? std::int64_t{up.start} + up.startTagLength : 0;
    const std::int64_t innerEnd = std::int64_t{up.start} + up.length - up.endTagLength;
    // Elements must lie inside their parent's content and follow the previous sibling without
    // overlap. This and the length test come first because the text is then read at these offsets.
    if (e.parent != parent || e.start < innerBegin || e.start < previousEnd || end > innerEnd) return false;
    if (e.startTagLength < 2 || e.endTagLength < 0 || e.length < std::int64_t{e.startTagLength} + e.endTagLength)
      return false;
    if (text[e.start] != u'<' || text[e.start + e.startTagLength - 1] != u'>') return false;
    if (e.endTagLength) {
      if (e.endTagLength < 3 || text[end - e.endTagLength] != u'<' || text[end - e.endTagLength + 1] != u'/' ||
          text[end - 1] != u'>')
        return false;
    } else if (e.length != e.startTagLength || e.firstChild) {
      return false;
    }
    const bool first = up.firstChild == index;
    if (first != ((e.flags & kXMLElementFirstChild) != 0)) return false;
    if (!first && Record(e.previousSibling).nextSibling != index) return false;
    if (!e.nextSibling && Record(up.firstChild).previousSibling != index) return false;
    if (e.firstChild) {
      parent = index;
      previousEnd = std::int64_t{e.start} + e.startTagLength;
      index = e.firstChild;
      continue;
    }
    previousEnd = end;
    index = e.nextSibling;
    // Climbs until an ancestor has a next sibling; the end of the finished ancestor becomes the
    // lower bound for that sibling.
    while (!index && parent) {
      const ElementRecord& done = Record(parent);
      previousEnd = std::int64_t{done.start} + done.length;
      index = done.nextSibling;
      parent = done.parent;
    }
  }
  // A record in use that no link reaches leaves the count short and fails the check.
  return visited == nextFree_ - 1;
}
