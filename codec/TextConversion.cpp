#include "codec/TextConversion.h"

#include <cstring>

#include "platform/platform.h"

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
  auto out = std::make_unique<char16_t[]>(length + 1);
  if (!text) return out;
  std::size_t in = 0, units = 0;
  while (in < length && text[in]) {
    const unsigned lead = text[in];
    if (lead < 0x80) {
      out[units++] = static_cast<char16_t>(lead);
      in += 1;
    } else if (lead <= 0xDF) {
      // A form that would run over the end (or the terminating zero) ends the text.
      if (in + 1 >= length || text[in + 1] == 0) break;
      out[units++] = static_cast<char16_t>(((lead & 0x3F) << 6) | (text[in + 1] & 0x3F));
      in += 2;
    } else {
      if (in + 2 >= length || text[in + 1] == 0 || text[in + 2] == 0) break;
      out[units++] = static_cast<char16_t>((lead << 12) | ((text[in + 1] & 0x3F) << 6) | (text[in + 2] & 0x3F));
      in += 3;
    }
  }
  return out;
}

std::unique_ptr<char16_t[]> ConvertUTF8ToUTF16(const unsigned char* text) {
  return ConvertUTF8ToUTF16(text, text ? std::strlen(reinterpret_cast<const char*>(text)) : 0);
}

std::unique_ptr<unsigned char[]> ConvertUTF16ToUTF8(const char16_t* text) {
  const std::size_t length = TextLength(text);
  auto out = std::make_unique<unsigned char[]>(3 * length + 1);
  std::size_t o = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned u = text[i];
    if (u < 0x80) {
      out[o++] = static_cast<unsigned char>(u);
    } else if (u < 0x800) {
      out[o++] = static_cast<unsigned char>(0xC0 | (u >> 6));
      out[o++] = static_cast<unsigned char>(0x80 | (u & 0x3F));
    } else {
      // Surrogates are coded unit by unit, never joined.
      out[o++] = static_cast<unsigned char>(0xE0 | (u >> 12));
      out[o++] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
      out[o++] = static_cast<unsigned char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

std::unique_ptr<unsigned char[]> ConvertANSIToUTF8(const char* text) {
  return ConvertUTF16ToUTF8(ConvertANSIToUTF16(text).get());
}

}  // namespace APE
