// Code pages through the C library's converter (glibc iconv).
#include <errno.h>
#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../codepage.h"
#include "../cp1252.h"
#include "../platform.h"
#include "../utf.h"

namespace vxplat {

bool CodePageToUtf16(std::uint32_t code_page, const char* bytes, std::size_t size, std::u16string* out,
                     bool* replaced) {
  out->clear();
  if (code_page == 1252) {
    out->reserve(size);
    for (std::size_t i = 0; i < size; ++i) out->push_back(cp1252::ByteToUnit(static_cast<unsigned char>(bytes[i])));
    return true;
  }
  char name[16];
  std::snprintf(name, sizeof name, "CP%u", static_cast<unsigned>(code_page));
  iconv_t cd = iconv_open("UTF-16LE", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // Collected apart from `out`: GCC's string growth warns falsely in this loop.
  std::vector<char16_t> units;
  units.reserve(size);
  char* in = const_cast<char*>(bytes);
  std::size_t in_left = size;
  char buffer[4096];
  const auto take = [&](const char* end) {
    for (const char* p = buffer; p + 1 < end; p += 2)
      units.push_back(static_cast<char16_t>(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8));
  };
  while (in_left > 0) {
    char* o = buffer;
    std::size_t o_left = sizeof buffer;
    const std::size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    take(o);
    if (r != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // An invalid byte, or a character cut short by the end: one replacement, one byte on.
    units.push_back(u'\uFFFD');
    if (replaced) *replaced = true;
    ++in;
    --in_left;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  out->assign(units.begin(), units.end());
  return true;
}

}  // namespace vxplat
