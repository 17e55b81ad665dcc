// XMLDocument: a small XML engine that keeps a document as one text plus an index of its
// elements. Elements are located by offsets into the text; reading slices the text, and
// editing changes it in place and shifts the offsets behind the edit. Parsing never fails:
// the first fault goes into the result text and every recognisable element is indexed.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "toolkit/VXString.h"

struct XMLNode;

// One element of the index. Offsets and lengths are in UTF-16 units of the document text;
// every field is a full 32 bits, so tags of any length and any nesting depth fit.
struct ElementRecord {
  std::int32_t start;           // offset of the start tag's "<"
  std::int32_t length;          // through the end tag (the start tag alone when there is none)
  std::int32_t startTagLength;  // whole start tag, "<" to ">"
  std::int32_t endTagLength;    // 0 when the element has no end tag
  std::uint32_t flags;          // kXMLElement* below
  std::int32_t level;           // nesting depth when the start tag was met
  std::int32_t parent;          // 0 for top-level elements
  std::int32_t firstChild;
  std::int32_t nextSibling;      // 0 for the last child
  std::int32_t previousSibling;  // the first child's names the last child
};

enum : std::uint32_t {
  kXMLElementFirstChild = 0x00080000,
  kXMLElementNeverEnded = 0x00100000,
  kXMLElementFault = 0x00200000,          // a fault occurred inside the element
  kXMLElementNotWellFormed = 0x00800000,  // on record 0 only
};

inline constexpr std::int32_t kXMLNoCaseNames = 8;  // document flag: names compare case-insensitively

class XMLDocument {
 public:
  XMLDocument();
  explicit XMLDocument(const VXString& text);
  XMLDocument(const XMLDocument&) = delete;
  XMLDocument& operator=(const XMLDocument&) = delete;
  ~XMLDocument();

  const VXString& GetDocumentText() const { return text_; }
  // Empty after a clean parse, else the first fault found.
  const VXString& GetResultText() const { return result_; }

  // Searches the path ("name", "a/b", "/root", "//name", with "*" and one "[n]", "[@attr]"
  // or "[child]" predicate per segment) and makes the element found current. 0 if none.
  std::int32_t FindElement(const char16_t* path);
  // The current element becomes the parent; false when there is no current element.
  bool EnterElement();
  // Back to the parent, remembering the element left; false at the top level.
  bool LeaveElement();
  // The unescaped value of the current element's attribute; empty when there is none.
  VXString GetAttribute(const char16_t* name) const;
  // The current element's text content (empty when it has child elements).
  VXString GetText() const;
  // Adds <name>text</name> after the current element (with none, as the last child of the
  // parent) and makes it current. False, with the document unchanged, for a name that would
  // not read back as one (null, empty, not starting as an XML name, or holding white space or
  // any of < > / = " ' ? ! \ [ ] &), and below a parent that has no end tag.
  bool AddElement(const char16_t* name, const char16_t* text);
  // Sets or adds an attribute on the current element. False, with the document unchanged,
  // without a current element and for a name AddElement refuses.
  bool SetAttribute(const char16_t* name, const char16_t* value);

  // ---- The index ----
  std::int32_t GetParentPosition() const { return parent_; }
  std::int32_t GetCurrentPosition() const { return current_; }
  std::int32_t GetChildPosition() const { return child_; }
  std::int32_t GetNodeKind() const { return nodeKind_; }
  // Records in use, the virtual root (index 0) included.
  std::int32_t GetRecordCount() const { return nextFree_; }
  const ElementRecord& GetRecord(std::int32_t index) const { return Record(index); }
  // The element after index in document order (its first child, else the next sibling of
  // it or of its nearest ancestor that has one); 0 after the last. Index 0 gives the first.
  std::int32_t GetNextElement(std::int32_t index) const { return NextInDocumentOrder(index, true); }
  // The element's tag name as a search reads it.
  VXString GetTagName(std::int32_t index) const;
  // Walks the index and checks it against the text: every element's tags where its record
  // says, children inside their parents, links that agree. For tests and fuzzing.
  bool IsIndexConsistent() const;

  static constexpr std::int32_t kSegmentRecords = 65536;

 private:
  struct OpenElement {
    std::int32_t index;
    std::int32_t nameStart;
    std::int32_t nameLength;
  };
  // Where an attribute of a start tag is, or where a new one goes.
  struct AttributeScan {
    bool hasValue = false;  // else the value is the attribute's own name
    std::int32_t nameStart = 0;
    std::int32_t nameEnd = 0;
    std::int32_t equalEnd = -1;   // just after its "=", -1 without one
    std::int32_t valueStart = 0;  // the value's units
    std::int32_t valueEnd = 0;
    std::int32_t tokenStart = 0;  // the value token, quotes included
    std::int32_t tokenEnd = 0;
    std::int32_t insertAt = 0;  // not found: where a new attribute goes
  };

  ElementRecord& Record(std::int32_t index) const {
    return segments_[static_cast<std::uint32_t>(index) >> 16][index & 0xFFFF];
  }
  void Parse();
  void ResetPosition();
  void EnsureRecords(std::int32_t wanted);
  std::int32_t TakeRecord();
  void LinkLast(std::int32_t parent, std::int32_t index);
  void LinkAfter(std::int32_t previous, std::int32_t index);
  void CloseNeverEnded(const OpenElement& open, const XMLNode* endTag);
  // Closes the open elements from the innermost down to open[keep] as never ended.
  void CloseRun(std::vector<OpenElement>& open, std::size_t keep, const XMLNode* endTag);
  void TagNameSpan(std::int32_t index, std::int32_t& begin, std::int32_t& length) const;
  bool NamesMatch(const char16_t* span, std::int32_t length, const char16_t* wanted, std::int32_t wantedLength) const;
  bool NameMatches(std::int32_t index, const char16_t* wanted) const;
  bool ScanAttribute(std::int32_t index, const char16_t* name, AttributeScan& scan) const;
  bool HasChildNamed(std::int32_t index, const char16_t* name) const;
  std::int32_t NextInDocumentOrder(std::int32_t index, bool intoChildren) const;
  std::int32_t FindPath(const char16_t* path) const;
  VXString Unescape(std::int32_t begin, std::int32_t end) const;
  void ReplaceText(std::int32_t offset, std::int32_t count, const char16_t* units, std::int32_t newCount);
  void ShiftAfter(std::int32_t index, std::int32_t delta);

  VXString text_;
  VXString result_;
  std::int32_t parent_ = 0;
  std::int32_t current_ = 0;
  std::int32_t child_ = 0;
  std::int32_t nextFree_ = 1;
  std::int32_t freeList_ = 0;
  std::int32_t nodeKind_ = 0;
  std::int32_t nodeOffset_ = 0;
  std::int32_t nodeLength_ = 0;
  std::int32_t flags_ = kXMLNoCaseNames;
  std::vector<std::unique_ptr<ElementRecord[]>> segments_;
  std::int32_t recordsAllocated_ = 0;
};
