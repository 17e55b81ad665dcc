/*
 * Each converter decodes one code point at a time, falls back to U+FFFD when decoding fails, and
 * encodes the result for the other side, so neither reports an error. WideToUtf8 stops at the
 * first NUL and turns null into an empty string. Utf8ToWide goes by the string's size, so NULs
 * inside the text come through.
 */
#include "utf.h"

#include <cstdint>

namespace vxplat {

std::string WideToUtf8(const char16_t* text) {
  std::string out;
  for (const char16_t* p = text; p && *p; ++p) {
    std::uint32_t c = *p;
    // Reading p[1] stays in bounds because *p is not the terminator; at worst p[1] is.
    if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string Utf8ToWide(const std::string& text) {
  std::u16string out;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    // 4 marks a byte that cannot start a sequence, such as a stray continuation byte; it yields
    // one U+FFFD.
    std::size_t extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 4;
    std::uint32_t c = 0xFFFD;
    if (extra == 0) {
      c = b;
    } else if (extra <= 3 && i + extra < n) {
      // Keeps the lead byte's payload bits: masks 0x1F, 0x0F and 0x07 for 1, 2 and 3 continuation
      // bytes. E2 82 AC starts with 2 and ends as 0x20AC.
      std::uint32_t v = b & (0x7F >> (extra + 1));
      bool ok = true;
      for (std::size_t k = 1; k <= extra; ++k) {
        const unsigned char cb = static_cast<unsigned char>(text[i + k]);
        if ((cb & 0xC0) != 0x80) {
          ok = false;
          break;
        }
        v = (v << 6) | (cb & 0x3F);
      }
      if (ok && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF))
        c = v;
      else
        extra = 0;  // resynchronise on the next byte
    } else {
      extra = 0;
    }
    i += extra + 1;
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

}  // namespace vxplat
