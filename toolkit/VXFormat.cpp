// Format, AppendFormat and the integer and floating-point formatting of VXString.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "toolkit/VXString.h"
#include "toolkit/VXStringDetail.h"
#include "toolkit/VXUtf8.h"

using vxstring_detail::UnitBuffer;

// Makes room for more units by doubling, or by taking the exact need when that is larger. The cap
// of INT32_MAX - 1 units lets callers cast the size to a 32-bit count.
void UnitBuffer::Grow(std::size_t more) {
  const std::size_t limit = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() - 1);
  // Subtracting from the limit avoids a wrapped sum when more is huge.
  if (more > limit - size_) throw std::bad_alloc();
  std::size_t capacity = capacity_ * 2;
  if (capacity < size_ + more) capacity = size_ + more;
  if (capacity > limit) capacity = limit;
  auto* data = new char16_t[capacity];
  std::memcpy(data, data_, 2 * size_);
  // The inline area belongs to the object itself, so only a heap block is released, and only after
  // its units were copied.
  if (data_ != inline_) delete[] data_;
  data_ = data;
  capacity_ = capacity;
}

namespace {

// Indexed by a number of decimal digits; 10^19 is the largest power of ten that fits in 64 bits.
constexpr std::uint64_t kPow10[20] = {1ull,
                                      10ull,
                                      100ull,
                                      1000ull,
                                      10000ull,
                                      100000ull,
                                      1000000ull,
                                      10000000ull,
                                      100000000ull,
                                      1000000000ull,
                                      10000000000ull,
                                      100000000000ull,
                                      1000000000000ull,
                                      10000000000000ull,
                                      100000000000000ull,
                                      1000000000000000ull,
                                      10000000000000000ull,
                                      100000000000000000ull,
                                      1000000000000000000ull,
                                      10000000000000000000ull};

constexpr std::int32_t kNumberArea = 32;  // one integer directive writes at most this many units

// Writes sign, prefix and at least minDigits digits into buffer[position..size), keeping the
// last unit for a terminator. A number that does not fit ends in '?' where the room ends.
std::int32_t WriteNumber(char16_t* buffer, std::int32_t size, std::int32_t position, bool negative,
                         std::uint64_t magnitude, std::int32_t minDigits, std::int32_t base, std::uint32_t flags,
                         bool hexPrefix) {
  // A refused call returns position unchanged, which callers see as nothing written.
  if (!buffer || position < 0 || size - position < 8 || base < 2 || base > 36) return position;
  const char letterA = (flags & kVXNumberLowerCase) ? 'a' : 'A';
  // Base 2 is the longest case: 64 digits for a 64-bit magnitude. Digits are collected lowest
  // first and copied out backwards.
  char16_t digits[64];
  std::int32_t count = 0;
  if (base == 10) {  // the common case, with a constant divisor
    // Testing after the division gives zero its single digit.
    do {
      digits[count++] = static_cast<char16_t>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude);
  } else {
    do {
      const auto d = static_cast<unsigned>(magnitude % static_cast<unsigned>(base));
      digits[count++] = static_cast<char16_t>(d < 10 ? '0' + d : letterA + (d - 10));
      magnitude /= static_cast<unsigned>(base);
    } while (magnitude);
  }
  // Values below 2 ask for no padding, which also covers the -1 that stands for an absent width or
  // precision.
  if (minDigits < 2) minDigits = 1;
  const std::int32_t padding = minDigits > count ? minDigits - count : 0;
  // Summed in 64 bits, since a saturated width of 2147483647 plus a sign or prefix would overflow
  // 32.
  const std::int64_t needed = std::int64_t{negative} + (hexPrefix ? 2 : 0) + padding + count;
  const std::int32_t room = size - 1 - position;
  // Example: 5 with 40 minimum digits in a 32-unit buffer has room 31 and limit 30, so 30 zeros
  // are followed by '?', 31 units in all.
  const std::int32_t limit = needed > room ? room - 1 : room;  // room for the '?' when cut

  if (needed <= room) {  // the usual case: everything fits
    if (negative) buffer[position++] = u'-';
    if (hexPrefix) {
      buffer[position++] = u'0';
      buffer[position++] = u'x';
    }
    // The fill goes between sign or prefix and digits, and minDigits counts digits alone: -5 with
    // four digits becomes -0005.
    const char16_t fill = (flags & kVXNumberSpaceFill) ? u' ' : u'0';
    for (std::int32_t i = 0; i < padding; ++i) buffer[position++] = fill;
    while (count > 0) buffer[position++] = digits[--count];
    return position;
  }
  std::int32_t written = 0;
  auto put = [&](char16_t unit) {
    if (written < limit) {
      buffer[position++] = unit;
      ++written;
    }
  };
  if (negative) put(u'-');
  if (hexPrefix) {
    put(u'0');
    put(u'x');
  }
  const char16_t fill = (flags & kVXNumberSpaceFill) ? u' ' : u'0';
  for (std::int32_t i = 0; i < padding && written < limit; ++i) put(fill);
  while (count > 0 && written < limit) put(digits[--count]);
  if (needed > room) buffer[position++] = u'?';
  return position;
}

// Appends one decimal digit to a width or precision and sticks at the int32 maximum. The test runs
// before the multiplication: 214748364 followed by 7 still fits exactly, followed by 8 it
// saturates.
std::int32_t SaturatingDecimal(std::int32_t value, int digit) {
  if (digit < 0) digit = 0;
  if (value > (std::numeric_limits<std::int32_t>::max() - digit) / 10) return std::numeric_limits<std::int32_t>::max();
  return value * 10 + digit;
}

// Units of the text argument for "%s", at most `limit` of them (-1: no limit).
void PutText(UnitBuffer& out, const VXFormatArg* arg, std::int32_t limit) {
  static constexpr char16_t kNull[] = u"(null)";
  const std::uint32_t tag = arg ? arg->tag : kVXArgNone;
  // The largest size_t stands for no limit, so the comparisons below need no special case.
  const std::size_t most = limit < 0 ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(limit);
  switch (tag) {
    case kVXArgNone:
      // The placeholder is written whole, whatever the limit.
      out.Put(kNull, 6);
      return;
    case kVXArgString:
      if (!arg->string) {
        out.Put(kNull, 6);
      } else {
        // The stored length is used, so no terminator is searched for.
        const std::size_t length = static_cast<std::size_t>(arg->string->GetLength());
        out.Put(arg->string->c_str(), length < most ? length : most);
      }
      return;
    case kVXArgText:
      if (!arg->text) {
        out.Put(kNull, 6);
      } else {
        // The limit is tested before the unit is read, so text without a terminator works when the
        // limit does not exceed its length.
        std::size_t n = 0;
        while (n < most && arg->text[n]) ++n;
        out.Put(arg->text, n);
      }
      return;
    case kVXArgUtf8:
      if (!arg->utf8) {
        out.Put(kNull, 6);
      } else {
        std::size_t bytes = 0;  // the limit counts bytes read here
        while (bytes < most && arg->utf8[bytes]) ++bytes;
        const auto* p = reinterpret_cast<const unsigned char*>(arg->utf8);
        std::size_t at = 0;
        while (at < bytes) {
          // The decoder is told how many bytes remain, because the limit may cut a sequence in the
          // middle. The loop ends only if each call reports at least one byte consumed.
          const VXUtf8Sequence sequence = VXDecodeUtf8(p + at, bytes - at);
          at += static_cast<std::size_t>(sequence.bytes);
          out.Put(sequence.unit, static_cast<std::size_t>(sequence.units));
        }
      }
      return;
    default:
      return;  // a number is no text
  }
}

// The formatted text of format with its arguments.
void FormatInto(UnitBuffer& out, const char16_t* format, std::int32_t count, const VXFormatArg* const* args) {
  if (!format) return;
  // Arguments are used strictly in order, one for each directive that needs a value; neither width
  // nor precision can come from an argument.
  std::int32_t nextArg = 0;
  auto take = [&]() -> const VXFormatArg* {
    // Advances even past the end, where the result is null: a missing number then prints as 0 and
    // missing text as (null).
    const std::int32_t index = nextArg++;
    return (args && index < count) ? args[index] : nullptr;
  };
  auto integer = [](const VXFormatArg* arg) -> std::int64_t {
    // A tag mismatch yields 0 rather than reinterpreted bits, so a double passed to %d prints 0.
    return (arg && arg->tag == kVXArgInt) ? arg->integer : 0;
  };

  const char16_t* f = format;
  while (*f) {
    if (*f != u'%') {
      const char16_t* run = f;
      while (*f && *f != u'%') ++f;
      out.Put(run, static_cast<std::size_t>(f - run));
      continue;
    }
    const char16_t* d = f + 1;
    bool spaceFill = false;
    if (*d == u' ') {
      spaceFill = true;
      ++d;
    }
    // -1 means no width was given, which differs from a written 0. A leading zero is just another
    // width digit, as padding uses zeros unless the space is present.
    std::int32_t width = -1;
    if (VXString::IsDigit(*d)) {
      width = 0;
      while (VXString::IsDigit(*d)) width = SaturatingDecimal(width, VXString::DigitValue(*d++));
    }
    std::int32_t precision = -1;
    if (*d == u'.') {
      ++d;
      // A point without digits means precision 0, so "%.f" rounds to a whole number.
      precision = 0;
      while (VXString::IsDigit(*d)) precision = SaturatingDecimal(precision, VXString::DigitValue(*d++));
    }
    if (d[0] == u'I' && d[1] == u'6' && d[2] == u'4' && (d[3] == u'd' || d[3] == u'u')) {
      d += 3;
    } else if (d[0] == u'l' && (d[1] == u'd' || d[1] == u's' || d[1] == u'x' || d[1] == u'u')) {
      d += 1;
    }
    const char16_t directive = *d;
    if (!directive) return;  // the format ends inside a directive
    f = d + 1;

    // For integers a precision acts as the width when no width is given: "%.3d" prints 5 as 005.
    const std::int32_t minDigits = width >= 0 ? width : precision;
    const std::uint32_t fill = spaceFill ? std::uint32_t{kVXNumberSpaceFill} : 0u;
    char16_t area[kNumberArea];
    // Stays 0 for directives that write to out themselves, so the copy after the switch is
    // skipped.
    std::int32_t written = 0;
    auto hex = [&](std::int32_t atLeast, std::uint32_t flags, bool prefix) {
      std::int64_t value = integer(take());
      std::uint64_t bits = static_cast<std::uint64_t>(value);
      // Negative 32-bit arguments were widened to 64 bits. Masking makes "%x" print -1 as
      // ffffffff, while "%16x" keeps sixteen f digits.
      if (value >= -4294967296LL && value <= -1 && width <= 8) bits &= 0xFFFFFFFFu;  // a sign-extended 32-bit value
      const std::int32_t digits = minDigits > atLeast ? minDigits : atLeast;
      written = WriteNumber(area, kNumberArea, 0, false, bits, digits, 16, flags | fill, prefix);
    };
    switch (directive) {
      case u's':
      case u'S':
        // For text the width is a maximum, not a minimum: "%3s" turns abcdef into abc. The
        // precision is ignored.
        PutText(out, take(), width);
        break;
      case u'c': {
        const std::int64_t value = integer(take());
        // Zero and values beyond one UTF-16 unit write nothing, though the argument is still
        // consumed.
        if (value >= 1 && value <= 65535) out.Put(static_cast<char16_t>(value));
        break;
      }
      case u'd':
      case u'i':
        written = VXString::FormatInteger(area, kNumberArea, 0, integer(take()), minDigits, 10, fill);
        break;
      case u'u':
        // The signed 64-bit value is reread as unsigned, so -1 prints as 18446744073709551615.
        written = VXString::FormatUnsigned(area, kNumberArea, 0, static_cast<std::uint64_t>(integer(take())), minDigits,
                                           10, fill);
        break;
      case u'x':
        hex(0, kVXNumberLowerCase, false);
        break;
      case u'X':
        hex(0, 0, false);
        break;
      case u'h':
        hex(8, 0, true);
        break;
      case u'p':
        hex(16, 0, false);
        break;
      case u'f': {
        const VXFormatArg* arg = take();
        const double value = (arg && arg->tag == kVXArgDouble) ? arg->real : 0.0;
        char16_t text[VXString::kFormatDoubleUnits];
        // The width sets the minimum digits before the separator, not the total length: "%6.2f"
        // prints 1.5 as 000001.50 when the separator is a point.
        const std::int32_t n = VXString::FormatDouble(text, value, precision, precision >= 0, width, 0);
        out.Put(text, static_cast<std::size_t>(n));
        break;
      }
      default:
        // Takes no argument, so the following directive still gets the next one.
        out.Put(directive);  // "%%" and any unknown directive: the character itself
        break;
    }
    if (written > 0) out.Put(area, static_cast<std::size_t>(written));
  }
}

}  // namespace

