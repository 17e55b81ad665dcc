// Helpers shared by the VXString sources; not part of the toolkit's interface.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vxstring_detail {

// Units with inline room for the usual short texts; grows on the heap past that.
class UnitBuffer {
 public:
  UnitBuffer() = default;
  UnitBuffer(const UnitBuffer&) = delete;
  UnitBuffer& operator=(const UnitBuffer&) = delete;
  ~UnitBuffer() {
    if (data_ != inline_) delete[] data_;
  }

  void Put(char16_t unit) {
    if (size_ == capacity_) Grow(1);
    data_[size_++] = unit;
  }
  void Put(const char16_t* units, std::size_t count) {
    if (count > capacity_ - size_) Grow(count);
    for (std::size_t i = 0; i < count; ++i) data_[size_ + i] = units[i];
    size_ += count;
  }
  const char16_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  void Grow(std::size_t more);

  char16_t inline_[256];
  char16_t* data_ = inline_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 256;
};

}  // namespace vxstring_detail
