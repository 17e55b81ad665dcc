// A range encoder written from the coding rules (not from the reader): the inverse of the
// reader's range decoding for both value codings, used to make streams with known contents.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

namespace vxtest {

// The frequency tables built from their definition: the listed head, then entry i = 65472 + i.
inline std::array<std::uint32_t, 65> Cumulative3990() {
  std::array<std::uint32_t, 65> c{};
  const std::uint32_t head[] = {0,     19578, 36160, 48417, 56323, 60899, 63265, 64435, 64971, 65232,
                                65351, 65416, 65447, 65466, 65476, 65482, 65485, 65488, 65490};
  for (int i = 0; i < 65; ++i) c[i] = i < 19 ? head[i] : 65472 + i;
  return c;
}
inline std::array<std::uint32_t, 65> Cumulative3900() {
  std::array<std::uint32_t, 65> c{};
  const std::uint32_t head[] = {0,     14824, 28224, 39348, 47855, 53994, 58171, 60926, 62682, 63786, 64463,
                                64878, 65126, 65276, 65365, 65419, 65450, 65469, 65480, 65487, 65491, 65493};
  for (int i = 0; i < 65; ++i) c[i] = i < 22 ? head[i] : 65472 + i;
  return c;
}

// The encoder's copy of a channel's adaptive state.
struct EncoderState {
  std::uint32_t k = 10;
  std::uint32_t k_sum = 16384;

  void Adapt(std::uint32_t value) {
    k_sum = k_sum + (value + 1) / 2 - ((k_sum + 16) >> 5);
    const std::uint64_t lower = k == 0 ? 0 : (std::uint64_t{1} << (k + 4));
    const std::uint64_t upper = std::uint64_t{1} << (k + 5);  // 2^32 for k = 27: never reached
    if (k_sum < lower) {
      --k;
    } else if (k_sum >= upper) {
      ++k;
    }
  }
};

// The unsigned value a residual is coded as: positive r -> 2r - 1, others -> -2r.
inline std::uint32_t ToUnsigned(std::int32_t residual) {
  const std::uint32_t r = static_cast<std::uint32_t>(residual);
  return residual > 0 ? 2 * r - 1 : 0u - 2 * r;
}

class RangeTestEncoder {
 public:
  // The first byte written is the one the reader skips at the start.
  void Start() {
    low_ = 0;
    range_ = kTop;
    delayed_ = 0;
    pending_ff_ = 0;
  }

  // Interval [start, start + width) of 2^shift.
  void EncodeShift(std::uint32_t start, std::uint32_t width, unsigned shift) {
    Normalise();
    const std::uint32_t unit = range_ >> shift;
    low_ += unit * start;
    range_ = unit * width;
  }
  // value of a uniform total.
  void EncodeDivided(std::uint32_t value, std::uint32_t total) {
    Normalise();
    const std::uint32_t unit = range_ / total;
    low_ += unit * value;
    range_ = unit;
  }

  void EncodeValue3990(EncoderState& state, std::uint32_t value) {
    static const auto c = Cumulative3990();
    const std::uint32_t pivot = (state.k_sum >> 5) == 0 ? 1 : state.k_sum >> 5;
    const std::uint32_t overflow = value / pivot;
    const std::uint32_t base = value % pivot;
    if (overflow >= 63) {
      EncodeShift(c[63], c[64] - c[63], 16);
      EncodeShift(overflow >> 16, 1, 16);
      EncodeShift(overflow & 0xFFFF, 1, 16);
    } else {
      EncodeShift(c[overflow], c[overflow + 1] - c[overflow], 16);
    }
    if (pivot >= 65536) {
      const unsigned shift = static_cast<unsigned>(std::bit_width(pivot)) - 16;
      EncodeDivided(base >> shift, (pivot >> shift) + 1);
      EncodeShift(base & ((1u << shift) - 1), 1, shift);
    } else {
      EncodeDivided(base, pivot);
    }
    state.Adapt(value);
  }

  // split_wide: version 3910 and later. Values whose escape width is above 16 need it, or a
  // version whose one-step decode can take the width.
  void EncodeValue3900(EncoderState& state, std::uint32_t value, bool split_wide) {
    static const auto c = Cumulative3900();
    const std::uint32_t width = state.k == 0 ? 0 : state.k - 1;
    const std::uint64_t overflow = std::uint64_t{value} >> width;
    if (overflow >= 63) {
      const unsigned escape_width = static_cast<unsigned>(std::bit_width(value));
      EncodeShift(c[63], c[64] - c[63], 16);
      EncodeShift(escape_width, 1, 5);
      EncodeBits(value, escape_width, split_wide);
    } else {
      EncodeShift(c[overflow], c[overflow + 1] - c[overflow], 16);
      EncodeBits(value & ((std::uint64_t{1} << width) - 1), width, split_wide);
    }
    state.Adapt(value);
  }

  // Writes out everything still held, then `padding` zero bytes.
  void Finish(std::size_t padding = 8) {
    Normalise();
    for (int i = 0; i < 5; ++i) ShiftOut();
    out_.insert(out_.end(), padding, 0);
  }

  // The bytes in coding order; the stream holds them in 32-bit words, first byte most
  // significant, stored little-endian (see ToStreamOrder).
  std::vector<std::uint8_t>& bytes() { return out_; }
  // The coded bytes as they lie in a stream.
  std::vector<std::uint8_t> StreamBytes() const { return ToStreamOrder(out_); }

  static std::vector<std::uint8_t> ToStreamOrder(const std::vector<std::uint8_t>& coded) {
    std::vector<std::uint8_t> out(coded);
    out.resize((out.size() + 3) / 4 * 4, 0);
    for (std::size_t i = 0; i < out.size(); i += 4) {
      std::swap(out[i], out[i + 3]);
      std::swap(out[i + 1], out[i + 2]);
    }
    return out;
  }

 private:
  static constexpr std::uint32_t kTop = 1u << 31;
  static constexpr std::uint32_t kBottom = 1u << 23;

  void EncodeBits(std::uint64_t value, unsigned width, bool split_wide) {
    if (width > 16 && split_wide) {
      EncodeShift(static_cast<std::uint32_t>(value & 0xFFFF), 1, 16);
      EncodeShift(static_cast<std::uint32_t>(value >> 16), 1, width - 16);
    } else {
      EncodeShift(static_cast<std::uint32_t>(value), 1, width);
    }
  }

  void Normalise() {
    while (range_ <= kBottom) {
      ShiftOut();
      range_ <<= 8;
    }
  }
  // Moves the top byte of low out, resolving carries through the delayed byte.
  void ShiftOut() {
    if (low_ < (0xFFu << 23)) {
      out_.push_back(delayed_);
      for (; pending_ff_ > 0; --pending_ff_) out_.push_back(0xFF);
      delayed_ = static_cast<std::uint8_t>(low_ >> 23);
    } else if (low_ & kTop) {
      out_.push_back(static_cast<std::uint8_t>(delayed_ + 1));
      for (; pending_ff_ > 0; --pending_ff_) out_.push_back(0x00);
      delayed_ = static_cast<std::uint8_t>(low_ >> 23);
    } else {
      ++pending_ff_;
    }
    low_ = (low_ << 8) & (kTop - 1);
  }

  std::vector<std::uint8_t> out_;
  std::uint32_t low_ = 0;
  std::uint32_t range_ = kTop;
  std::uint8_t delayed_ = 0;
  std::uint32_t pending_ff_ = 0;
};

}  // namespace vxtest
