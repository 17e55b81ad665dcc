// Legacy 8-bit and double-byte code pages by number (1250-1258, 932, 936, 949, 950), for text
// written by other programs in a code page that is not the system's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vxplat {

// Decodes `size` bytes of the code page into `out`. Bytes that are not valid in the code page
// become U+FFFD and set *replaced (when given). False, with `out` empty, when this system
// does not know the code page. 1252 uses the ANSI table of the POSIX backend everywhere, so
// every byte is valid in it.
bool CodePageToUtf16(std::uint32_t code_page, const char* bytes, std::size_t size, std::u16string* out, bool* replaced);

}  // namespace vxplat
