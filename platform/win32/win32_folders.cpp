// Folders through FindFirstFileW, full paths through GetFullPathNameW.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <vector>

#include "../folders.h"

namespace vxplat {

// Gives bare entry names in the order the system returns them. folder must not be null; names is
// emptied even when the call fails.
bool ListFolder(const char16_t* folder, std::vector<std::u16string>* names) {
  names->clear();
  // The pattern FOLDER\*, built by units (GCC's string growth warns falsely here).
  std::vector<wchar_t> pattern;
  for (const char16_t* p = folder; *p; ++p) pattern.push_back(static_cast<wchar_t>(*p));
  // An empty name means the current folder. It also keeps back() below from being called on an
  // empty vector.
  if (pattern.empty()) pattern.push_back(L'.');
  if (pattern.back() != L'\\' && pattern.back() != L'/') pattern.push_back(L'\\');
  pattern.push_back(L'*');
  pattern.push_back(0);
  WIN32_FIND_DATAW found;
  HANDLE find = ::FindFirstFileW(pattern.data(), &found);
  // A folder with no match at all is an empty list and a success; other errors, such as a missing
  // path, fail.
  if (find == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    const auto* name = reinterpret_cast<const char16_t*>(found.cFileName);
    const bool dots = name[0] == u'.' && (name[1] == 0 || (name[1] == u'.' && name[2] == 0));
    if (!dots) names->emplace_back(name);
  } while (::FindNextFileW(find, &found));
  ::FindClose(find);
  return true;
}

// Returns an empty string for a name that does not exist.
std::u16string FullPath(const char16_t* name) {
  const auto* wide = reinterpret_cast<const wchar_t*>(name);
  if (::GetFileAttributesW(wide) == INVALID_FILE_ATTRIBUTES) return {};
  // This count includes the terminating zero, the second one does not: C:\\a needs 5 and gets 4. A
  // got of needed or more means the path grew between the calls.
  const DWORD needed = ::GetFullPathNameW(wide, 0, nullptr, nullptr);
  if (needed == 0) return {};
  std::u16string full(needed, u'\0');
  const DWORD got = ::GetFullPathNameW(wide, needed, reinterpret_cast<wchar_t*>(full.data()), nullptr);
  if (got == 0 || got >= needed) return {};
  full.resize(got);
  return full;
}

}  // namespace vxplat
