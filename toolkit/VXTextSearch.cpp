/*
 * Looks for one UTF-16 string in another from the left, comparing units exactly or after case
 * folding. The active search sits in one atomic pointer, which starts as the folding search and
 * can be replaced while the program runs.
 */
#include "toolkit/VXTextSearch.h"

#include <atomic>

#include "toolkit/VXStringManager.h"

namespace {

std::atomic<VXTextSearchFunction> g_search{&VXFoldingTextSearch};

template <class Same>
std::int32_t Search(const char16_t* text, const char16_t* sought, Same same) {
  if (!text || !sought) return -1;
  if (!sought[0]) return 0;
  for (std::int32_t i = 0; text[i]; ++i) {
    std::int32_t j = 0;
    while (sought[j] && text[i + j] && same(text[i + j], sought[j])) ++j;
    // Testing sought first lets a match end at the terminator: "bc" in "abc" returns 1, not -1.
    if (!sought[j]) return i;
    if (!text[i + j]) return -1;  // the rest is shorter than sought
  }
  return -1;
}

}  // namespace

VXTextSearchFunction VXGetTextSearch() { return g_search.load(std::memory_order_acquire); }

void VXSetTextSearch(VXTextSearchFunction search) { g_search.store(search, std::memory_order_release); }

std::int32_t VXFoldingTextSearch(const char16_t* text, const char16_t* sought, std::int32_t mode) {
  if (mode != kVXSearchNoCase) return VXFindText(text, sought);
  VXStringGlobals* manager = GetStringManager();
  return Search(text, sought, [manager](char16_t a, char16_t b) { return manager->Fold(a) == manager->Fold(b); });
}

std::int32_t VXFindText(const char16_t* text, const char16_t* sought) {
  return Search(text, sought, [](char16_t a, char16_t b) { return a == b; });
}
