/*
 * Converts text between UTF-8 byte strings and UTF-16 units. One strict checker,
 * Utf8SequenceLength, decides what counts as UTF-8 for both validation and decoding: Utf8ToWide
 * asks it for a length at each position, decodes that many bytes, and carries a rejected byte as a
 * lone surrogate. WideToUtf8 walks the units back, joining pairs and restoring such bytes. No
 * state is kept between calls.
 */
#include "utf.h"

#include <cstdint>

namespace vxplat {
namespace {

// Encodes whatever value it is given, so WideToUtf8 must deal with surrogates first. U+20AC takes
// the three-byte branch: 0xE0 | 2, 0x80 | 2, 0x80 | 0x2C, giving E2 82 AC.
void AppendUtf8(std::string& out, std::uint32_t c) {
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

}  // namespace

std::size_t Utf8SequenceLength(const char* text, std::size_t available) {
  if (available == 0) return 0;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  // C0 and C1 could start nothing but overlong forms, and F5 upward would pass U+10FFFF, so they
  // get 0 like a stray continuation byte.
  const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
  // Must come before the loop, which would otherwise read past the end.
  if (length == 0 || length > available) return 0;
  for (std::size_t k = 1; k < length; ++k)
    if ((byte(k) & 0xC0) != 0x80) return 0;
  const unsigned char second = byte(1);
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
      (lead == 0xF4 && second > 0x8F))
    return 0;  // overlong, a surrogate, or beyond U+10FFFF
  return length;
}

bool IsValidUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = Utf8SequenceLength(text.data() + i, text.size() - i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string WideToUtf8(const char16_t* text) {
  std::string out;
  for (const char16_t* p = text; p && *p; ++p) {
    std::uint32_t c = *p;
    // Reading p[1] stays inside the text: at worst it is the terminating zero.
    if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    } else if (c >= 0xDC80 && c <= 0xDCFF) {
      out += static_cast<char>(c - 0xDC00);  // a byte that was not UTF-8
      continue;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // no byte string stands for another lone surrogate
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::u16string Utf8ToWide(const std::string& text) {
  std::u16string out;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const std::size_t length = Utf8SequenceLength(text.data() + i, n - i);
    const auto byte = [&](std::size_t k) {
      return static_cast<std::uint32_t>(static_cast<unsigned char>(text[i + k]));
    };
    if (length == 0) {
      out += static_cast<char16_t>(0xDC00 + byte(0));  // 0x80 to 0xFF: U+DC80 to U+DCFF
      // One byte is consumed, so the next is judged afresh: E2 82 41 becomes U+DCE2, U+DC82, 'A'.
      ++i;
      continue;
    }
    std::uint32_t c = length == 1   ? byte(0)
                      : length == 2 ? ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F)
                      : length == 3 ? ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F)
                                    : ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
                                          (byte(3) & 0x3F);
    i += length;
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
