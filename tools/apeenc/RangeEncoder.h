// The range encoder: the exact inverse of the decoder's range coding (31-bit code value, bytes
// emitted with a one-byte delay and carry propagation), plus the adaptive residual coding of
// version 3990 streams.
#pragma once

#include <cstdint>
#include <vector>

namespace vxfix {

class RangeEncoder {
 public:
  explicit RangeEncoder(std::vector<std::uint8_t>& out) : out_(out) {}

  // Begins a frame's range coding; the first byte it emits is the one the decoder discards.
  void Start() {
    low_ = 0;
    range_ = kTop;
    buffer_ = 0;
    pending_ = 0;
  }

  // Codes the interval [start, start + width) of a total of 2^shift.
  void EncodeShift(std::uint32_t start, std::uint32_t width, unsigned shift) {
    Normalize();
    const std::uint32_t r = range_ >> shift;
    low_ += r * start;
    range_ = r * width;
  }
  // Codes value (below total) of a uniform total, as the decoder's division step reads it.
  void EncodeDivided(std::uint32_t value, std::uint32_t total) {
    Normalize();
    const std::uint32_t r = range_ / total;
    low_ += r * value;
    range_ = r;
  }

  // Ends the frame: the code value is rounded up to the next multiple of 2^23 and flushed, so
  // the coded data ends with one significant byte and three zero bytes, and the decoder's own
  // finish leaves its reader exactly at the next byte.
  void Finish() {
    Normalize();
    const std::uint32_t top = (low_ >> kShiftBits) + 1;
    if (top > 0xFF) {
      Put(std::uint8_t(buffer_ + 1));
      for (; pending_ != 0; --pending_) Put(0x00);
    } else {
      Put(buffer_);
      for (; pending_ != 0; --pending_) Put(0xFF);
    }
    Put(std::uint8_t(top));
    Put(0);
    Put(0);
    Put(0);
  }

 private:
  static constexpr std::uint32_t kTop = 1u << 31;
  static constexpr std::uint32_t kBottom = 1u << 23;
  static constexpr unsigned kShiftBits = 23;

  void Normalize() {
    while (range_ <= kBottom) {
      if (low_ < (0xFFu << kShiftBits)) {
        // No carry can reach the delayed byte any more.
        Put(buffer_);
        for (; pending_ != 0; --pending_) Put(0xFF);
        buffer_ = std::uint8_t(low_ >> kShiftBits);
      } else if (low_ & kTop) {
        // A carry arrived: it goes into the delayed byte, the pending 0xFF bytes become 0.
        Put(std::uint8_t(buffer_ + 1));
        for (; pending_ != 0; --pending_) Put(0x00);
        buffer_ = std::uint8_t(low_ >> kShiftBits);
      } else {
        ++pending_;  // a 0xFF byte that a later carry may still turn into 0
      }
      range_ <<= 8;
      low_ = (low_ << 8) & (kTop - 1);
    }
  }
  void Put(std::uint8_t b) { out_.push_back(b); }

  std::vector<std::uint8_t>& out_;
  std::uint32_t low_ = 0;
  std::uint32_t range_ = kTop;
  std::uint8_t buffer_ = 0;
  std::uint32_t pending_ = 0;
};

// Per-channel adaptive state of the residual coder (the encoder's side of BitReaderState).
struct ResidualCoderState {
  std::uint32_t k_sum = 16384;
  void Reset() { k_sum = 16384; }
};

// Codes one residual (any 32-bit value) as a version 3990 reader decodes it.
void EncodeResidual(RangeEncoder& coder, ResidualCoderState& state, std::int32_t residual);

}  // namespace vxfix
