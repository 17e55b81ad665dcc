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

    std::int64_t* const ha = windows_.Current(kHistoryA);
    ha[0] = last_a_;
    ha[-1] = WrapSub(last_a_, ha[-1]);

    std::int64_t* const hb = windows_.Current(kHistoryB);
    const std::int64_t q = WrapSub(partner, Decay31(last_b_));
    last_b_ = partner;
    hb[0] = q;
    hb[-1] = WrapSub(q, hb[-1]);

    const std::int64_t prediction_a = WrapAdd(WrapAdd(WrapMul(ha[0], a_[0]), WrapMul(ha[-1], a_[1])),
                                              WrapAdd(WrapMul(ha[-2], a_[2]), WrapMul(ha[-3], a_[3])));
    const std::int64_t prediction_b = WrapAdd(WrapAdd(WrapAdd(WrapMul(hb[0], b_[0]), WrapMul(hb[-1], b_[1])),
                                                      WrapAdd(WrapMul(hb[-2], b_[2]), WrapMul(hb[-3], b_[3]))),
                                              WrapMul(hb[-4], b_[4]));

    std::int64_t stage;
    if (!interim_) {
      stage = WrapAdd(residual, WrapAdd(prediction_a, prediction_b >> 1) >> 10);
    } else {
      // The same expression on the low 32 bits, wrapping at 32 bits, then sign-extended.
      const std::int32_t b32 = static_cast<std::int32_t>(prediction_b) >> 1;
      const std::int32_t sum =
          static_cast<std::int32_t>(static_cast<std::uint32_t>(prediction_a) + static_cast<std::uint32_t>(b32));
      stage = static_cast<std::int32_t>(static_cast<std::uint32_t>(residual) + static_cast<std::uint32_t>(sum >> 10));
    }

    // The adapt values of the current entry and the one behind it are new; the older ones are
    // those of the entry behind at earlier samples, kept here instead of in windows of their own.
    const std::int64_t adapt_a[4] = {AdaptSign(ha[0]), AdaptSign(ha[-1]), older_adapt_a_[0], older_adapt_a_[1]};
    const std::int64_t adapt_b[5] = {AdaptSign(hb[0]), AdaptSign(hb[-1]), older_adapt_b_[0], older_adapt_b_[1],
                                     older_adapt_b_[2]};
    older_adapt_a_[1] = older_adapt_a_[0];
    older_adapt_a_[0] = adapt_a[1];
    older_adapt_b_[2] = older_adapt_b_[1];
    older_adapt_b_[1] = older_adapt_b_[0];
    older_adapt_b_[0] = adapt_b[1];

    // Positive residuals subtract the adapt values, negative ones add them.
    for (int i = 0; i < 4; ++i) a_[i] -= SignedBy(residual, adapt_a[i]);
    for (int i = 0; i < 5; ++i) b_[i] -= SignedBy(residual, adapt_b[i]);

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
  // Adapt values of the entries two and more behind the current one, newest first.
  std::int64_t older_adapt_a_[2] = {};
  std::int64_t older_adapt_b_[3] = {};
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
