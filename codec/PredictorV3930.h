// The predictor of files of versions 3930 to 3949: up to two NN stages, a four-tap adaptive
// predictor over the stage outputs, and a first-order integrator.
#pragma once

#include <cstdint>
#include <memory>

#include "codec/AdaptiveNNFilter.h"
#include "codec/DecoderTier.h"
#include "codec/PredictorBase.h"
#include "codec/PredictorSupport.h"

namespace APE {

class CPredictorV3930 final : public CPredictorBase {
 public:
  // Raises CodecException(kErrorDecode) for a level other than 1000 to 4000. kernels: the NN
  // kernel set (null: the best one).
  CPredictorV3930(std::int32_t compression_level, std::int64_t version, const NNFilterKernels* kernels = nullptr);

  // The whole step, the portable way.
  std::int64_t Reconstruct(std::int64_t residual, std::int64_t partner = 0) override;

  // The whole step on a tier's steps (DecoderTier.h); the partner is not used.
  template <class Tier>
  std::int64_t Step(std::int64_t residual, std::int64_t /*partner*/ = 0) {
    window_.RollIfNeeded();
    if (second_) residual = second_->Step<Tier>(residual);
    if (first_) residual = first_->Step<Tier>(residual);

    std::int64_t* const w = window_.Current();
    const std::int64_t p1 = w[-1];
    const std::int64_t d1 = WrapSub(w[-1], w[-2]);
    const std::int64_t d2 = WrapSub(w[-2], w[-3]);
    const std::int64_t d3 = WrapSub(w[-3], w[-4]);
    const std::int64_t prediction =
        WrapAdd(WrapAdd(WrapMul(p1, c_[0]), WrapMul(d1, c_[1])), WrapAdd(WrapMul(d2, c_[2]), WrapMul(d3, c_[3])));
    const std::int64_t stage = WrapAdd(residual, prediction >> 9);
    w[0] = stage;

    // +1 for a multiplicand with bit 31 clear, -1 with it set; reversed for negative residuals,
    // nothing for 0.
    c_[0] += SignedBy(residual, Bit31Clear(p1) ? 1 : -1);
    c_[1] += SignedBy(residual, Bit31Clear(d1) ? 1 : -1);
    c_[2] += SignedBy(residual, Bit31Clear(d2) ? 1 : -1);
    c_[3] += SignedBy(residual, Bit31Clear(d3) ? 1 : -1);

    last_output_ = WrapAdd(stage, Decay31(last_output_));
    window_.Advance();
    return last_output_;
  }
  void ResetState() override;
  void SetInterimMode(bool /*interim*/) override {}

  // Inspection for tests and diagnostics.
  std::int64_t coefficient(std::uint32_t i) const { return c_[i]; }
  const CAdaptiveNNFilter* first_stage() const { return first_.get(); }
  const CAdaptiveNNFilter* second_stage() const { return second_.get(); }
  std::uint32_t window_position() const { return window_.position(); }

 private:
  static bool Bit31Clear(std::int64_t x) { return (static_cast<std::uint64_t>(x) & 0x80000000u) == 0; }

  CSlidingWindow<std::int64_t, 8, 512> window_;  // stage outputs
  std::int64_t c_[4] = {};
  std::int64_t last_output_ = 0;
  std::unique_ptr<CAdaptiveNNFilter> first_;
  std::unique_ptr<CAdaptiveNNFilter> second_;
};

}  // namespace APE
