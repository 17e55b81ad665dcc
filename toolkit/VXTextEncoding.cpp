// Code-page and UTF-8 conversion, percent-decoding, XML escaping, the token encoding and
// the numbering of duplicate names.
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "platform/platform.h"
#include "toolkit/VXString.h"
#include "toolkit/VXStringDetail.h"
#include "toolkit/VXUtf8.h"

using vxstring_detail::UnitBuffer;

namespace {

// One below the 32-bit maximum, so that length + 1 for the terminator still fits.
constexpr std::int32_t kMaxLength = std::numeric_limits<std::int32_t>::max() - 1;

std::int32_t Measure(const char16_t* text) {
  std::int32_t n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}

// Callers add up in 64 bits and narrow only here, so an oversized sum throws instead of wrapping.
std::int32_t CheckedLength(std::int64_t n) {
  if (n > kMaxLength) throw std::bad_alloc();
  return static_cast<std::int32_t>(n);
}

// Units the bytes decode to.
std::int64_t CountUtf8Units(const unsigned char* p, std::size_t left) {
  // Uses the same decoder as SetFromUTF8, so the count matches what will be written there.
  std::int64_t units = 0;
  while (left > 0) {
    const VXUtf8Sequence sequence = VXDecodeUtf8(p, left);
    p += sequence.bytes;
    left -= static_cast<std::size_t>(sequence.bytes);
    units += sequence.units;
  }
  return units;
}

int HexValue(char16_t unit) {
  if (unit >= u'0' && unit <= u'9') return unit - u'0';
  if (unit >= u'A' && unit <= u'F') return unit - u'A' + 10;
  if (unit >= u'a' && unit <= u'f') return unit - u'a' + 10;
  return -1;
}

// Tab, line feed and carriage return are left out because XML text may contain them as they are.
bool IsControl(char16_t unit) { return unit < 32 && unit != u'\t' && unit != u'\n' && unit != u'\r'; }

bool NeedsEscape(char16_t unit, std::uint32_t flags) {
  switch (unit) {
    case u'&':
    case u'<':
    case u'>':
      return true;
    case u'"':
      return (flags & kVXEscapeQuote) != 0;
    case u'\'':
      return (flags & kVXEscapeApostrophe) != 0;
    default:
      // '&', '<' and '>' are escaped whatever the flags; control units only when asked for.
      return IsControl(unit) && (flags & kVXEscapeControl);
  }
}

void PutAscii(UnitBuffer& out, const char* text) {
  while (*text) out.Put(static_cast<char16_t>(*text++));
}

}  // namespace

VXString VXString::FromLatin1(const char* text) { return VXString(GetStringManager()->CreateFromLatin1(text)); }

VXString VXString::FromANSI(const char* text) {
  VXString s;
  s.SetFromANSI(text);
  return s;
}

VXString VXString::FromUTF8(const char* bytes) {
  VXString s;
  s.SetFromUTF8(bytes);
  return s;
}

void VXString::SetFromANSI(const char* text) {
  const std::size_t bytes = text ? std::strlen(text) : 0;
  if (bytes == 0) {
    Empty();
    return;
  }
  // Reserves one unit per input byte; the count reported by the conversion then becomes the
  // length.
  const std::int32_t room = CheckedLength(static_cast<std::int64_t>(bytes));
  char16_t* out = GetBuffer(room, true, false);
  const std::size_t produced = vxplat::AnsiToUtf16(text, bytes, out, static_cast<std::size_t>(room));
  ReleaseBuffer(static_cast<std::int32_t>(produced));
}

// The result belongs to the caller. It is null for a null text and when the conversion fails.
std::unique_ptr<char[]> VXString::ToANSI(const char16_t* text) {
  if (!text) return nullptr;
  const std::size_t units = static_cast<std::size_t>(Measure(text)) + 1;  // with the terminator
  // The first call only measures. The terminator is part of the input, so the byte count already
  // includes the closing zero.
  const std::size_t bytes = vxplat::Utf16ToAnsi(text, units, nullptr, 0);
  if (bytes == 0) return nullptr;
  auto result = std::make_unique<char[]>(bytes);
  // A second pass that yields another count than the measured one is treated as a failure.
  if (vxplat::Utf16ToAnsi(text, units, result.get(), bytes) != bytes) return nullptr;
  result[bytes - 1] = 0;
  return result;
}

