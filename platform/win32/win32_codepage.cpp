// Code pages through the system's converter.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <climits>
#include <string>
#include <vector>

#include "../codepage.h"
#include "../cp1252.h"

namespace vxplat {

bool CodePageToUtf16(std::uint32_t code_page, const char* bytes, std::size_t size, std::u16string* out,
                     bool* replaced) {
  out->clear();
  if (code_page == 1252) {
    out->reserve(size);
    for (std::size_t i = 0; i < size; ++i) out->push_back(cp1252::ByteToUnit(static_cast<unsigned char>(bytes[i])));
    return true;
  }
  if (!::IsValidCodePage(code_page)) return false;
  if (size == 0) return true;
  if (size > INT_MAX) return false;
  const int n = static_cast<int>(size);
  const int needed = ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes, n, nullptr, 0);
  if (needed > 0) {
    out->resize(static_cast<std::size_t>(needed));
    ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes, n, reinterpret_cast<wchar_t*>(out->data()), needed);
    return true;
  }
  // Not valid throughout: character by character, each invalid byte becoming U+FFFD as on
  // the other platforms (the system would put the code page's own default character there).
  std::vector<char16_t> units;
  for (std::size_t i = 0; i < size;) {
    const int length = ::IsDBCSLeadByteEx(code_page, static_cast<BYTE>(bytes[i])) && i + 1 < size ? 2 : 1;
    wchar_t wide[2];
    const int got = ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes + i, length, wide, 2);
    if (got > 0) {
      for (int k = 0; k < got; ++k) units.push_back(static_cast<char16_t>(wide[k]));
      i += static_cast<std::size_t>(length);
    } else {
      units.push_back(u'\uFFFD');
      if (replaced) *replaced = true;
      ++i;
    }
  }
  out->assign(units.begin(), units.end());
  return true;
}

}  // namespace vxplat
