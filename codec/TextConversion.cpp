/*
 * Converts text between UTF-16, ANSI and UTF-8 by sizing an output array first and then letting a
 * platform or toolkit converter fill it. Null input counts as length zero, so it takes the same
 * path as empty text. ANSI reaches UTF-8 by way of UTF-16.
 */
#include "codec/TextConversion.h"

#include <cstring>

#include "platform/platform.h"
#include "toolkit/VXUtf8.h"

namespace APE {

std::size_t TextLength(const char16_t* text) {
  std::size_t n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}

std::unique_ptr<char[]> ConvertUTF16ToANSI(const char16_t* text) {
  const std::size_t length = TextLength(text);
  auto out = std::make_unique<char[]>(2 * length + 1);  // value-initialised: zero-filled
  // The capacity passed leaves out the last byte, so its zero survives as terminator: three units
  // allocate 7 bytes and offer 6.
  if (length) vxplat::Utf16ToAnsi(text, length, out.get(), 2 * length);
  return out;
}

std::unique_ptr<char16_t[]> ConvertANSIToUTF16(const char* text) {
  const std::size_t length = text ? std::strlen(text) : 0;
  auto out = std::make_unique<char16_t[]>(length + 1);
  if (length) vxplat::AnsiToUtf16(text, length, out.get(), length);
  return out;
}

std::unique_ptr<char16_t[]> ConvertUTF8ToUTF16(const unsigned char* text, std::size_t length) {
  auto out = std::make_unique<char16_t[]>(length + 1);  // a pair takes four bytes: never more units
  if (!text) return out;
  std::size_t end = 0;
  while (end < length && text[end]) ++end;
  // The two positions advance separately: the bytes C3 A9 move `in` by 2 and `units` by 1.
  std::size_t in = 0, units = 0;
  while (in < end) {
    const VXUtf8Sequence sequence = VXDecodeUtf8(text + in, end - in);
    // A form that would run over the end (or the terminating zero) ends the text.
    if (sequence.truncated) break;
    for (int i = 0; i < sequence.units; ++i) out[units++] = sequence.unit[i];
    in += static_cast<std::size_t>(sequence.bytes);
  }
  return out;
}

std::unique_ptr<char16_t[]> ConvertUTF8ToUTF16(const unsigned char* text) {
  return ConvertUTF8ToUTF16(text, text ? std::strlen(reinterpret_cast<const char*>(text)) : 0);
}

std::unique_ptr<unsigned char[]> ConvertUTF16ToUTF8(const char16_t* text) {
  const std::size_t length = TextLength(text);
  auto out = std::make_unique<unsigned char[]>(VXUtf8Length(text, length) + 1);
  // The encoder's return value places the terminator, so it must not exceed the length measured
  // above.
  out[VXEncodeUtf8(text, length, out.get())] = 0;
  return out;
}

std::unique_ptr<unsigned char[]> ConvertANSIToUTF8(const char* text) {
  // The temporary UTF-16 array lives until the full expression ends, so the pointer stays valid
  // during the call.
  return ConvertUTF16ToUTF8(ConvertANSIToUTF16(text).get());
}

}  // namespace APE