std::int32_t VXString::FormatInteger(char16_t* buffer, std::int32_t size, std::int32_t position, std::int64_t value,
                                     std::int32_t minDigits, std::int32_t base, std::uint32_t flags) {
  const bool negative = value < 0;
  // Negating in unsigned arithmetic also handles the smallest int64, whose magnitude 2^63 has no
  // signed counterpart.
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  return WriteNumber(buffer, size, position, negative, magnitude, minDigits, base, flags, false);
}

std::int32_t VXString::FormatUnsigned(char16_t* buffer, std::int32_t size, std::int32_t position, std::uint64_t value,
                                      std::int32_t minDigits, std::int32_t base, std::uint32_t flags) {
  // Output is held to the 32-unit window even in a larger buffer, so a base 2 value of 40 digits
  // is cut and ends in '?'.
  if (position >= 0 && size - position > kNumberArea) size = position + kNumberArea;
  return WriteNumber(buffer, size, position, false, value, minDigits, base, flags,
                     base == 16 && (flags & kVXNumberHexPrefix));
}

char16_t VXString::DecimalSeparator() {
  // Function-local statics are initialised once, thread-safely.
  static const char16_t separator = [] {
    // snprintf follows the C locale, so the second character reveals its separator. The answer is
    // kept from the first call on; a later locale change has no effect.
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(1.1f));
    return (text[1] == '.' || text[1] == ',') ? static_cast<char16_t>(text[1]) : u'.';
  }();
  return separator;
}

