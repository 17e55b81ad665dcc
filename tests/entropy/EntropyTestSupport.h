// Test aids for the entropy readers: a bit writer that lays bits out as the readers expect
// (32-bit little-endian words, most significant bit first), a fault-injecting byte source,
// and independent encoders for the range coding and the legacy codes.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "codec/CIO.h"
#include "tests/support/FakeIO.h"

namespace vxtest {

using Bytes = std::vector<std::uint8_t>;

// Appends bits most significant first; Bytes() pads to whole 32-bit words, stored little-endian.
class BitWriter {
 public:
  void Put(std::uint64_t value, unsigned bits) {
    for (unsigned i = bits; i-- > 0;) PutBit((value >> i) & 1);
  }
  void PutBit(unsigned bit) {
    if (bit_count_ % 32 == 0) words_.push_back(0);
    if (bit) words_.back() |= 0x80000000u >> (bit_count_ % 32);
    ++bit_count_;
  }
  void PutZeros(std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) PutBit(0);
  }
  std::uint64_t bit_count() const { return bit_count_; }
  Bytes ToBytes(std::size_t extra_zero_words = 0) const {
    Bytes out;
    for (std::uint32_t w : words_) {
      for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(w >> (8 * b)));
    }
    out.insert(out.end(), extra_zero_words * 4, 0);
    return out;
  }

 private:
  std::vector<std::uint32_t> words_;
  std::uint64_t bit_count_ = 0;
};

// Bit i of a byte stream read as the readers read it (the reference for raw reads).
inline unsigned StreamBit(const Bytes& bytes, std::uint64_t i) {
  const std::uint64_t word = i / 32;
  const unsigned in_word = static_cast<unsigned>(i % 32);  // 0 = most significant
  const std::uint64_t byte = word * 4 + (3 - in_word / 8);
  if (byte >= bytes.size()) return 0;
  return (bytes[byte] >> (7 - in_word % 8)) & 1;
}

}  // namespace vxtest
