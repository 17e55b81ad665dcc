// Standard UTF-8 <-> UTF-16 for file names and the terminal: surrogate pairs are joined,
// and lone surrogates or broken sequences become U+FFFD.
#pragma once

#include <string>

namespace vxplat {

std::string WideToUtf8(const char16_t* text);
std::u16string Utf8ToWide(const std::string& text);

}  // namespace vxplat