// Splits x into a whole part and a decimal part held as integer v with k digits, rounds v, then
// writes both through WriteNumber. out must hold kFormatDoubleUnits units; the result is the count
// written, and no terminator is added.
std::int32_t VXString::FormatDouble(char16_t* out, double x, std::int32_t decimals, bool fixed,
                                    std::int32_t minIntegerDigits, std::uint32_t flags) {
  constexpr std::int32_t kSize = kFormatDoubleUnits;
  std::int32_t position = 0;
  auto putAscii = [&](const char* text) {
    while (*text && position < kSize) out[position++] = static_cast<char16_t>(*text++);
  };
  // Tested before the sign, so nan is printed without one.
  if (std::isnan(x)) {
    putAscii("nan");
    return position;
  }
  // Negative zero gets no minus. The sign is settled before rounding, so -0.001 with two decimals
  // prints as -0.00.
  if (std::signbit(x) && x != 0) {
    out[position++] = u'-';
    x = -x;
  } else if (flags & kVXNumberPlus) {
    out[position++] = u'+';
  }
  if (std::isinf(x)) {
    putAscii("inf");
    return position;
  }
  // Without a precision ("%f"), a whole number is printed without decimals.
  const bool wholeOnly = !fixed || decimals < 0;
  // At most 16 decimals, plus one digit for rounding, keep v below 10^17 and inside 64 bits.
  if (decimals < 0 || decimals > 16) decimals = 16;

  if (x >= 9223372036854775808.0) {
    // Past 64-bit integers every double is whole: print its digits directly.
    char digits[400];
    // The largest double has 309 digits before the point, so 400 characters are enough.
    const auto result = std::to_chars(digits, digits + sizeof digits, x, std::chars_format::fixed, 0);
    const auto length = static_cast<std::int32_t>(result.ptr - digits);
    const std::int32_t padding = minIntegerDigits > length ? minIntegerDigits - length : 0;
    const std::int64_t needed = std::int64_t{position} + padding + length;
    const std::int32_t limit = needed > kSize - 1 ? kSize - 2 : kSize - 1;  // as WriteNumber: '?' when cut
    for (std::int32_t i = 0; i < padding && position < limit; ++i) out[position++] = u'0';
    for (std::int32_t i = 0; i < length && position < limit; ++i) out[position++] = static_cast<char16_t>(digits[i]);
    if (needed > kSize - 1) {
      out[position++] = u'?';
      return position;
    }
    // An integer part that already reaches 192 units is written without decimals.
    if (!wholeOnly && decimals > 0 && position < 192) {
      out[position++] = DecimalSeparator();
      for (std::int32_t i = 0; i < decimals; ++i) out[position++] = u'0';
    }
    return position;
  }

  // x is below 2^63 here, so the cast only truncates and the subtraction that follows is exact.
  auto whole = static_cast<std::uint64_t>(x);
  const double fraction = x - static_cast<double>(whole);
  if (fraction == 0 && wholeOnly)
    return WriteNumber(out, kSize, position, false, whole, minIntegerDigits, 10, 0, false);

  std::int32_t k = 0;
  std::uint64_t v = 0;
  if (fraction != 0) {
    double scale = 1;
    double scaled = fraction;
    do {
      scale *= 10;
      ++k;
      // Each pass scales the original fraction, so rounding errors do not build up. It stops at a
      // whole value, or one digit past decimals for rounding: 0.25 stops at k = 2 with v = 25.
      scaled = fraction * scale;
    } while (scaled != std::floor(scaled) && k < decimals + 1);
    v = static_cast<std::uint64_t>(scaled);
  }
  if (fixed) {
    // Appends the zeros a fixed format needs: 25 with k = 2 becomes 2500 for four decimals.
    while (k < decimals) {
      v *= 10;
      ++k;
    }
  }
  // Example: 0.375 with two decimals arrives as v = 375, k = 3; (375 + 5) / 10 gives 38, printed
  // as 0.38.
  if (k > decimals) {  // round half up
    const std::uint64_t divisor = kPow10[k - decimals];
    v = (v + divisor / 2) / divisor;
    k = decimals;
  }
  // Rounding may carry into the whole part: 1.96875 with one decimal gives v = 96, then 10, which
  // reaches 10^1, so the result is 2.0.
  if (v >= kPow10[k]) {
    ++whole;
    v = 0;
  }
  if (!fixed) {
    // May remove every decimal; k is then 0 and no separator is written.
    while (k > 0 && v % 10 == 0) {
      v /= 10;
      --k;
    }
  }
  // The sign is already in out, hence negative is false.
  position = WriteNumber(out, kSize, position, false, whole, minIntegerDigits, 10, 0, false);
  if (k > 0 && position < 192) {
    out[position++] = DecimalSeparator();
    // Passing k as the minimum restores leading zeros: v = 5 with k = 2 prints as 05, as in 1.05.
    position = WriteNumber(out, kSize, position, false, v, k, 10, 0, false);
  }
  return position;
}

