// One stage of long adaptive prediction (sign-sign LMS) in front of the predictors: predicts
// the next value from the last `order` outputs and adapts its coefficients by the sign of the
// incoming residual.
//
// The dot product and the adaptation run through the kernel set the dispatch table gives the
// stage at construction (NNFilterKernels.h, DecoderDsp.h); everything else per value is here,
// inline. Step is the value's way for a tier of the table (DecoderTier.h), which may take its
// kernels inline; StepPair takes two values in one pass over the coefficients where the tier can.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "codec/CodecErrors.h"
#include "codec/DecoderTier.h"
#include "codec/NNFilterKernels.h"
#include "codec/PredictorSupport.h"

namespace APE {

class CAdaptiveNNFilter {
 public:
  static constexpr std::uint32_t kWindow = 512;  // values between two roll-backs
  static constexpr std::int64_t kNewRuleVersion = 3980;
  // From this order on, two values per pass over the coefficients (StepPair) beat one:
  // measured, level 5000's 1280 taps gain and level 4000's 256 taps lose.
  static constexpr std::uint32_t kPairGainOrder = 1024;

  // order: a positive multiple of 16 (otherwise raises kErrorDecode); shift: 1 to 31.
  // wide: 32-bit mode (streams of 32 bits per sample). kernels: null takes the current tier's.
  // Allocation failure raises std::bad_alloc. The stage starts reset.
  CAdaptiveNNFilter(std::uint32_t order, std::uint32_t shift, std::int64_t version, bool wide,
                    const NNFilterKernels* kernels = nullptr);
  ~CAdaptiveNNFilter();
  CAdaptiveNNFilter(const CAdaptiveNNFilter&) = delete;
  CAdaptiveNNFilter& operator=(const CAdaptiveNNFilter&) = delete;

  void Reset();

  // One value through the stage, the portable way (the kernels through their pointers).
  std::int64_t Apply(std::int64_t x) { return Step<PortableTier>(x); }

  // One value through the stage on a tier's steps.
  template <class Tier>
  [[gnu::always_inline]] std::int64_t Step(std::int64_t x) {
    if (form_ == NNStageForm::kWide) {
      return ApplyWith<Tier, std::int32_t>(x, [this](const std::int32_t* input, const std::int32_t* deltas,
                                                     std::int32_t* coefficients, std::int32_t direction) {
        return kernels_->dot_adapt32(input, deltas, coefficients, order_, direction);
      });
    }
    return ApplyWith<Tier, std::int16_t>(x,
                                         [this](const std::int16_t* input, const std::int8_t* deltas,
                                                std::int16_t* coefficients, std::int32_t direction) -> std::int64_t {
                                           return Tier::DotAdapt16(form_, dot_adapt16_, input, deltas, coefficients,
                                                                   order_, direction);
                                         });
  }

  // Two values through the stage (x[0] then x[1], replaced by their outputs), the same as two
  // Step: a 16-bit stage on inline kernels of a tier with kPairs takes both in one pass over its
  // coefficients; otherwise, or when the windows have room for one value only before they roll
  // back, one after the other.
  template <class Tier>
  [[gnu::always_inline]] void StepPair(std::int64_t* x) {
    if constexpr (Tier::kPairs) {
      if (form_ >= NNStageForm::k16 && position_ + 2 <= order_ + kWindow) {
        std::int16_t* const input = static_cast<std::int16_t*>(input_) + position_;
        std::int8_t* const deltas = static_cast<std::int8_t*>(deltas_) + position_;
        const std::int64_t x0 = x[0];
        const std::int64_t x1 = x[1];
        std::int64_t y0 = 0;
        // The first value's output cannot roll the windows back: there is room for both.
        const std::int64_t dot1 =
            Tier::DotAdapt16Pair(input - order_, deltas - order_, static_cast<std::int16_t*>(coefficients_), order_,
                                 Direction(x0), Direction(x1), version_ >= kNewRuleVersion, [&](std::int32_t dot0) {
                                   NNNewestEntries newest;
                                   y0 = Finish<Tier, std::int16_t>(x0, dot0, input, deltas, &newest);
                                   return newest;
                                 });
        x[0] = y0;
        x[1] = Finish<Tier, std::int16_t>(x1, dot1, input + 1, deltas + 1);
        return;
      }
    }
    x[0] = Step<Tier>(x[0]);
    x[1] = Step<Tier>(x[1]);
  }

  std::uint32_t order() const { return order_; }
  std::uint32_t shift() const { return shift_; }
  std::int64_t version() const { return version_; }
  bool wide() const { return wide_; }
  const NNFilterKernels& kernels() const { return *kernels_; }
  std::int64_t running_average() const { return average_; }
  std::uint32_t position() const { return position_; }
  // Coefficient i in either mode.
  std::int32_t coefficient(std::uint32_t i) const {
    return wide_ ? static_cast<const std::int32_t*>(coefficients_)[i]
                 : static_cast<const std::int16_t*>(coefficients_)[i];
  }
  // Input window and delta entries `back` positions behind the current one (1 = the last value).
  std::int32_t input_back(std::uint32_t back) const { return WindowAt<std::int16_t>(input_, back); }
  std::int32_t delta_back(std::uint32_t back) const { return WindowAt<std::int8_t>(deltas_, back); }

