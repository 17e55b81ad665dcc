// The predictor of files of version 3950 and later: up to three NN stages, then a four-tap
// predictor over its own stage outputs plus a five-tap one over the partner channel, then a
// first-order integrator.
#pragma once

#include <cstdint>
#include <memory>

#include "codec/AdaptiveNNFilter.h"
#include "codec/NNFilterSteps_avx2.h"
#include "codec/PredictorBase.h"
#include "codec/PredictorSupport.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// With VODAZ_AVX2_COPIES (NNFilterSteps_avx2.h), a second copy of the per-sample step compiled
// for AVX2 and chosen at run time: its adaptation takes the coefficients four lanes at a time
// with 64-bit compares, and every vector instruction has three operands.

namespace APE {

class CPredictorV3950 final : public CPredictorBase {
 public:
  // Raises CodecException(kErrorDecode) for a level other than 1000 to 5000. The NN stages of
  // level 5000 follow the 3990 rules whatever the file's version; 32 bits per sample selects
  // their 32-bit mode. kernels: the NN kernel set (null: the best one).
  CPredictorV3950(std::int32_t compression_level, std::int64_t version, std::int32_t bits_per_sample,
                  const NNFilterKernels* kernels = nullptr);

  std::int64_t Reconstruct(std::int64_t residual, std::int64_t partner) override {
    ForEachStage([&residual](CAdaptiveNNFilter& stage) { residual = stage.Apply(residual); });
    return ReconstructAfterStages<false>(residual, partner);
  }
  // Reconstruct for a predictor without NN stages (level 1000), as a function of its own: it
  // needs a fraction of the registers the stages do, so a call saves and restores far fewer.
  [[gnu::noinline]] std::int64_t ReconstructWithoutStages(std::int64_t residual, std::int64_t partner) {
    return ReconstructAfterStages<false>(residual, partner);
  }
#if VODAZ_AVX2_COPIES
  // The same two steps compiled for AVX2; only where avx2_step() holds. Flattened: the stages'
  // AVX2 step cannot be forced inline through the shared stage walk (not compiled for AVX2), and
  // left to itself the compiler keeps it as a call per stage.
  [[gnu::noinline, gnu::flatten]] VODAZ_TARGET_AVX2 std::int64_t ReconstructAvx2(std::int64_t residual,
                                                                                 std::int64_t partner) {
    ForEachStage([&residual](CAdaptiveNNFilter& stage) VODAZ_TARGET_AVX2 { residual = stage.ApplyAvx2(residual); });
    return ReconstructAfterStages<true>(residual, partner);
  }
  [[gnu::noinline]] VODAZ_TARGET_AVX2 std::int64_t ReconstructWithoutStagesAvx2(std::int64_t residual,
                                                                                std::int64_t partner) {
    return ReconstructAfterStages<true>(residual, partner);
  }
  // The stages of two consecutive values of this channel (values[0] then values[1], replaced by
  // the stages' outputs), each stage taking both in one pass. Each output then goes through
  // ReconstructWithoutStagesAvx2, in order, for the rest of the step: together the same as two
  // ReconstructAvx2.
  [[gnu::noinline, gnu::flatten]] VODAZ_TARGET_AVX2 void ApplyStagesPairAvx2(std::int64_t* values) {
    ForEachStage([values](CAdaptiveNNFilter& stage) VODAZ_TARGET_AVX2 { stage.ApplyPairAvx2(values); });
  }
#endif
  bool has_stages() const { return first_ != nullptr; }
  // Whether the longest stage gains from taking two values at once (ApplyStagesPairAvx2).
  bool stages_gain_from_pairs() const {
    return first_ != nullptr && first_->order() >= CAdaptiveNNFilter::kPairGainOrder;
  }
  // Whether the processor (after VODAZ_CPU_MASK) runs the AVX2 step; decided at construction.
  bool avx2_step() const { return avx2_step_; }

 private:
  // apply(stage) for each stage in the order a value goes through them. Stages fill first, then
  // second, then third; a value takes the third first.
  template <class Apply>
  [[gnu::always_inline]] void ForEachStage(Apply apply) {
    if (first_) {
      if (second_) {
        if (third_) apply(*third_);
        apply(*second_);
      }
      apply(*first_);
    }
  }

