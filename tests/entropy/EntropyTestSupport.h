// Test aids for the entropy readers: a bit writer that lays bits out as the readers expect
// (32-bit little-endian words, most significant bit first), a fault-injecting byte source,
// and independent encoders for the range coding and the legacy codes.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "codec/CIO.h"

namespace entropy_test {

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

// A byte source with faults to order: reads that deliver at most `max_read` bytes per call,
// failing reads, failing seeks. Reads at the end give 1000 with the short count, as files do.
class FaultyIO final : public APE::CIO {
 public:
  explicit FaultyIO(Bytes bytes) : bytes_(std::move(bytes)) {}
  ~FaultyIO() = default;
  VX_IMPLEMENT_DESTROY(FaultyIO)

  int Open(const char16_t*, bool) override { return 0; }
  int Close() override { return 0; }
  int Read(void* buffer, std::uint32_t bytes, std::uint32_t* bytes_read) override {
    ++reads;
    *bytes_read = 0;
    if (fail_reads) return 1000;
    std::uint64_t n = bytes;
    if (max_read != 0 && n > max_read) n = max_read;
    const std::uint64_t left = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    if (n > left) n = left;
    if (n > 0) std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    *bytes_read = static_cast<std::uint32_t>(n);
    return n == bytes ? 0 : 1000;
  }
  int Write(const void*, std::uint32_t, std::uint32_t*) override { return 1001; }
  int Seek() override {
    if (fail_seeks) return -1;
    std::int64_t base = 0;
    if (seek_origin == APE::kSeekCurrent) base = static_cast<std::int64_t>(position_);
    if (seek_origin == APE::kSeekEnd) base = static_cast<std::int64_t>(bytes_.size());
    const std::int64_t to = base + pending_seek_position;
    position_ = to < 0 ? 0 : static_cast<std::uint64_t>(to);
    return 0;
  }
  int Create(const char16_t*) override { return -1; }
  int Delete() override { return -1; }
  int SetEOF() override { return -1; }
  std::int64_t GetPosition() override { return static_cast<std::int64_t>(position_); }
  std::int64_t GetSize() override { return static_cast<std::int64_t>(bytes_.size()); }
  int GetName(char16_t* buffer) override {
    buffer[0] = 0;
    return 0;
  }

  std::uint32_t max_read = 0;  // 0: no limit
  bool fail_reads = false;
  bool fail_seeks = false;
  int reads = 0;

 private:
  Bytes bytes_;
  std::uint64_t position_ = 0;
};

}  // namespace entropy_test
