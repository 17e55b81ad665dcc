// Number parsing and digit classification of VXString.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cwctype>
#include <limits>
#include <string>
#include <system_error>

#include "toolkit/VXString.h"

namespace {

// First unit (the digit zero) of each run of ten decimal digits.
constexpr char16_t kDigitZeros[] = {0x0030, 0x0660, 0x06F0, 0x0966, 0x09E6, 0x0A66, 0x0AE6, 0x0B66, 0x0C66,
                                    0x0CE6, 0x0D66, 0x0E50, 0x0ED0, 0x0F20, 0x1040, 0x17E0, 0x1810, 0xFF10};

// Value of a digit for the integer parsers: letters count 10 to 35; -1 ends the number.
int ParserDigit(char16_t unit) {
  if (unit >= u'0' && unit <= u'9') return unit - u'0';
  if (unit >= u'A' && unit <= u'Z') return unit - u'A' + 10;
  if (unit >= u'a' && unit <= u'z') return unit - u'a' + 10;
  if (unit > u'z') return VXString::DigitValue(unit);
  return -1;
}

const char16_t* SkipSpace(const char16_t* text) {
  VXStringGlobals* manager = GetStringManager();
  while (*text && (manager->Classify(*text) & kVXCharSpace)) ++text;
  return text;
}

// Sign and digits in the base into an unsigned value; overflow when it passes `limit`.
struct Parsed {
  bool negative = false;
  bool overflow = false;
  std::uint64_t value = 0;
};

Parsed ParseUnsigned(const char16_t* text, unsigned base, std::uint64_t limit) {
  Parsed parsed;
  text = SkipSpace(text);
  if (*text == u'-' || *text == u'+') parsed.negative = *text++ == u'-';
  for (; *text; ++text) {
    const int digit = ParserDigit(*text);
    if (digit < 0 || static_cast<unsigned>(digit) >= base) break;
    if (parsed.value > (limit - static_cast<unsigned>(digit)) / base) {
      parsed.overflow = true;
      break;
    }
    parsed.value = parsed.value * base + static_cast<unsigned>(digit);
  }
  return parsed;
}

double ParseReal(const char16_t* text, std::int32_t* used, bool exponentAllowed) {
  const char16_t* p = text;
  while (*p == u' ' || *p == u'+') ++p;
  bool negative = false;
  if (*p == u'-' || *p == 0x00E2) {
    negative = true;
    ++p;
  }
  // The digits go to a correctly rounded conversion, so that every double written out in
  // full (the largest one too) reads back as itself.
  std::string digits;
  std::size_t fractionAt = std::string::npos;
  bool anyDigit = false;
  double exponent = 0;
  for (; *p; ++p) {
    const char16_t unit = *p;
    const int digit = VXString::DigitValue(unit);
    if (digit >= 0) {
      anyDigit = true;
      // Leading zeros of the whole part carry nothing.
      if (!digits.empty() || digit != 0 || fractionAt != std::string::npos) digits += static_cast<char>('0' + digit);
    } else if (unit == u'.' || unit == u',') {
      if (fractionAt != std::string::npos) break;
      fractionAt = digits.size();
    } else if ((unit == u'E' || unit == u'e') && exponentAllowed) {
      std::int32_t exponentUsed = 0;
      exponent = std::trunc(ParseReal(p + 1, &exponentUsed, false));
      p += 1 + exponentUsed;
      break;
    } else {
      break;
    }
  }
  if (used) *used = static_cast<std::int32_t>(p - text);
  if (!anyDigit || digits.find_first_not_of('0') == std::string::npos) return negative ? -0.0 : 0.0;
  // As d.ddd...e(n): the decimal exponent of the first digit, then the given one (bounded:
  // beyond a few thousand every value is infinite or zero).
  const std::int64_t wholeDigits =
      static_cast<std::int64_t>(fractionAt == std::string::npos ? digits.size() : fractionAt);
  const std::size_t first = digits.find_first_not_of('0');
  const double shift = std::clamp(exponent, -100000.0, 100000.0);
  const std::int64_t scale = wholeDigits - static_cast<std::int64_t>(first) - 1 + static_cast<std::int64_t>(shift);
  std::string number = digits.substr(first, 1);
  if (digits.size() > first + 1) number += '.' + digits.substr(first + 1);
  number += 'e' + std::to_string(scale);
  double value = 0;
  const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
  if (result.ec == std::errc::result_out_of_range) value = scale > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -value : value;
}

}  // namespace

int VXString::DigitValue(char16_t unit) {
  if (unit < 0x80) return unit >= u'0' && unit <= u'9' ? unit - u'0' : -1;
  for (char16_t zero : kDigitZeros) {
    if (unit < zero) return -1;
    if (unit < zero + 10) return unit - zero;
  }
  return -1;
}

bool VXString::IsDigit(char16_t unit) {
  // The C runtime counts exactly '0' to '9' as digits below 0x80, in every locale.
  if (unit < 0x80) return unit >= u'0' && unit <= u'9';
  if (unit < 256) return (GetStringManager()->Classify(unit) & kVXCharDigit) != 0;
  return std::iswdigit(static_cast<wint_t>(unit)) != 0;
}

std::int32_t VXString::ParseInt(const char16_t* text) {
  if (!text) return 0;
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const Parsed parsed = ParseUnsigned(text, 10, kMax);
  if (parsed.overflow) return parsed.negative ? -kMax : kMax;
  const auto value = static_cast<std::int32_t>(parsed.value);
  return parsed.negative ? -value : value;
}

std::uint32_t VXString::ParseHex(const char16_t* text) {
  if (!text) return 0;
  const Parsed parsed = ParseUnsigned(text, 16, 0xFFFFFFFFu);
  if (parsed.overflow) return parsed.negative ? 1u : 0xFFFFFFFFu;
  const auto value = static_cast<std::uint32_t>(parsed.value);
  return parsed.negative ? 0u - value : value;
}

std::uint64_t VXString::ParseHex64(const char16_t* text) {
  if (!text) return 0;
  const Parsed parsed = ParseUnsigned(text, 16, std::numeric_limits<std::uint64_t>::max());
  if (parsed.overflow) return parsed.negative ? 1u : std::numeric_limits<std::uint64_t>::max();
  return parsed.negative ? 0u - parsed.value : parsed.value;
}

double VXString::ParseDouble(const char16_t* text, std::int32_t* used) {
  if (used) *used = 0;
  if (!text || !text[0]) return 0;
  return ParseReal(text, used, true);
}
