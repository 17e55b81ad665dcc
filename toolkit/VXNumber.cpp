// Number parsing and digit classification of VXString.
#include <cmath>
#include <cwctype>
#include <limits>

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

double Power10(std::int32_t n) {
  // Exact for the small powers (10^2 is exactly 100).
  if (n >= 0 && n <= 22) {
    double p = 1;
    for (std::int32_t i = 0; i < n; ++i) p *= 10;
    return p;
  }
  return std::pow(10.0, n);
}

double ParseReal(const char16_t* text, std::int32_t* used, bool exponentAllowed) {
  const char16_t* p = text;
  while (*p == u' ' || *p == u'+') ++p;
  bool negative = false;
  if (*p == u'-' || *p == 0x00E2) {
    negative = true;
    ++p;
  }
  // Digits past what 64 bits hold carry on in floating point.
  std::uint64_t whole = 0;
  double wholeOverflow = 0;
  bool inFraction = false;
  std::uint64_t fraction = 0;
  std::uint64_t scale = 1;
  std::int32_t exponent = 0;
  for (; *p; ++p) {
    const char16_t unit = *p;
    const int digit = VXString::DigitValue(unit);
    if (digit >= 0) {
      if (!inFraction) {
        if (wholeOverflow != 0) {
          wholeOverflow = wholeOverflow * 10 + digit;
        } else if (whole > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) {
          wholeOverflow = static_cast<double>(whole) * 10 + digit;
        } else {
          whole = whole * 10 + static_cast<unsigned>(digit);
        }
      } else if (scale < 1000000000000000000ull) {  // later digits are below double precision
        fraction = fraction * 10 + static_cast<unsigned>(digit);
        scale *= 10;
      }
    } else if (unit == u'.' || unit == u',') {
      if (inFraction) break;
      inFraction = true;
    } else if ((unit == u'E' || unit == u'e') && exponentAllowed) {
      std::int32_t exponentUsed = 0;
      double n = ParseReal(p + 1, &exponentUsed, false);
      p += 1 + exponentUsed;
      n = std::trunc(n);
      if (n > 1000) n = 1000;
      if (n < -1000) n = -1000;
      exponent = static_cast<std::int32_t>(n);
      break;
    } else {
      break;
    }
  }
  if (used) *used = static_cast<std::int32_t>(p - text);
  double value = (wholeOverflow != 0 ? wholeOverflow : static_cast<double>(whole)) +
                 static_cast<double>(fraction) / static_cast<double>(scale);
  // In steps that stay finite, so that 0e999 stays 0 and no infinity meets another.
  for (; exponent > 300; exponent -= 300) value *= 1e300;
  for (; exponent < -300; exponent += 300) value /= 1e300;
  if (exponent > 0) value *= Power10(exponent);
  if (exponent < 0) value /= Power10(-exponent);  // dividing keeps 1e-2 as exact as 100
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
