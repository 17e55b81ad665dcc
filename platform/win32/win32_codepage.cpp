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
  int needed = ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes, n, nullptr, 0);
  DWORD flags = MB_ERR_INVALID_CHARS;
  if (needed <= 0) {
    // Not valid throughout: the system's replacement (U+FFFD or the code page's default).
    flags = 0;
    needed = ::MultiByteToWideChar(code_page, 0, bytes, n, nullptr, 0);
    if (needed <= 0) return false;
    if (replaced) *replaced = true;
  }
  out->resize(static_cast<std::size_t>(needed));
  ::MultiByteToWideChar(code_page, flags, bytes, n, reinterpret_cast<wchar_t*>(out->data()), needed);
  return true;
}

}  // namespace vxplat
