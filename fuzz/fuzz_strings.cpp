// The toolkit's text parsers and converters over arbitrary input: number parsing, tokens,
// URL decoding, UTF-8 and ANSI conversion, XML escaping, name numbering and formatting with
// an arbitrary format text. Nothing may read or write out of bounds or overflow.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "toolkit/VXString.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 16) return 0;
  // The bytes once as 8-bit text and once as UTF-16 units, both zero-terminated.
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::u16string units(size / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  const char16_t* text = units.c_str();

  std::int32_t used = 0;
  volatile double d = VXString::ParseDouble(text, &used);
  volatile std::int32_t n = VXString::ParseInt(text);
  volatile std::uint64_t h = VXString::ParseHex64(text) ^ VXString::ParseHex(text);
  (void)d, (void)n, (void)h;
  if (used < 0 || static_cast<std::size_t>(used) > units.size()) __builtin_trap();

  VXString source(text);
  std::int32_t position = 0;
  VXString token;
  for (int i = 0; i < 64 && VXString::ReadToken(source, position, token); ++i) {
  }
  position = 0;
  VXString::ReadTokenInt(source, position, -1);

  VXString round;
  round.AppendToken(source.c_str(), source.GetLength());
  position = 0;
  VXString back;
  if (!VXString::ReadToken(round, position, back) || !(back == source)) __builtin_trap();

  VXString decoded(text);
  decoded.URLDecode();
  VXString escaped(text);
  escaped.EscapeXML(0xFF);
  VXString named(text);
  named.IncrementName();

  VXString utf8;
  utf8.SetFromUTF8(bytes.c_str());
  utf8.RedecodeUTF8();
  auto out = VXString::ToUTF8(source.c_str());
  VXString ansi;
  ansi.SetFromANSI(bytes.c_str());
  auto narrow = VXString::ToANSI(source.c_str());

  VXString formatted;
  formatted.Format(text, std::int64_t{-9223372036854775807 - 1}, 2.5, u"text", 42);
  return 0;
}
