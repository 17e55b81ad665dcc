// Helpers for the string tests.
#pragma once

#include <memory>
#include <string>

#include "toolkit/VXString.h"

namespace vxtest {

inline std::u16string Text(const VXString& s) { return std::u16string(s.c_str(), static_cast<std::size_t>(s.GetLength())); }

inline std::int32_t Refs(const VXString& s) { return s.GetBlock()->refs.load(); }
inline std::int32_t Capacity(const VXString& s) { return s.GetBlock()->capacity; }

// A manager that is not the module's, as another module's would be.
struct ForeignManager {
  std::unique_ptr<VXStringGlobals> manager{new VXStringGlobals()};
  VXStringGlobals* get() const { return manager.get(); }
};

}  // namespace vxtest
