/*
 * Converts between UTF-8 bytes and UTF-16 units. The decoder takes one sequence at a time and
 * falls back to a single Latin-1 unit on bad input, so it always uses at least one byte. The
 * length function and the encoder choose sizes by the same rules, so a buffer of the computed
 * length fits the output exactly.
 */
#include "toolkit/VXUtf8.h"

namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }
bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

VXUtf8Sequence VXDecodeUtf8(const unsigned char* bytes, std::size_t available) {
  const unsigned lead = bytes[0];
  VXUtf8Sequence latin1{1, 1, {static_cast<char16_t>(lead), 0}, false};
  if (lead < 0x80) return latin1;
  int length = 0;
  unsigned minimum = 0;  // the smallest value the length may code (below it: overlong)
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    minimum = 0x10000;
  } else {
    return latin1;
  }
  // Keeps the payload bits of the lead byte: the mask is 0x1F for two bytes, 0x0F for three and
  // 0x07 for four.
  unsigned value = lead & (0x7Fu >> length);
  for (int i = 1; i < length; ++i) {
    // The bound is tested before the byte is read. E2 82 with two bytes available is truncated; E2
    // 41 is merely invalid, since 41 is no continuation.
    if (std::size_t(i) >= available) {
      latin1.truncated = true;
      return latin1;
    }
    if (!IsContinuation(bytes[i])) return latin1;
    value = (value << 6) | (bytes[i] & 0x3Fu);
  }
  if (value < minimum || value > 0x10FFFF) return latin1;
  if (value < 0x10000) return {length, 1, {static_cast<char16_t>(value), 0}, false};
  // U+1F600 leaves 0xF600: the high ten bits, 0x3D, give D83D and the low ten, 0x200, give DE00.
  value -= 0x10000;
  return {
      4, 2, {static_cast<char16_t>(0xD800 + (value >> 10)), static_cast<char16_t>(0xDC00 + (value & 0x3FF))}, false};
}

std::size_t VXUtf8Length(const char16_t* units, std::size_t count) {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char16_t u = units[i];
    if (IsHighSurrogate(u) && i + 1 < count && IsLowSurrogate(units[i + 1])) {
      bytes += 4;
      ++i;
    } else {
      bytes += u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
    }
  }
  return bytes;
}

std::size_t VXEncodeUtf8(const char16_t* units, std::size_t count, unsigned char* out) {
  unsigned char* start = out;
  for (std::size_t i = 0; i < count; ++i) {
    unsigned u = units[i];
    if (IsHighSurrogate(char16_t(u)) && i + 1 < count && IsLowSurrogate(units[i + 1])) {
      // The increment consumes the low surrogate too, so the loop does not encode it again.
      u = 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00u);
      *out++ = static_cast<unsigned char>(0xF0 | (u >> 18));
      *out++ = static_cast<unsigned char>(0x80 | ((u >> 12) & 0x3F));
      *out++ = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
      *out++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
    } else if (u < 0x80) {
      *out++ = static_cast<unsigned char>(u);
    } else if (u < 0x800) {
      *out++ = static_cast<unsigned char>(0xC0 | (u >> 6));
      *out++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
    } else {
      // A surrogate without its partner is coded by itself, as older writers did.
      *out++ = static_cast<unsigned char>(0xE0 | (u >> 12));
      *out++ = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
      *out++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
    }
  }
  return static_cast<std::size_t>(out - start);
}
