#include "toolkit/VXStringArray.h"

#include <vector>

#include "toolkit/VXUniqueList.h"

std::int32_t VXStringArray::Find(const char16_t* text, bool caseSensitive) const {
  for (std::int32_t i = 0; i < count_; ++i) {
    const char16_t* element = Slot(i)->c_str();
    const bool equal = caseSensitive ? element == text || VXString::IsEqual(element, text)
                                     : VXString::CompareNoCase(element, text) == 0;
    if (equal) return i;
  }
  return -1;
}

void VXStringArray::RemoveDuplicates() {
  constexpr std::int32_t kPairwiseLimit = 16;
  if (count_ < 2) return;
  if (count_ <= kPairwiseLimit) {
    for (std::int32_t i = count_ - 1; i >= 1; --i) {
      for (std::int32_t j = i - 1; j >= 0; --j) {
        if (VXString::CompareNoCase(Slot(i)->c_str(), Slot(j)->c_str()) == 0) {
          RemoveAt(i);
          break;
        }
      }
    }
    return;
  }
  // The hash list finds the candidates; a candidate counts as a duplicate only when its
  // text is equal too, so two texts whose hashes collide both stay. Kept elements with the
  // same hash are chained through sameHash, from the first kept one the list remembers.
  const auto n = static_cast<std::size_t>(count_);
  std::vector<std::int32_t> sameHash(n, -1);
  std::vector<bool> duplicate(n, false);
  VXStringCRCUniqueList seen;
  for (std::int32_t i = 0; i < count_; ++i) {
    const std::uint64_t hash = VXStringHashBase::Hash(Slot(i)->c_str());
    std::int32_t first = -1;
    if (seen.Insert(hash, i, &first)) continue;
    std::int32_t last = first;
    for (std::int32_t j = first; j >= 0; last = j, j = sameHash[static_cast<std::size_t>(j)]) {
      if (VXString::CompareNoCase(Slot(i)->c_str(), Slot(j)->c_str()) == 0) {
        duplicate[static_cast<std::size_t>(i)] = true;
        break;
      }
    }
    if (!duplicate[static_cast<std::size_t>(i)]) sameHash[static_cast<std::size_t>(last)] = i;
  }
  // One pass instead of a removal per duplicate, which would move the tail every time.
  std::int32_t kept = 0;
  for (std::int32_t i = 0; i < count_; ++i) {
    if (duplicate[static_cast<std::size_t>(i)]) {
      DestroyElement(i);
    } else if (kept++ != i) {
      std::memcpy(static_cast<void*>(Slot(kept - 1)), static_cast<const void*>(Slot(i)), sizeof(VXString));
      std::memset(static_cast<void*>(Slot(i)), 0, sizeof(VXString));
    }
  }
  StoreCount(kept);
}
