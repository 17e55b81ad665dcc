// An array of VXStrings; elements share their blocks with the strings they were set from.
#pragma once

#include "toolkit/VXArray.h"

class VXStringArray final : public VXCoreArray<VXString> {
 public:
  using VXCoreArray<VXString>::VXCoreArray;
  VX_IMPLEMENT_CLASS_DESTROY(VXStringArray)

  using VXCoreArray<VXString>::Add;
  std::int32_t Add(const char16_t* text) { return Add(VXString(text)); }

  // The index of the first element equal to text, or -1. Case-insensitive equality folds
  // both texts as CompareNoCase does.
  std::int32_t Find(const char16_t* text, bool caseSensitive) const;

  // Removes every element that equals an earlier one without regard to case; the first
  // of equal strings stays.
  void RemoveDuplicates();
};