// Decodes straight into the string's buffer, which grows on demand: the first request is small,
// the next is for 260 units, and later ones count exactly what is left.
void VXString::SetFromUTF8(const char* bytes) {
  if (!bytes || !bytes[0]) {
    Empty();
    return;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  std::size_t left = std::strlen(bytes);
  char16_t* out = GetBuffer(31, false, false);
  // The block may be larger than requested, so the usable room is read from its capacity, less the
  // terminator.
  std::int32_t room = Block()->capacity - 1;
  std::int32_t n = 0;
  while (left > 0) {
    // Full, or without room for a surrogate pair where one may come.
    if (n == room || (n + 1 == room && *p >= 0x80)) {
      ReleaseBuffer(n);
      // The floor of n + 2 keeps the loop moving. With n = 259 and a non-ASCII byte next, 260
      // units could still leave space for just one, and the loop would ask for the same size
      // again; 261 leaves space for a pair.
      const std::int64_t want = std::max<std::int64_t>(n <= 259 ? 260 : n + CountUtf8Units(p, left), n + 2);
      out = GetBuffer(CheckedLength(want), true, true);
      room = Block()->capacity - 1;
    }
    // ASCII runs are copied as they are, as far as they fit.
    while (left > 0 && n < room && *p < 0x80) {
      out[n++] = *p++;
      --left;
    }
    // Going back to the top either ends the loop or grows the buffer before the next sequence is
    // decoded.
    if (left == 0 || n == room || (n + 1 == room && *p >= 0x80)) continue;
    const VXUtf8Sequence sequence = VXDecodeUtf8(p, left);
    for (int i = 0; i < sequence.units; ++i) out[n++] = sequence.unit[i];
    p += sequence.bytes;
    left -= static_cast<std::size_t>(sequence.bytes);
  }
  ReleaseBuffer(n);
}

std::unique_ptr<char[]> VXString::ToUTF8(const char16_t* text, std::int32_t count) {
  if (!text) return nullptr;
  // A negative count means up to the terminator; with an explicit count, zeros inside the text are
  // encoded too.
  if (count < 0) count = Measure(text);
  const auto units = static_cast<std::size_t>(count);
  auto result = std::make_unique<char[]>(VXUtf8Length(text, units) + 1);
  auto* out = reinterpret_cast<unsigned char*>(result.get());
  out[VXEncodeUtf8(text, units, out)] = 0;
  return result;
}

// Collects runs of units up to 0xFF as bytes and decodes each run as UTF-8. The units 0xC3, 0xA9,
// 0x4E2D become 0xE9, 0x4E2D.
void VXString::RedecodeUTF8() {
  // Units up to 0xFF are the bytes of UTF-8 read one by one; larger ones are already text.
  const std::int32_t length = GetLength();
  UnitBuffer out;
  std::string bytes;
  // The index goes one past the last unit so that a run reaching the end of the text is decoded by
  // the same code.
  for (std::int32_t i = 0; i <= length; ++i) {
    if (i < length && units_[i] <= 0xFF) {
      bytes += static_cast<char>(units_[i]);
      continue;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t at = 0; at < bytes.size();) {
      const VXUtf8Sequence sequence = VXDecodeUtf8(p + at, bytes.size() - at);
      out.Put(sequence.unit, static_cast<std::size_t>(sequence.units));
      at += static_cast<std::size_t>(sequence.bytes);
    }
    bytes.clear();
    // Put only after the pending bytes are decoded, which keeps the order.
    if (i < length) out.Put(units_[i]);
  }
  SetText(out.data(), CheckedLength(static_cast<std::int64_t>(out.size())));
}

// Decodes in place: each step writes at most one unit for the one it reads, so w never overtakes
// unread text. Collapsing repeats as long as the tail forms an escape: in "%4%31" the inner part
// becomes '1', which completes "%41" and leaves "A".
void VXString::URLDecode() {
  const std::int32_t length = GetLength();
  if (std::char_traits<char16_t>::find(units_, static_cast<std::size_t>(length), u'%') == nullptr) return;
  char16_t* text = GetBuffer(-1, true, true);
  std::int32_t w = 0;
  bool high = false;
  for (std::int32_t r = 0; r < length; ++r) {
    text[w++] = text[r];
    // Checked on what was written, so a decoded '%' can start the next escape.
    while (w >= 3 && text[w - 3] == u'%' && HexValue(text[w - 2]) >= 0 && HexValue(text[w - 1]) >= 0) {
      const auto value = static_cast<char16_t>(HexValue(text[w - 2]) * 16 + HexValue(text[w - 1]));
      text[w - 3] = value;
      w -= 2;
      // A value from 0x80 up is one byte of a UTF-8 sequence, so the text needs the second
      // decoding below.
      if (value >= 0x80) high = true;
    }
  }
  ReleaseBuffer(w);
  if (high) RedecodeUTF8();
}

void VXString::EscapeXML(std::uint32_t flags) {
  const std::int32_t length = GetLength();
  std::int32_t first = 0;
  while (first < length && !NeedsEscape(units_[first], flags)) ++first;
  // With nothing to escape, the string keeps its block and no copy is made.
  if (first == length) return;
  UnitBuffer out;
  out.Put(units_, static_cast<std::size_t>(first));
  for (std::int32_t i = first; i < length; ++i) {
    const char16_t unit = units_[i];
    switch (unit) {
      case u'&':
        PutAscii(out, "&amp;");
        continue;
      case u'<':
        PutAscii(out, "&lt;");
        continue;
      case u'>':
        PutAscii(out, "&gt;");
        continue;
      case u'"':
        if (flags & kVXEscapeQuote) {
          PutAscii(out, "&quot;");
          continue;
        }
        break;
      case u'\'':
        if (flags & kVXEscapeApostrophe) {
          PutAscii(out, "&apos;");
          continue;
        }
        break;
      default:
        break;
    }
    if (IsControl(unit) && (flags & kVXEscapeControl)) {
      // Unit 1 is still written as a reference when the other control units become question marks.
      if ((flags & kVXEscapeControlAsQuestion) && unit != 1) {
        out.Put(u'?');
      } else {
        PutAscii(out, "&#x");
        // Control units are below 32, so the high digit can only be 1 and is dropped when zero:
        // 0x1F gives "&#x1f;", 0x0B gives "&#xb;".
        if (unit >= 16) out.Put(static_cast<char16_t>(u'0' + unit / 16));
        const unsigned low = unit % 16;
        out.Put(static_cast<char16_t>(low < 10 ? u'0' + low : u'a' + low - 10));
        out.Put(u';');
      }
      continue;
    }
    out.Put(unit);
  }
  SetText(out.data(), CheckedLength(static_cast<std::int64_t>(out.size())));
}

// Appends the text as "(length:text)", so "hello" becomes "(5:hello)" and a null text "(0:)". The
// length lets ReadToken take text that contains brackets itself.
void VXString::AppendToken(const char16_t* text, std::int32_t count) {
  if (!text) count = 0;
  if (count < 0) count = Measure(text);
  std::u16string copy;
  // Text inside this string is copied first, because GetBuffer may move the block it lies in.
  if (count > 0 && Aliases(text)) {
    copy.assign(text, static_cast<std::size_t>(count));
    text = copy.c_str();
  }
  char16_t digits[16];
  const std::int32_t digitCount = FormatInteger(digits, 16, 0, count, 1, 10, 0);
  const std::int32_t length = GetLength();
  // The 3 stands for the two brackets and the colon.
  const std::int32_t total = CheckedLength(static_cast<std::int64_t>(length) + digitCount + count + 3);
  // The request is rounded up to a multiple of 1024 above the total (9 gives 1024, 1024 gives
  // 2048), so a series of appends rarely has to reallocate.
  char16_t* out = GetBuffer(CheckedLength((static_cast<std::int64_t>(total) / 1024 + 1) * 1024), false, true);
  std::int32_t at = length;
  out[at++] = u'(';
  std::memcpy(out + at, digits, 2 * static_cast<std::size_t>(digitCount));
  at += digitCount;
  out[at++] = u':';
  if (count > 0) std::memcpy(out + at, text, 2 * static_cast<std::size_t>(count));
  at += count;
  out[at++] = u')';
  ReleaseBuffer(total);
}

// Reads one token at position and moves position behind it, so repeated calls walk through a
// sequence. On failure the result is emptied and position shows where reading stopped.
bool VXString::ReadToken(const VXString& source, std::int32_t& position, VXString& result) {
  // Writing the result would destroy the text being read; here neither it nor position changes.
  if (&result == &source) return false;
  const std::int32_t length = source.GetLength();
  const char16_t* units = source.c_str();
  auto fail = [&](std::int32_t at) {
    result.Empty();
    position = at;
    return false;
  };
  if (position < 0 || position >= length || units[position] != u'(') return fail(position);
  std::int32_t at = position + 1;
  std::int64_t value = 0;
  const std::int32_t digitsStart = at;
  while (at < length && units[at] >= u'0' && units[at] <= u'9') {
    // Past the text's length no token can fit; stop growing so long numbers cannot overflow.
    if (value <= length) value = value * 10 + (units[at] - u'0');
    ++at;
  }
  if (at == digitsStart || at >= length || units[at] != u':') return fail(at);
  ++at;
  // The closing bracket is found by counting, not by searching. In "(5:hello)" the text starts at
  // 3, the bracket must be at 3 + 5 = 8, and position becomes 9.
  const std::int64_t close = at + value;
  if (close >= length || units[close] != u')') return fail(at);
  result = VXString(units + at, static_cast<std::int32_t>(value));
  position = static_cast<std::int32_t>(close) + 1;
  return true;
}

std::int32_t VXString::ReadTokenInt(const VXString& source, std::int32_t& position, std::int32_t defaultValue) {
  VXString token;
  // The return value can be ignored because a failed read leaves the token empty; an empty token
  // gives the default as well.
  ReadToken(source, position, token);
  return token.IsEmpty() ? defaultValue : ParseInt(token.c_str());
}

// Raises a number in brackets at the end of the name or adds the first one: "Name" becomes "Name
// (1)", "Name (2)" becomes "Name (3)" and "Name(2)" becomes "Name(3)".
void VXString::IncrementName() {
  const std::int32_t length = GetLength();
  std::int32_t n = 0;
  const char16_t* separator = u" ";
  std::int32_t keep = length;
  if (length > 0 && units_[length - 1] == u')') {
    std::int32_t open = length - 2;
    while (open >= 0 && units_[open] != u'(') --open;
    // The units between the brackets: for "Name (12)" that is 9 - 2 - 5 = 2.
    const std::int32_t digits = length - 2 - open;
    // Anything but one to four digits without a leading zero belongs to the name, so "Name
    // (10000)" becomes "Name (10000) (1)". The limit also keeps value small.
    bool numbered = open >= 0 && digits >= 1 && digits <= 4 && units_[open + 1] != u'0';
    std::int32_t value = 0;
    for (std::int32_t i = open + 1; numbered && i < length - 1; ++i) {
      numbered = IsDigit(units_[i]);
      const int digit = DigitValue(units_[i]);
      value = value * 10 + (digit < 0 ? 0 : digit);
    }
    if (numbered && DigitValue(units_[open + 1]) != 0) {
      n = value;
      keep = open;
      // One space before the bracket is dropped because the separator puts it back; without a
      // space, none is added.
      if (keep > 0 && units_[keep - 1] == u' ') {
        --keep;
      } else {
        separator = u"";
      }
    }
  }
  VXString number;
  number.Format(u"%s(%d)", separator, n + 1);
  VXString base = Left(keep);
  base.Append(number);
  *this = base;
}