 private:
  static std::int32_t Saturate16(std::int64_t y) {
    return y < -32768 ? -32768 : (y > 32767 ? 32767 : static_cast<std::int32_t>(y));
  }
  // Narrow: the window's element type in 16-bit mode (32-bit mode: int32 for both windows).
  template <class Narrow>
  std::int32_t WindowAt(const void* window, std::uint32_t back) const {
    const std::uint32_t at = position_ - back;
    return wide_ ? static_cast<const std::int32_t*>(window)[at] : static_cast<const Narrow*>(window)[at];
  }
  // Bytes per element of the coefficients and the input window, and of the delta window.
  std::size_t ElementBytes() const { return wide_ ? 4 : 2; }
  std::size_t DeltaBytes() const { return wide_ ? 4 : 1; }

  // The deltas' type: 8-bit in 16-bit mode (sizes never exceed 32), 32-bit otherwise.
  template <class T>
  using Delta = std::conditional_t<sizeof(T) == 2, std::int8_t, std::int32_t>;

  // +1 for a negative value, -1 for a positive one, 0 for 0: the kernels' direction.
  static std::int32_t Direction(std::int64_t x) {
    return static_cast<std::int32_t>(x < 0) - static_cast<std::int32_t>(x > 0);
  }

  // One value through the stage; dot(input window, delta window, coefficients, direction) is
  // the kernel's step.
  template <class Tier, class T, class Dot>
  [[gnu::always_inline]] std::int64_t ApplyWith(std::int64_t x, Dot dot) {
    T* const input = static_cast<T*>(input_) + position_;
    Delta<T>* const deltas = static_cast<Delta<T>*>(deltas_) + position_;
    const std::int64_t dot_product = dot(input - order_, deltas - order_, static_cast<T*>(coefficients_), Direction(x));
    return Finish<Tier, T>(x, dot_product, input, deltas);
  }

  // The output of value x from its dot product, written with its delta into the windows at the
  // current position (input, deltas), which then moves on. newest, when given, receives the two
  // new entries. (On the tier too, as every step that a tier's file instantiates.)
  template <class Tier, class T>
  [[gnu::always_inline]] std::int64_t Finish(std::int64_t x, std::int64_t dot_product, T* input, Delta<T>* deltas,
                                             NNNewestEntries* newest = nullptr) {
    using D = Delta<T>;
    const std::int64_t y = WrapAdd(x, (dot_product + rounding_) >> shift_);
    // The fields still needed, read before the 8-bit delta stores: those may alias anything, and
    // each would make the compiler read the fields again.
    const std::int64_t average = average_;
    const std::uint32_t next = position_ + 1;
    const bool roll = next == order_ + kWindow;

    const T stored = static_cast<T>(Saturate16(y));
    input[0] = stored;
    D delta;
    // The delta's sign: + when bit 31 is set, - otherwise. Its size is chosen without branches
    // (they would follow the signal and mispredict).
    const std::uint32_t bit31 = static_cast<std::uint32_t>(static_cast<std::uint64_t>(y) >> 31) & 1u;
    if (version_ < kNewRuleVersion) {
      delta = static_cast<D>(y == 0 ? 0 : (bit31 != 0 ? 4 : -4));
      deltas[0] = delta;
      deltas[-4] = static_cast<D>(deltas[-4] >> 1);
      deltas[-8] = static_cast<D>(deltas[-8] >> 1);
    } else {
      // |y| as xor and subtract of the sign mask: a select here becomes a branch on the sign.
      const std::int64_t sign_mask = y >> 63;
      const std::int64_t magnitude = WrapSub(y ^ sign_mask, sign_mask);
      const std::uint32_t above_triple = magnitude > WrapMul(average, 3);
      // magnitude > 4 * average / 3 (the quotient truncated), without the division: the average
      // is never negative and both stay far below 2^61, so 3 * magnitude > 4 * average is the
      // same test.
      const std::uint32_t above_four_thirds = WrapMul(magnitude, 3) > WrapMul(average, 4);
      const std::uint32_t above_zero = magnitude > 0;
      // 32 above three times the average, else 16 above 4/3 of it, else 8 above 0, else 0: one
      // table of every case of the three tests and the sign, so no multiplies either.
      static constexpr std::int8_t kDelta[16] = {0, -8, -16, -16, -32, -32, -32, -32, 0, 8, 16, 16, 32, 32, 32, 32};
      delta = static_cast<D>(kDelta[bit31 * 8 + above_triple * 4 + above_four_thirds * 2 + above_zero]);
      deltas[0] = delta;
      average_ = WrapAdd(average, WrapSub(magnitude, average) / 16);
      deltas[-1] = static_cast<D>(deltas[-1] >> 1);
      deltas[-2] = static_cast<D>(deltas[-2] >> 1);
      deltas[-8] = static_cast<D>(deltas[-8] >> 1);
    }

    if (newest != nullptr) *newest = {static_cast<std::int16_t>(stored), static_cast<std::int8_t>(delta)};
    position_ = next;
    if (roll) Roll();
    return y;
  }

  void Roll();

  std::uint32_t order_;
  std::uint32_t shift_;
  std::int64_t rounding_;  // 2^(shift - 1)
  std::int64_t version_;
  bool wide_;
  const NNFilterKernels* kernels_;
  NNDotAdapt16 dot_adapt16_;  // the set's kernel for this order
  NNStageForm form_;
  std::uint32_t position_ = 0;  // current element of both windows, order_ .. order_ + kWindow - 1
  std::int64_t average_ = 0;    // running average of |output|, version 3980 and later
  // Aligned arrays of int16 (16-bit mode) or int32 (32-bit mode) elements.
  void* coefficients_ = nullptr;  // order_ elements
  void* input_ = nullptr;         // order_ + kWindow elements
  void* deltas_ = nullptr;        // order_ + kWindow elements, int8 in 16-bit mode
};

}  // namespace APE
