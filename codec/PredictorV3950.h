// The predictor of files of version 3950 and later: up to three NN stages, then a four-tap
// predictor over its own stage outputs plus a five-tap one over the partner channel, then a
// first-order integrator.
#pragma once

#include <cstdint>
#include <memory>

#include "codec/AdaptiveNNFilter.h"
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

  std::int64_t Reconstruct(std::int64_t residual, std::int64_t partner) override {
    windows_.RollIfNeeded();
    if (third_) residual = third_->Apply(residual);
    if (second_) residual = second_->Apply(residual);
    if (first_) residual = first_->Apply(residual);

    // This sample's values stay in registers; the windows keep them for the next samples.
    std::int64_t* const ha = windows_.Current(kHistoryA);
    const std::int64_t h0 = last_a_;
    const std::int64_t h1 = WrapSub(last_a_, ha[-1]);
    const std::int64_t h2 = ha[-2];
    const std::int64_t h3 = ha[-3];
    ha[0] = h0;
    ha[-1] = h1;

    std::int64_t* const hb = windows_.Current(kHistoryB);
    const std::int64_t g0 = WrapSub(partner, Decay31(last_b_));
    const std::int64_t g1 = WrapSub(g0, hb[-1]);
    const std::int64_t g2 = hb[-2];
    const std::int64_t g3 = hb[-3];
    const std::int64_t g4 = hb[-4];
    last_b_ = partner;
    hb[0] = g0;
    hb[-1] = g1;

    const std::int64_t prediction_a =
        WrapAdd(WrapAdd(WrapMul(h0, a_[0]), WrapMul(h1, a_[1])), WrapAdd(WrapMul(h2, a_[2]), WrapMul(h3, a_[3])));
    const std::int64_t prediction_b =
        WrapAdd(WrapAdd(WrapAdd(WrapMul(g0, b_[0]), WrapMul(g1, b_[1])), WrapAdd(WrapMul(g2, b_[2]), WrapMul(g3, b_[3]))),
                WrapMul(g4, b_[4]));

    std::int64_t stage;
    if (!interim_) {
      stage = WrapAdd(residual, WrapAdd(prediction_a, prediction_b >> 1) >> 10);
    } else {
      // The same expression on the low 32 bits, wrapping at 32 bits, then sign-extended.
      const std::int32_t b32 = static_cast<std::int32_t>(prediction_b) >> 1;
      const std::int32_t sum = static_cast<std::int32_t>(static_cast<std::uint32_t>(prediction_a) +
                                                         static_cast<std::uint32_t>(b32));
      stage = static_cast<std::int32_t>(static_cast<std::uint32_t>(residual) +
                                        static_cast<std::uint32_t>(sum >> 10));
    }

    // The adapt value of each history entry is that of its final value (entries -2 and beyond
    // keep the value they had one sample after they were written), so it is computed here
    // rather than kept in windows of its own. Positive residuals subtract them, negative ones
    // add them.
    a_[0] -= SignedBy(residual, AdaptSign(h0));
    a_[1] -= SignedBy(residual, AdaptSign(h1));
    a_[2] -= SignedBy(residual, AdaptSign(h2));
    a_[3] -= SignedBy(residual, AdaptSign(h3));
    b_[0] -= SignedBy(residual, AdaptSign(g0));
    b_[1] -= SignedBy(residual, AdaptSign(g1));
    b_[2] -= SignedBy(residual, AdaptSign(g2));
    b_[3] -= SignedBy(residual, AdaptSign(g3));
    b_[4] -= SignedBy(residual, AdaptSign(g4));

    last_output_ = WrapAdd(stage, Decay31(last_output_));
    last_a_ = stage;
    windows_.Advance();
    ++samples_;
    return last_output_;
  }
  void ResetState() override;
  // Stays set across ResetState; only construction clears it.
  void SetInterimMode(bool interim) override { interim_ = interim; }

  // Inspection for tests and diagnostics.
  bool interim() const { return interim_; }
  std::int64_t version() const { return version_; }
  std::int64_t coefficient_a(std::uint32_t i) const { return a_[i]; }
  std::int64_t coefficient_b(std::uint32_t i) const { return b_[i]; }
  const CAdaptiveNNFilter* stage(std::uint32_t index) const;  // 0 first, 1 second, 2 third
  std::uint32_t window_position() const { return windows_.position(); }
  std::int64_t samples() const { return samples_; }

 private:
  // The stage outputs' history and the partner's, at one position.
  enum : std::uint32_t { kHistoryA, kHistoryB };
  CSlidingWindowSet<std::int64_t, 2, 8, 512> windows_;
  std::int64_t a_[4] = {};
  std::int64_t b_[5] = {};
  std::int64_t last_a_ = 0;
  std::int64_t last_b_ = 0;
  std::int64_t last_output_ = 0;
  std::int64_t samples_ = 0;
  std::int64_t version_;
  bool interim_ = false;
  std::unique_ptr<CAdaptiveNNFilter> first_;
  std::unique_ptr<CAdaptiveNNFilter> second_;
  std::unique_ptr<CAdaptiveNNFilter> third_;
};

}  // namespace APE