  template <bool kAvx2>
  [[gnu::always_inline]] std::int64_t ReconstructAfterStages(std::int64_t residual, std::int64_t partner) {
    windows_.RollIfNeeded();

    std::int64_t* const ha = windows_.Current(kHistoryA);
    StorePair(ha - 1, WrapSub(last_a_, ha[-1]), last_a_);

    std::int64_t* const hb = windows_.Current(kHistoryB);
    const std::int64_t q = WrapSub(partner, Decay31(last_b_));
    last_b_ = partner;
    StorePair(hb - 1, WrapSub(q, hb[-1]), q);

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

#if defined(__SSE2__)
    // The new pairs straight from the windows: one load each, forwarded from its store.
    const __m128i a_pair = _mm_shuffle_epi32(Load(ha - 1), 0x4E);
    const __m128i b_pair = _mm_shuffle_epi32(Load(hb - 1), 0x4E);
#if VODAZ_AVX2_COPIES
    if constexpr (kAvx2) {
      AdaptAvx2(residual, a_pair, b_pair);
    } else {
      AdaptSse2(residual, a_pair, b_pair);
    }
#else
    AdaptSse2(residual, a_pair, b_pair);
#endif
#else
    AdaptScalar(residual, ha[0], ha[-1], hb[0], hb[-1]);
#endif

    last_output_ = WrapAdd(stage, Decay31(last_output_));
    last_a_ = stage;
    windows_.Advance();
    return last_output_;
  }

 public:
  void ResetState() override;

  // The coefficients' step after a sample: the adapt values of the current entries (a0, a1:
  // the stage outputs' history, b0, b1: the partner's) and of the older ones kept in the
  // predictor, signed by the residual. The predictor takes the vector form where there is one;
  // AdaptScalar is its reference, and both are public so that a test can hold them together.
  void AdaptScalar(std::int64_t residual, std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
    // The adapt values of the current entry and the one behind it are new; the older ones are
    // those of the entry behind at earlier samples, kept here instead of in windows of their own.
    const std::int64_t adapt_a[4] = {AdaptSign(a0), AdaptSign(a1), older_adapt_a_[0], older_adapt_a_[1]};
    const std::int64_t adapt_b[5] = {AdaptSign(b0), AdaptSign(b1), older_adapt_b_[0], older_adapt_b_[1],
                                     older_adapt_b_[2]};
    older_adapt_a_[1] = older_adapt_a_[0];
    older_adapt_a_[0] = adapt_a[1];
    older_adapt_b_[2] = older_adapt_b_[1];
    older_adapt_b_[1] = older_adapt_b_[0];
    older_adapt_b_[0] = adapt_b[1];

    // Positive residuals subtract the adapt values, negative ones add them.
    for (int i = 0; i < 4; ++i) a_[i] -= SignedBy(residual, adapt_a[i]);
    for (int i = 0; i < 5; ++i) b_[i] -= SignedBy(residual, adapt_b[i]);
  }
#if defined(__SSE2__)
  // The same two lanes at a time. The scalar units are the predictor's bottleneck (its
  // prediction needs 64-bit multiplies, which only they have), so the signs and steps move to
  // the vector units, which are otherwise idle here.
  void AdaptSse2(std::int64_t residual, std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
    AdaptSse2(residual, _mm_set_epi64x(a1, a0), _mm_set_epi64x(b1, b0));
  }
#endif
#if VODAZ_AVX2_COPIES
  // Four lanes at a time: the four a-coefficients in one vector, b0 to b3 in another, b4 alone.
  VODAZ_TARGET_AVX2 void AdaptAvx2(std::int64_t residual, std::int64_t a0, std::int64_t a1, std::int64_t b0,
                                   std::int64_t b1) {
    AdaptAvx2(residual, _mm_set_epi64x(a1, a0), _mm_set_epi64x(b1, b0));
  }
#endif
  // Stays set across ResetState; only construction clears it.
  void SetInterimMode(bool interim) override { interim_ = interim; }

