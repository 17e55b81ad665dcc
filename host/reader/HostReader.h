// What the stand-in host's readers have in common: a property store and the answers of the
// slots a host reader does not use.
#pragma once

#include "host/reader/ReaderProperties.h"
#include "vo_daz/IVXReader.h"

namespace vxhost {

class CHostReader : public IVXReader {
 public:
  bool IsStreaming() override { return false; }
  bool IsRemote() override { return false; }
  std::int32_t GetStatus() override { return 0; }
  std::uint8_t GetByteFlag() override { return 0; }
  std::int32_t GetLastError() override { return 0; }
  void* GetValueObject() override { return nullptr; }
  void SetInt32(std::int32_t) override {}
  void SetPointerAndInt(void*, std::int32_t) override {}
  void SetProperties(const char16_t* list) override { properties_.SetList(list); }
  void SetProperty(const char16_t* name, const char16_t* value) override { properties_.Set(name, value); }
  // The value stored under name (empty when none), as a new system string.
  VXBStr GetProperty(const char16_t* name) override { return properties_.Get(name); }
  void SetByteFlag(std::uint8_t) override {}
  bool QueryFlag24() override { return false; }
  bool QueryFlag25() override { return false; }
  void SetInt64(std::int64_t) override {}
  bool QueryFlag27() override { return false; }
  bool QueryFlag28() override { return false; }
  double QueryDouble() override { return -1.0; }
  std::int32_t QueryInt30() override { return 0; }

 protected:
  ~CHostReader() = default;
  CReaderProperties properties_;
};

}  // namespace vxhost
