/*
 * Splits a file name in place into the plain name and its extra values. ParseFileName sends XMLFN
 * text to ReadXMLFN, which takes both from the document's items, and searches other text for a
 * short suffix. Names with "://" or a final backslash stay as they are.
 */
#include "toolkit/ParsedFileName.h"

#include <string_view>

#include "toolkit/XMLDocument.h"

namespace {

constexpr char16_t kPrefix[] = u"<XMLFN version=";
constexpr std::int32_t kPrefixLength = sizeof kPrefix / sizeof kPrefix[0] - 1;

void ReadXMLFN(ParsedFileName& name) {
  XMLDocument document(name.fileName);
  // Emptied once the document is built, so a wrong version or a missing Filename item leaves an
  // empty name, not the XML text.
  name.fileName.Empty();
  if (!document.FindElement(u"XMLFN") || !VXString::IsEqual(document.GetAttribute(u"version").c_str(), u"1.0")) return;
  document.EnterElement();
  while (document.FindElement(u"Item")) {
    const VXString key = document.GetAttribute(u"Name");
    VXString value = document.GetText();
    if (VXString::CompareNoCase(key.c_str(), u"Filename") == 0)
      name.fileName = std::move(value);
    else
      name.values.Set(key.c_str(), value, false);
  }
  document.LeaveElement();
}

std::int32_t LastIndexOf(const VXString& text, char16_t unit) {
  for (std::int32_t i = text.GetLength(); i-- > 0;)
    if (text[i] == unit) return i;
  return -1;
}

bool Contains(const VXString& text, const char16_t* sought) {
  const std::u16string_view haystack(text.c_str(), static_cast<std::size_t>(text.GetLength()));
  return haystack.find(sought) != std::u16string_view::npos;
}

}  // namespace

bool IsXMLFN(const char16_t* text) { return text && VXString::CompareNoCase(text, kPrefix, kPrefixLength) == 0; }

void ParseFileName(ParsedFileName& name) {
  if (IsXMLFN(name.fileName.c_str())) {
    ReadXMLFN(name);
    return;
  }
  if (Contains(name.fileName, u"://") || name.fileName.EndsWithBackslash()) return;
  const std::int32_t semicolon = LastIndexOf(name.fileName, u';');
  const std::int32_t dot = LastIndexOf(name.fileName, u'.');
  // The extension may have one to five units. In a.ape;12 the dot is at 1 and the semicolon at 5;
  // the difference 4 passes and the value is 12.
  if (semicolon < 0 || dot < 0 || semicolon - dot < 2 || semicolon - dot > 6) return;
  name.values.Set(u"PostExtensionData", name.fileName.Mid(semicolon + 1), false);
  name.fileName = name.fileName.Left(semicolon);
}
