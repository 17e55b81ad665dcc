// Pieces shared by the predictors and the NN filter: wrap-around integer arithmetic, the
// predictors' sliding window, and the NN stages of each compression level.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace APE {

// Both predictor generations start their first filter's four coefficients here.
inline constexpr std::int64_t kPredictorStartCoefficients[4] = {360, 317, -109, 98};

// Decoder arithmetic wraps at 64 (or 32) bits like the format's reference arithmetic; doing it
// on unsigned types keeps corrupt input from reaching signed-overflow undefined behaviour.
// (Right shifts of negative values are arithmetic, as C++20 defines them.)
inline std::int64_t WrapAdd(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
inline std::int64_t WrapSub(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
inline std::int64_t WrapMul(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}
// x * 31 >> 5: the integrators' decay.
inline std::int64_t Decay31(std::int64_t x) { return WrapMul(x, 31) >> 5; }

// The predictors' adapt value: 0 for 0, +1 when bit 31 is set, -1 otherwise (only bit 31
// counts, also for values wider than 32 bits).
inline std::int64_t AdaptSign(std::int64_t x) {
  if (x == 0) return 0;
  return (static_cast<std::uint64_t>(x) & 0x80000000u) ? 1 : -1;
}

// The adaptation step for a residual's sign, without a branch: +x for a positive residual, -x
// for a negative one, 0 for 0 (x itself is small: an adapt value or +-1).
inline std::int64_t SignedBy(std::int64_t residual, std::int64_t x) {
  const std::int64_t negative = -static_cast<std::int64_t>(residual < 0);
  const std::int64_t nonzero = -static_cast<std::int64_t>(residual != 0);
  return ((x ^ negative) - negative) & nonzero;
}

// What the 3950 predictor's adaptation changes: its coefficients, and the adapt values of the
// history entries two and more behind the current one, newest first (kept here instead of in
// windows of their own).
struct Adapt3950State {
  std::int64_t older_a[2];
  std::int64_t older_b[3];
  std::int64_t a[4];
  std::int64_t b[5];
};

// The 3950 predictor's coefficients' step after a value, signed by the residual: ha and hb point
// at the current entries of the stage outputs' and the partner's history. The portable form,
// the reference of every tier's.
inline void Adapt3950Portable(Adapt3950State& s, std::int64_t residual, const std::int64_t* ha,
                              const std::int64_t* hb) {
  // The adapt values of the current entry and the one behind it are new; the older ones are
  // those of the entry behind at earlier values.
  const std::int64_t adapt_a[4] = {AdaptSign(ha[0]), AdaptSign(ha[-1]), s.older_a[0], s.older_a[1]};
  const std::int64_t adapt_b[5] = {AdaptSign(hb[0]), AdaptSign(hb[-1]), s.older_b[0], s.older_b[1], s.older_b[2]};
  s.older_a[1] = s.older_a[0];
  s.older_a[0] = adapt_a[1];
  s.older_b[2] = s.older_b[1];
  s.older_b[1] = s.older_b[0];
  s.older_b[0] = adapt_b[1];
  // Positive residuals subtract the adapt values, negative ones add them.
  for (int i = 0; i < 4; ++i) s.a[i] -= SignedBy(residual, adapt_a[i]);
  for (int i = 0; i < 5; ++i) s.b[i] -= SignedBy(residual, adapt_b[i]);
}

// kArrays arrays of history entries followed by a window, sharing one position; the position
// moves through the window and the last kHistory entries are copied back to the front once per
// kWindow values, so reads behind the position never wrap.
template <class T, std::uint32_t kArrays, std::uint32_t kHistory, std::uint32_t kWindow>
class CSlidingWindowSet {
 public:
  static constexpr std::uint32_t kSize = kHistory + kWindow;

  // Zeroes the history and the first window entry of each array and moves to the start.
  void Reset() {
    for (std::uint32_t a = 0; a < kArrays; ++a) std::memset(entries_.data() + a * kSize, 0, sizeof(T) * (kHistory + 1));
    position_ = kHistory;
  }
  // Before a value: rolls when the window is used up.
  void RollIfNeeded() {
    if (position_ == kSize) {
      for (std::uint32_t a = 0; a < kArrays; ++a) {
        std::memcpy(entries_.data() + a * kSize, entries_.data() + a * kSize + kWindow, sizeof(T) * kHistory);
      }
      position_ = kHistory;
    }
  }
  // The current entry of an array; [-1] .. [-kHistory] are the entries behind it.
  T* Current(std::uint32_t array = 0) { return entries_.data() + array * kSize + position_; }
  const T* Current(std::uint32_t array = 0) const { return entries_.data() + array * kSize + position_; }
  void Advance() { ++position_; }
  std::uint32_t position() const { return position_; }

 private:
  std::array<T, kArrays * kSize> entries_{};
  std::uint32_t position_ = kHistory;
};

template <class T, std::uint32_t kHistory, std::uint32_t kWindow>
using CSlidingWindow = CSlidingWindowSet<T, 1, kHistory, kWindow>;

// One NN filter stage of a compression level.
struct NNStage {
  std::uint32_t order;
  std::uint32_t shift;
};

// The stages of a level, first to third; false for a level without a stage table (1000 has
// none and returns true with a count of 0). Level 5000 exists only for CPredictorV3950.
inline bool NNStagesForLevel(std::int32_t level, bool allow_5000, NNStage (&stages)[3], std::uint32_t* count) {
  switch (level) {
    case 1000:
      *count = 0;
      return true;
    case 2000:
      stages[0] = {16, 11};
      *count = 1;
      return true;
    case 3000:
      stages[0] = {64, 11};
      *count = 1;
      return true;
    case 4000:
      stages[0] = {256, 13};
      stages[1] = {32, 10};
      *count = 2;
      return true;
    case 5000:
      if (!allow_5000) return false;
      stages[0] = {1280, 15};
      stages[1] = {256, 13};
      stages[2] = {16, 11};
      *count = 3;
      return true;
    default:
      return false;
  }
}

}  // namespace APE
