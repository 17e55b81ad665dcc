// Little-endian byte output for the container writer.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace vxfix {

class ByteWriter {
 public:
  void U8(std::uint8_t v) { bytes_.push_back(v); }
  void U16(std::uint16_t v) {
    // Low byte first: 3990 is 0x0F96 and is written as 96 0F. U32 builds on this in the same
    // order.
    U8(std::uint8_t(v));
    U8(std::uint8_t(v >> 8));
  }
  void U32(std::uint32_t v) {
    U16(std::uint16_t(v));
    U16(std::uint16_t(v >> 16));
  }
  // The terminating zero is not written.
  void Text(const char* text) { Append(text, std::strlen(text)); }
  void Append(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
  }
  void Append(const std::vector<std::uint8_t>& more) { bytes_.insert(bytes_.end(), more.begin(), more.end()); }
  std::size_t size() const { return bytes_.size(); }
  // Moves the buffer out, so size() has to be read before this call, as BuildApeTag does.
  std::vector<std::uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace vxfix
