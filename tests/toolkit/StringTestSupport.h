// Helpers for the string tests.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "toolkit/VXString.h"

namespace vxtest {

inline std::u16string Text(const VXString& s) {
  return std::u16string(s.c_str(), static_cast<std::size_t>(s.GetLength()));
}

inline std::int32_t Refs(const VXString& s) { return s.GetBlock()->refs.load(); }
inline std::int32_t Capacity(const VXString& s) { return s.GetBlock()->capacity; }

// A manager that is not the module's, as another module's would be.
struct ForeignManager {
  std::unique_ptr<VXStringGlobals> manager{new VXStringGlobals()};
  VXStringGlobals* get() const { return manager.get(); }
};

// 256 units of the Thue-Morse sequence over two letters. ThueMorse(a, b) and ThueMorse(b, a)
// are different texts with equal folded hashes, in 32 and in 64 bits: the sequence defeats
// any polynomial hash with an odd multiplier modulo a power of two.
inline std::u16string ThueMorse(char16_t zero, char16_t one) {
  std::u16string s;
  for (unsigned i = 0; i < 256; ++i) s.push_back(__builtin_popcount(i) & 1 ? one : zero);
  return s;
}

// The name of an installed locale with a decimal comma, or null. The C runtime's numeric
// locale is left as it was.
inline const char* FindDecimalCommaLocale() {
  static const char* const kNames[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8"};
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  const char* found = nullptr;
  for (const char* name : kNames) {
    if (std::setlocale(LC_NUMERIC, name)) {
      found = name;
      break;
    }
  }
  std::setlocale(LC_NUMERIC, previous.c_str());
  return found;
}

// Runs check in a fresh process under a locale with a decimal comma (the decimal separator
// is worked out once per process); fails unless it returns true. Skips without such a locale.
inline void ExpectInDecimalCommaLocale(const std::function<bool()>& check) {
  const char* found = FindDecimalCommaLocale();
  if (!found) GTEST_SKIP() << "no locale with a decimal comma is installed";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::setlocale(LC_ALL, found);
        std::exit(check() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace vxtest
