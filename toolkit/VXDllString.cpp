/*
 * Forwards text calls to the borrowed VXString, settling null and negative counts first and
 * stopping std::bad_alloc here.
 */
#include "toolkit/VXDllString.h"

#include <new>

void VXDllString::SetText(const char16_t* units, std::int32_t count) {
  if (!units) {
    count = 0;
  } else if (count < 0) {
    count = 0;
    while (units[count]) ++count;
  }
  try {
    target_->SetText(units, count);
  } catch (const std::bad_alloc&) {
  }
}

char16_t* VXDllString::GetBuffer(std::int32_t n, bool keepContent) {
  try {
    return target_->GetBuffer(n, false, keepContent);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
