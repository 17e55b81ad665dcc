// Code pages through the system's converter; folders through FindFirstFileW.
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

bool ListFolder(const char16_t* folder, std::vector<std::u16string>* names) {
  names->clear();
  std::u16string pattern = folder;
  if (pattern.empty()) pattern = u".";
  if (pattern.back() != u'\\' && pattern.back() != u'/') pattern += u'\\';
  pattern += u'*';
  WIN32_FIND_DATAW found;
  HANDLE find = ::FindFirstFileW(reinterpret_cast<const wchar_t*>(pattern.c_str()), &found);
  if (find == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    const std::u16string name(reinterpret_cast<const char16_t*>(found.cFileName));
    if (name != u"." && name != u"..") names->push_back(name);
  } while (::FindNextFileW(find, &found));
  ::FindClose(find);
  return true;
}

}  // namespace vxplat
