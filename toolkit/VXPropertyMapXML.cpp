// The property map's XML form: a root element with a version attribute and one "Item"
// element per entry, its key in the "Name" attribute and its value as the text.
#include "toolkit/VXPropertyMap.h"
#include "toolkit/XMLDocument.h"

namespace {

// The version with exactly one decimal and always a point: the text is read back (and
// compared as "1.0" for file names) whatever the reader's locale.
VXString FormatVersion(double version) {
  char16_t units[VXString::kFormatDoubleUnits];
  const std::int32_t n = VXString::FormatDouble(units, version, 1, true, 0);
  for (std::int32_t i = 0; i < n; ++i)
    if (units[i] == u',') units[i] = u'.';
  return VXString(units, n);
}

}  // namespace

VXString VXPropertyMap::SaveToXML(const VXString& root, bool onlyIfNotEmpty, double version) const {
  if (onlyIfNotEmpty && IsEmpty()) return VXString();
  XMLDocument document;
  WriteItems(document);
  VXString out;
  out.Append(u"<", 1, root.c_str(), root.GetLength(), u" version=\"", 10);
  out.Append(FormatVersion(version));
  out.Append(u"\">\r\n", 4, document.GetDocumentText().c_str(), document.GetDocumentText().GetLength(), u"</", 2,
             root.c_str(), root.GetLength());
  out.Append(u">", 1);
  return out;
}

bool VXPropertyMap::LoadFromXML(const VXString& text, const VXString& root, double version) {
  Clear();
  if (text.IsEmpty()) return true;
  XMLDocument document(text);
  if (!document.FindElement(root.c_str())) return false;
  if (VXString::ParseDouble(document.GetAttribute(u"version").c_str()) != version) return false;
  document.EnterElement();
  ReadItems(document);
  document.LeaveElement();
  return true;
}

void VXPropertyMap::WriteItems(XMLDocument& document) const {
  ForEach([&document](const VXString& key, const VXString& value) {
    document.AddElement(u"Item", value.c_str());
    document.SetAttribute(u"Name", key.c_str());
  });
}

void VXPropertyMap::ReadItems(XMLDocument& document) {
  Clear();
  while (document.FindElement(u"Item")) Set(document.GetAttribute(u"Name").c_str(), document.GetText(), false);
}
