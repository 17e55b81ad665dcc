// The property store of the stand-in host's readers.
#pragma once

#include <map>
#include <string>

#include "vo_daz/IVXReader.h"

namespace vxhost {

class CReaderProperties {
 public:
  // "name|value|name|value...": a last name without a value gets the empty text.
  void SetList(const char16_t* list);
  void Set(const char16_t* name, const char16_t* value);
  // The value stored under name (empty when none), as a new system string.
  VXBStr Get(const char16_t* name) const;
  // Whether the value stored under name is value.
  bool Is(const char16_t* name, const char16_t* value) const;

 private:
  std::map<std::u16string, std::u16string> values_;
};

}  // namespace vxhost
