// The predictor of files of version 3950 and later: up to three NN stages, then a four-tap
// predictor over its own stage outputs plus a five-tap one over the partner channel, then a
// first-order integrator.
#pragma once

#include <cstdint>
#include <memory>

#include "codec/AdaptiveNNFilter.h"
#include "codec/DecoderTier.h"
#include "codec/PredictorBase.h"
#include "codec/PredictorSupport.h"

namespace APE {

class CPredictorV3950 final : public CPredictorBase {
 public:
  // Raises CodecException(kErrorDecode) for a level other than 1000 to 5000. The NN stages of
  // level 5000 follow the 3990 rules whatever the file's version; 32 bits per sample selects
  // their 32-bit mode. kernels: the NN kernel set (null: the best one).
  CPredictorV3950(std::int32_t compression_level, std::int64_t version, std::int32_t bits_per_sample,
                  const NNFilterKernels* kernels = nullptr);

  // The whole step, the portable way.
  std::int64_t Reconstruct(std::int64_t residual, std::int64_t partner) override;

  // The whole step on a tier's steps (DecoderTier.h), as a function of its own with everything
  // it calls inline.
  template <class Tier>
  [[gnu::noinline, gnu::flatten]] std::int64_t Step(std::int64_t residual, std::int64_t partner) {
    // The stages written out rather than walked through a lambda: GCC does not always take the
    // lambda inline, and a call per stage costs what the short stages do.
    if (first_) {
      if (second_) {
        if (third_) residual = third_->Step<Tier>(residual);
        residual = second_->Step<Tier>(residual);
      }
      residual = first_->Step<Tier>(residual);
    }
    return StepAfterStages<Tier>(residual, partner);
  }
  // Step for a predictor without NN stages (level 1000), or the rest of the step after
  // StagesPair: it needs a fraction of the registers the stages do, so a call saves and
  // restores far fewer.
  template <class Tier>
  [[gnu::noinline]] std::int64_t StepWithoutStages(std::int64_t residual, std::int64_t partner) {
    return StepAfterStages<Tier>(residual, partner);
  }
  // The stages of two consecutive values of this channel (values[0] then values[1], replaced by
  // the stages' outputs), each stage taking both in one pass. Each output then goes through
  // StepWithoutStages, in order, for the rest of the step: together the same as two Step.
  template <class Tier>
  [[gnu::noinline, gnu::flatten]] void StagesPair(std::int64_t* values) {
    if (first_) {
      if (second_) {
        if (third_) third_->StepPair<Tier>(values);
        second_->StepPair<Tier>(values);
      }
      first_->StepPair<Tier>(values);
    }
  }
  bool has_stages() const { return first_ != nullptr; }
  // Whether the longest stage gains from taking two values at once (StagesPair).
  bool stages_gain_from_pairs() const {
    return first_ != nullptr && first_->order() >= CAdaptiveNNFilter::kPairGainOrder;
  }

 private:
  // The stages fill first, then second, then third; a value takes the third first.

  template <class Tier>
  [[gnu::always_inline]] std::int64_t StepAfterStages(std::int64_t residual, std::int64_t partner) {
    windows_.RollIfNeeded();

    std::int64_t* const ha = windows_.Current(kHistoryA);
    Tier::StorePair(ha - 1, WrapSub(last_a_, ha[-1]), last_a_);

    std::int64_t* const hb = windows_.Current(kHistoryB);
    const std::int64_t q = WrapSub(partner, Decay31(last_b_));
    last_b_ = partner;
    Tier::StorePair(hb - 1, WrapSub(q, hb[-1]), q);

    const std::int64_t prediction_a = WrapAdd(WrapAdd(WrapMul(ha[0], adapt_.a[0]), WrapMul(ha[-1], adapt_.a[1])),
                                              WrapAdd(WrapMul(ha[-2], adapt_.a[2]), WrapMul(ha[-3], adapt_.a[3])));
    const std::int64_t prediction_b =
        WrapAdd(WrapAdd(WrapAdd(WrapMul(hb[0], adapt_.b[0]), WrapMul(hb[-1], adapt_.b[1])),
                        WrapAdd(WrapMul(hb[-2], adapt_.b[2]), WrapMul(hb[-3], adapt_.b[3]))),
                WrapMul(hb[-4], adapt_.b[4]));

    std::int64_t stage;
    if (!interim_) [[likely]] {
      stage = WrapAdd(residual, WrapAdd(prediction_a, prediction_b >> 1) >> 10);
    } else {
      // The same expression on the low 32 bits, wrapping at 32 bits, then sign-extended.
      const std::int32_t b32 = static_cast<std::int32_t>(prediction_b) >> 1;
      const std::int32_t sum =
          static_cast<std::int32_t>(static_cast<std::uint32_t>(prediction_a) + static_cast<std::uint32_t>(b32));
      stage = static_cast<std::int32_t>(static_cast<std::uint32_t>(residual) + static_cast<std::uint32_t>(sum >> 10));
    }

    Tier::Adapt3950(adapt_, residual, ha, hb);

    last_output_ = WrapAdd(stage, Decay31(last_output_));
    last_a_ = stage;
    windows_.Advance();
    return last_output_;
  }

 public:
  void ResetState() override;

  // Stays set across ResetState; only construction clears it.
  void SetInterimMode(bool interim) override { interim_ = interim; }

  // Inspection for tests and diagnostics.
  bool interim() const { return interim_; }
  std::int64_t version() const { return version_; }
  std::int64_t coefficient_a(std::uint32_t i) const { return adapt_.a[i]; }
  std::int64_t coefficient_b(std::uint32_t i) const { return adapt_.b[i]; }
  const CAdaptiveNNFilter* stage(std::uint32_t index) const;  // 0 first, 1 second, 2 third
  std::uint32_t window_position() const { return windows_.position(); }

 private:
  // The stage outputs' history and the partner's, at one position.
  enum : std::uint32_t { kHistoryA, kHistoryB };
  CSlidingWindowSet<std::int64_t, 2, 8, 512> windows_;
  Adapt3950State adapt_ = {};
  std::int64_t last_a_ = 0;
  std::int64_t last_b_ = 0;
  std::int64_t last_output_ = 0;
  std::int64_t version_;
  bool interim_ = false;
  std::unique_ptr<CAdaptiveNNFilter> first_;
  std::unique_ptr<CAdaptiveNNFilter> second_;
  std::unique_ptr<CAdaptiveNNFilter> third_;
};

}  // namespace APE
