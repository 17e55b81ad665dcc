/*
 * Keeps name and value texts in a map with exact, case-sensitive names; SetList and Set fill it,
 * Get and Is look values up.
 */
#include "host/reader/ReaderProperties.h"

#include "platform/platform.h"

namespace vxhost {

// "A|1|B" stores "1" under A, then meets B with no value after it. Names the list does not mention
// keep their values.
void CReaderProperties::SetList(const char16_t* list) {
  if (!list) return;
  std::u16string text(list), name;
  std::size_t begin = 0, index = 0;
  while (true) {
    const std::size_t bar = text.find(u'|', begin);
    std::u16string item = text.substr(begin, bar == std::u16string::npos ? std::u16string::npos : bar - begin);
    if (index % 2 == 0) {
      name = item;
      values_[name];  // a last name without a value gets the empty text
    } else {
      values_[name] = item;
    }
    ++index;
    if (bar == std::u16string::npos) break;
    begin = bar + 1;
  }
}

void CReaderProperties::Set(const char16_t* name, const char16_t* value) {
  if (name) values_[name] = value ? value : u"";
}

VXBStr CReaderProperties::Get(const char16_t* name) const {
  std::u16string value;
  if (name) {
    const auto it = values_.find(name);
    if (it != values_.end()) value = it->second;
  }
  return vxplat::SysStringAlloc(value.data(), static_cast<std::uint32_t>(value.size()));
}

bool CReaderProperties::Is(const char16_t* name, const char16_t* value) const {
  const auto it = name ? values_.find(name) : values_.end();
  // A missing name matches nothing, not even the empty text, although Get answers empty in both
  // cases.
  return it != values_.end() && value && it->second == value;
}

}  // namespace vxhost
