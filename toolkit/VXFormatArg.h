// The typed argument record of VXString::Format: a 32-bit tag and a 64-bit value.
#pragma once

#include <concepts>
#include <cstdint>

class VXString;

enum VXFormatTag : std::uint32_t {
  kVXArgNone = 0,
  kVXArgUtf8 = 1,    // const char*, UTF-8
  kVXArgText = 2,    // const char16_t*
  kVXArgString = 3,  // const VXString*
  kVXArgInt = 4,     // signed 64-bit
  kVXArgDouble = 5,
};

struct VXFormatArg {
  std::uint32_t tag = kVXArgNone;
  union {
    const char* utf8;
    const char16_t* text;
    const VXString* string;
    std::int64_t integer;
    double real;
    std::uint64_t bits;
  };

  VXFormatArg() : bits(0) {}
  VXFormatArg(const char* value) : tag(kVXArgUtf8), utf8(value) {}
  VXFormatArg(const char16_t* value) : tag(kVXArgText), text(value) {}
  VXFormatArg(const VXString& value) : tag(kVXArgString), string(&value) {}
  VXFormatArg(double value) : tag(kVXArgDouble), real(value) {}
  VXFormatArg(float value) : tag(kVXArgDouble), real(value) {}
  // Integers of any width (a pointer for "%p" is passed as its std::uintptr_t).
  template <std::integral T>
  VXFormatArg(T value) : tag(kVXArgInt), integer(static_cast<std::int64_t>(value)) {}
};
static_assert(sizeof(VXFormatArg) == 16);