void VXString::Format(const char16_t* format, std::int32_t count, const VXFormatArg* const* args) {
  UnitBuffer out;
  // The text is built apart from this string, so an argument may refer to the string being
  // replaced.
  FormatInto(out, format, count, args);
  SetText(out.data(), static_cast<std::int32_t>(out.size()));
}

void VXString::AppendFormat(const char16_t* format, std::int32_t count, const VXFormatArg* const* args) {
  UnitBuffer out;
  FormatInto(out, format, count, args);
  if (out.size() == 0) return;
  if (IsEmpty()) {
    *this = VXString(out.data(), static_cast<std::int32_t>(out.size()));
  } else {
    Append(out.data(), static_cast<std::int32_t>(out.size()));
  }
}

VXString VXString::FromInt(std::int32_t value) {
  char16_t area[kNumberArea];
  const std::int32_t n = FormatInteger(area, kNumberArea, 0, value, 1, 10, 0);
  return VXString(area, n);
}

void VXString::SetNumber(std::int64_t value, std::int32_t minDigits, std::int32_t base) {
  char16_t area[kNumberArea];
  // The area leaves room for 31 units, so a longer result, possible in small bases, ends in '?'.
  const std::int32_t n = FormatInteger(area, kNumberArea, 0, value, minDigits, base, 0);
  SetText(area, n);
}

VXString VXString::FromDouble(double value, std::int32_t decimals, bool fixed, std::int32_t minIntegerDigits,
                              std::uint32_t flags) {
  char16_t text[kFormatDoubleUnits];
  const std::int32_t n = FormatDouble(text, value, decimals, fixed, minIntegerDigits, flags);
  return VXString(text, n);
}
