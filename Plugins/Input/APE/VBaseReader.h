// The base class of the system's own readers: a property store and the default answers of
// the optional reader slots. Slot 31 is added here.
#pragma once

#include <cstdint>

#include "toolkit/VXStringMap.h"
#include "vo_daz/IVXReader.h"

class VBaseReader : public IVXReader {
 public:
  std::int32_t GetReaderKind() override { return kind_; }              // 1
  bool IsStreaming() override { return false; }                        // 2
  std::int64_t GetSizeOrZero() override;                               // 8
  bool IsRemote() override { return false; }                           // 12
  std::uint8_t GetByteFlag() override { return answered_byte_; }       // 15
  void SetInt32(std::int32_t value) override { int_value_ = value; }   // 18
  void SetPointerAndInt(void* pointer, std::int32_t value) override {  // 19
    pointer_ = pointer;
    pointer_int_ = value;
  }
  // "a|1|b": a = 1, b = empty; names at even places, each followed by its value.
  void SetProperties(const char16_t* list) override;                       // 20
  void SetProperty(const char16_t* name, const char16_t* value) override;  // 21
  // The stored value, or the empty text, as a new system string.
  VXBStr GetProperty(const char16_t* name) override;                     // 22
  void SetByteFlag(std::uint8_t value) override { byte_flag_ = value; }  // 23
  bool QueryFlag24() override { return false; }                          // 24
  bool QueryFlag25() override { return false; }                          // 25
  void SetInt64(std::int64_t value) override { int64_value_ = value; }   // 26
  bool QueryFlag27() override { return false; }                          // 27
  bool QueryFlag28() override { return false; }                          // 28
  double QueryDouble() override { return -1.0; }                         // 29
  std::int32_t QueryInt30() override { return 0; }                       // 30
  // The absolute position a seek asks for: origin 1 from current, 2 from the end (by the
  // offset's magnitude), else offset itself; never below 0 and saturated, never wrapped.
  virtual std::int64_t ResolveSeekPosition(std::int64_t current, std::int64_t offset, std::int32_t origin);  // 31

  std::int64_t StoredInt64() const { return int64_value_; }

 protected:
  VBaseReader() = default;
  ~VBaseReader() = default;

  std::int32_t kind_ = 0;
  void* pointer_ = nullptr;
  std::int32_t pointer_int_ = 0;
  std::int32_t int_value_ = 0;
  VXStringMap properties_;
  std::uint8_t byte_flag_ = 0;
  std::uint8_t answered_byte_ = 0;
  std::int64_t int64_value_ = 0;
};
