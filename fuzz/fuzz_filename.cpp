// File names over arbitrary input: ParseFileName on the input as it is, and a round trip of
// a property map through the XMLFN form. The input is split at 0xFF bytes into keys and
// values (UTF-8, invalid bytes as Latin-1); written as XMLFN text they must read back as the
// same file name and the same values.
#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/ParsedFileName.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Control units are written as "?", so they cannot come back; they are left out here.
VXString Printable(const std::string& bytes) {
  VXString text;
  text.SetFromUTF8(bytes.c_str());
  std::u16string units(text.c_str(), static_cast<std::size_t>(text.GetLength()));
  for (char16_t& unit : units)
    if (unit < 0x20 && unit != u'\t' && unit != u'\r' && unit != u'\n') unit = u'x';
  return VXString(units.data(), static_cast<std::int32_t>(units.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 16) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  ParsedFileName direct;
  direct.fileName.SetFromUTF8(bytes.c_str());
  const std::int32_t before = direct.fileName.GetLength();
  ParseFileName(direct);
  Check(direct.fileName.GetLength() <= before);

  std::vector<std::string> parts(1);
  for (char byte : bytes) {
    if (static_cast<std::uint8_t>(byte) == 0xFF)
      parts.emplace_back();
    else
      parts.back() += byte;
  }
  VXPropertyMap values;
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2)
    values.Set(Printable(parts[i]).c_str(), Printable(parts[i + 1]), false);
  const VXString fileName = values.Get(u"Filename", nullptr);

  ParsedFileName parsed;
  parsed.fileName = values.SaveToXML(u"XMLFN", false, 1.0);
  Check(IsXMLFN(parsed.fileName.c_str()));
  ParseFileName(parsed);
  Check(parsed.fileName == fileName);
  values.Remove(u"Filename");
  Check(parsed.values.IsSameAs(values));
  return 0;
}