  // Inspection for tests and diagnostics.
  bool interim() const { return interim_; }
  std::int64_t version() const { return version_; }
  std::int64_t coefficient_a(std::uint32_t i) const { return a_[i]; }
  std::int64_t coefficient_b(std::uint32_t i) const { return b_[i]; }
  const CAdaptiveNNFilter* stage(std::uint32_t index) const;  // 0 first, 1 second, 2 third
  std::uint32_t window_position() const { return windows_.position(); }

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
  std::int64_t version_;
  bool interim_ = false;
  std::unique_ptr<CAdaptiveNNFilter> first_;
  std::unique_ptr<CAdaptiveNNFilter> second_;
  std::unique_ptr<CAdaptiveNNFilter> third_;
  bool avx2_step_;

#if defined(__SSE2__)
  // a: {a0, a1}, b: {b0, b1}.
  void AdaptSse2(std::int64_t residual, __m128i a, __m128i b) {
    const __m128i r = _mm_set1_epi64x(residual);
    const __m128i negative = _mm_srai_epi32(_mm_shuffle_epi32(r, 0xF5), 31);
    const __m128i r_zero = IsZero64(r);
    const auto step = [&](__m128i x) {
      return _mm_andnot_si128(r_zero, _mm_sub_epi64(_mm_xor_si128(x, negative), negative));
    };
    const __m128i new_a = AdaptSigns(a);
    const __m128i new_b = AdaptSigns(b);
    const __m128i old_a = Load(older_adapt_a_);
    const __m128i old_b01 = Load(older_adapt_b_);
    const __m128i old_b2 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(older_adapt_b_ + 2));
    Store(a_, _mm_sub_epi64(Load(a_), step(new_a)));
    Store(a_ + 2, _mm_sub_epi64(Load(a_ + 2), step(old_a)));
    Store(b_, _mm_sub_epi64(Load(b_), step(new_b)));
    Store(b_ + 2, _mm_sub_epi64(Load(b_ + 2), step(old_b01)));
    b_[4] -= _mm_cvtsi128_si64(step(old_b2));
    // Newest first: the entry behind's new value, then the older ones moved one place back.
    Store(older_adapt_a_, Upper64AndLower64(new_a, old_a));
    Store(older_adapt_b_, Upper64AndLower64(new_b, old_b01));
    older_adapt_b_[2] = _mm_cvtsi128_si64(_mm_unpackhi_epi64(old_b01, old_b01));
  }
#if VODAZ_AVX2_COPIES
  // a: {a0, a1}, b: {b0, b1}.
  VODAZ_TARGET_AVX2 void AdaptAvx2(std::int64_t residual, __m128i a, __m128i b) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i r = _mm256_set1_epi64x(residual);
    const __m256i negative = _mm256_cmpgt_epi64(zero, r);
    const __m256i r_zero = _mm256_cmpeq_epi64(r, zero);
    // The adapt signs of a0, a1, b0 and b1 at once: 0 for 0, +1 when bit 31 is set, -1 otherwise.
    const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
    const __m256i bit31 = _mm256_and_si256(v, _mm256_set1_epi64x(0x80000000));
    const __m256i sign = _mm256_sub_epi64(_mm256_srli_epi64(bit31, 30), _mm256_set1_epi64x(1));
    const __m256i signs = _mm256_andnot_si256(_mm256_cmpeq_epi64(v, zero), sign);
    const __m128i old_a = Load(older_adapt_a_);
    const __m128i old_b01 = Load(older_adapt_b_);
    const std::int64_t old_b2 = older_adapt_b_[2];
    // {new a0, a1, older a}, {new b0, b1, older b0, b1}.
    const __m256i adapt_a = _mm256_inserti128_si256(signs, old_a, 1);
    const __m256i adapt_b = _mm256_permute2x128_si256(signs, _mm256_castsi128_si256(old_b01), 0x21);
    Store4(a_, _mm256_sub_epi64(Load4(a_), SignedByAvx2(adapt_a, negative, r_zero)));
    Store4(b_, _mm256_sub_epi64(Load4(b_), SignedByAvx2(adapt_b, negative, r_zero)));
    b_[4] -= SignedBy(residual, old_b2);
    // Newest first: the entry behind's new value, then the older ones moved one place back.
    Store(older_adapt_a_, Upper64AndLower64(_mm256_castsi256_si128(signs), old_a));
    Store(older_adapt_b_, Upper64AndLower64(_mm256_extracti128_si256(signs, 1), old_b01));
    older_adapt_b_[2] = _mm_cvtsi128_si64(_mm_unpackhi_epi64(old_b01, old_b01));
  }
  // x, -x or 0 by the residual's sign (its masks).
  VODAZ_TARGET_AVX2 static __m256i SignedByAvx2(__m256i x, __m256i negative, __m256i zero) {
    return _mm256_andnot_si256(zero, _mm256_sub_epi64(_mm256_xor_si256(x, negative), negative));
  }
  VODAZ_TARGET_AVX2 static __m256i Load4(const std::int64_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  VODAZ_TARGET_AVX2 static void Store4(std::int64_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
  }
#endif
  // AdaptSign of each 64-bit lane: 0 for 0, +1 when bit 31 is set, -1 otherwise.
  static __m128i AdaptSigns(__m128i v) {
    const __m128i bit31 = _mm_srli_epi64(_mm_and_si128(v, _mm_set1_epi64x(0x80000000)), 31);
    const __m128i sign = _mm_sub_epi64(_mm_add_epi64(bit31, bit31), _mm_set1_epi64x(1));
    return _mm_andnot_si128(IsZero64(v), sign);
  }
  static __m128i IsZero64(__m128i v) {
    const __m128i halves = _mm_cmpeq_epi32(v, _mm_setzero_si128());
    return _mm_and_si128(halves, _mm_shuffle_epi32(halves, 0xB1));
  }
  // {high lane of a, low lane of b}
  static __m128i Upper64AndLower64(__m128i a, __m128i b) {
    return _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(a), _mm_castsi128_pd(b), 1));
  }
  static __m128i Load(const std::int64_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void Store(std::int64_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
#endif
  // p[0] = first, p[1] = second; with SSE2 as one store, so that a 16-byte load of the pair
  // takes it straight from the store.
  static void StorePair(std::int64_t* p, std::int64_t first, std::int64_t second) {
#if defined(__SSE2__)
    Store(p, _mm_set_epi64x(second, first));
#else
    p[0] = first;
    p[1] = second;
#endif
  }
};

}  // namespace APE
