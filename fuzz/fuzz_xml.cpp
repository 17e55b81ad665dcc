// The XML engine over arbitrary input: parsing and indexing a document, searching paths,
// reading text and attributes, and editing. The input is split at 0xFF bytes: the first part
// is the document (UTF-8, invalid bytes as Latin-1), every further part a path or a name.
// The index must always agree with the text, and a document built by edits must parse back
// to the same index.
#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/XMLDocument.h"

namespace {

VXString FromBytes(const std::string& bytes) {
  VXString text;
  text.SetFromUTF8(bytes.c_str());
  return text;
}

// The index in document order.
std::vector<std::int32_t> Shape(const XMLDocument& doc) {
  std::vector<std::int32_t> rows;
  for (std::int32_t c = doc.GetNextElement(0); c; c = doc.GetNextElement(c)) {
    const ElementRecord& r = doc.GetRecord(c);
    rows.insert(rows.end(), {r.start, r.length, r.startTagLength, r.endTagLength, r.level});
  }
  return rows;
}

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void CheckDocument(const XMLDocument& doc) {
  Check(doc.IsIndexConsistent());
  Check(doc.GetRecord(0).length == doc.GetDocumentText().GetLength());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 16) return 0;
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF)
      parts.emplace_back();
    else
      parts.back() += static_cast<char>(data[i]);
  }

  XMLDocument doc(FromBytes(parts[0]));
  CheckDocument(doc);
  // Every element once, in document order.
  for (int i = 0; i < 4096 && doc.FindElement(u"//*"); ++i) {
    volatile std::int32_t n = doc.GetText().GetLength() + doc.GetTagName(doc.GetCurrentPosition()).GetLength();
    (void)n;
  }

  XMLDocument built;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const VXString part = FromBytes(parts[i]);
    const char16_t* text = part.c_str();
    if (doc.FindElement(text)) {
      volatile std::int32_t n = doc.GetText().GetLength() + doc.GetAttribute(text).GetLength();
      (void)n;
    }
    switch (part.GetLength() % 4) {
      case 0:
        doc.EnterElement();
        break;
      case 1:
        doc.LeaveElement();
        break;
      case 2:
        doc.AddElement(text, text);
        break;
      default:
        doc.SetAttribute(text, text);
        break;
    }
    CheckDocument(doc);

    if (built.AddElement(u"Item", text)) built.SetAttribute(u"Name", text);
    if (!(i & 1)) built.SetAttribute(text, text);
  }
  CheckDocument(built);
  XMLDocument again(built.GetDocumentText());
  Check(Shape(again) == Shape(built));
  return 0;
}
