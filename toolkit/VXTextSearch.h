// Substring search for the string code. The host's tools library will provide a
// case-insensitive search service; until it is loaded, the built-in search folds units
// with the string manager's rules. The active search can be switched in one place.
#pragma once

#include <cstdint>

inline constexpr std::int32_t kVXSearchNoCase = 3;  // the service's case-insensitive mode

// Offset of the first match of sought in text, or -1.
using VXTextSearchFunction = std::int32_t (*)(const char16_t* text, const char16_t* sought, std::int32_t mode);

// The active case-insensitive search; null when none is available.
VXTextSearchFunction VXGetTextSearch();
// Installs the host's service (null: no service; callers then match case-sensitively).
void VXSetTextSearch(VXTextSearchFunction search);

// The built-in search: mode kVXSearchNoCase folds, any other mode matches exactly.
std::int32_t VXFoldingTextSearch(const char16_t* text, const char16_t* sought, std::int32_t mode);
// Exact search.
std::int32_t VXFindText(const char16_t* text, const char16_t* sought);
