/*
 * Predicts each value from the recent outputs and corrects its coefficients by the sign of what
 * was left over. Offset turns the history into a prediction without changing any state; Commit
 * then adapts the coefficients and appends the new output. For each value Offset has to come first
 * and Commit once after it, either through Compress or as separate calls. History and deltas sit
 * in sliding windows that share one position.
 */
#include "tools/apeenc/NNFilterEncoder.h"

#include <algorithm>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vxfix {
namespace {

std::int16_t Saturate16(std::int64_t v) { return std::int16_t(std::clamp<std::int64_t>(v, -32768, 32767)); }

// Bit 31 decides the delta's sign, as in the decoder (not the sign of the 64-bit value).
bool Bit31(std::int64_t v) { return (std::uint64_t(v) >> 31) & 1u; }

template <typename T>
void Halve(T& v) {
  v = T(v >> 1);
}

}  // namespace

NNFilterEncoder::NNFilterEncoder(int order, int shift, bool wide)
    : order_(order), shift_(shift), wide_(wide), pos_(order), average_(0) {
  // Multiples of 16 keep the loops that handle 8 values at a time inside the arrays, and leave
  // room for the look-back of 8 entries in Store.
  if (order <= 0 || order % 16 != 0) throw std::invalid_argument("NN filter order must be a multiple of 16");
  const auto n = std::size_t(order);
  const auto span = std::size_t(order + kWindow);
  if (wide_) {
    coef32_.assign(n, 0);
    input32_.assign(span, 0);
    delta32_.assign(span, 0);
  } else {
    coef16_.assign(n, 0);
    input16_.assign(span, 0);
    delta16_.assign(span, 0);
  }
  Reset();
}

void NNFilterEncoder::Reset() {
  // The set for the other mode is empty, so its fills do nothing.
  std::fill(coef16_.begin(), coef16_.end(), 0);
  std::fill(coef32_.begin(), coef32_.end(), 0);
  std::fill(input16_.begin(), input16_.end(), 0);
  std::fill(delta16_.begin(), delta16_.end(), 0);
  std::fill(input32_.begin(), input32_.end(), 0);
  std::fill(delta32_.begin(), delta32_.end(), 0);
  pos_ = order_;
  average_ = 0;
}

std::int64_t NNFilterEncoder::Dot() const {
  // The oldest value in use. Coefficient i belongs to the output from order_ - i steps back, and
  // the entry at pos_ is not read.
  const int base = pos_ - order_;
  if (wide_) {
    // Each product is reduced to its low 32 bits, the sum is 64-bit.
    std::int64_t sum = 0;
    for (int i = 0; i < order_; ++i)
      sum += std::int32_t(std::uint32_t(input32_[std::size_t(base + i)]) * std::uint32_t(coef32_[std::size_t(i)]));
    return sum;
  }
  const std::int16_t* w = input16_.data() + base;
  const std::int16_t* c = coef16_.data();
#if defined(__SSE2__)
  __m128i acc = _mm_setzero_si128();
  for (int i = 0; i < order_; i += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i));
    // Multiplies eight pairs and adds neighbouring products into four 32-bit sums. These wrap on
    // overflow, so the result equals that of the scalar loop.
    acc = _mm_add_epi32(acc, _mm_madd_epi16(a, b));
  }
  // Folds the four sums into one by adding the upper half to the lower, then the remaining two
  // lanes.
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0x4E));
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0xB1));
  return std::int32_t(_mm_cvtsi128_si32(acc));
#else
  // The 16-bit mode's sum wraps at 32 bits.
  std::uint32_t sum = 0;
  for (int i = 0; i < order_; ++i) sum += std::uint32_t(std::int32_t(w[i]) * std::int32_t(c[i]));
  return std::int32_t(sum);
#endif
}

void NNFilterEncoder::Adapt(std::int64_t input) {
  if (input == 0) return;
  const int base = pos_ - order_;
  if (wide_) {
    std::int32_t* c = coef32_.data();
    const std::int32_t* d = delta32_.data() + base;
    // Deltas carry the opposite sign of their output, so subtracting them for a positive input
    // raises the coefficients of positive outputs: a delta of -32 adds 32.
    if (input < 0) {
      for (int i = 0; i < order_; ++i) c[i] = std::int32_t(std::uint32_t(c[i]) + std::uint32_t(d[i]));
    } else {
      for (int i = 0; i < order_; ++i) c[i] = std::int32_t(std::uint32_t(c[i]) - std::uint32_t(d[i]));
    }
    return;
  }
  std::int16_t* c = coef16_.data();
  const std::int16_t* d = delta16_.data() + base;
#if defined(__SSE2__)
  for (int i = 0; i < order_; i += 8) {
    const __m128i cv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i));
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c + i), input < 0 ? _mm_add_epi16(cv, dv) : _mm_sub_epi16(cv, dv));
  }
#else
  if (input < 0) {
    for (int i = 0; i < order_; ++i) c[i] = std::int16_t(std::uint16_t(c[i]) + std::uint16_t(d[i]));
  } else {
    for (int i = 0; i < order_; ++i) c[i] = std::int16_t(std::uint16_t(c[i]) - std::uint16_t(d[i]));
  }
#endif
}

void NNFilterEncoder::Store(std::int64_t output) {
  const auto p = std::size_t(pos_);
  const std::int64_t m = output < 0 ? -output : output;
  int delta = 0;
  // The step depends on how the magnitude compares with the average before this value. With an
  // average of 48, anything above 144 gives 32, above 64 gives 16, and other nonzero values give
  // 8. A magnitude of 160 then moves the average to 48 + 112 / 16 = 55.
  if (m > 3 * average_)
    delta = 32;
  else if (m > (4 * average_) / 3)
    delta = 16;
  else if (m > 0)
    delta = 8;
  if (!Bit31(output)) delta = -delta;
  average_ += (m - average_) / 16;

  if (wide_) {
    input32_[p] = Saturate16(output);
    delta32_[p] = delta;
    // Each delta is halved when it is 1, 2 and 8 entries old, so recent outputs weigh more: -32
    // becomes -16, -8 and finally -4.
    Halve(delta32_[p - 1]);
    Halve(delta32_[p - 2]);
    Halve(delta32_[p - 8]);
  } else {
    input16_[p] = Saturate16(output);
    delta16_[p] = std::int16_t(delta);
    Halve(delta16_[p - 1]);
    Halve(delta16_[p - 2]);
    Halve(delta16_[p - 8]);
  }

  // Moving the history only once per 512 values keeps it contiguous for Dot and Adapt without a
  // shift on every sample.
  if (++pos_ == order_ + kWindow) {
    // Keep the last order_ values contiguous in front of the window.
    const auto n = std::size_t(order_);
    if (wide_) {
      std::copy_n(input32_.begin() + kWindow, n, input32_.begin());
      std::copy_n(delta32_.begin() + kWindow, n, delta32_.begin());
    } else {
      std::copy_n(input16_.begin() + kWindow, n, input16_.begin());
      std::copy_n(delta16_.begin() + kWindow, n, delta16_.begin());
    }
    pos_ = order_;
  }
}

// Adding half the divisor rounds to nearest: with a shift of 11, a sum of 3000 gives (3000 + 1024)
// >> 11 = 1.
std::int64_t NNFilterEncoder::Offset() const { return (Dot() + (std::int64_t(1) << (shift_ - 1))) >> shift_; }

void NNFilterEncoder::Commit(std::int64_t output, std::int64_t input) {
  // Adapt must use the deltas that Offset's prediction was based on; Store halves some of them and
  // advances the position.
  Adapt(input);
  Store(output);
}

}  // namespace vxfix
