// The dispatch table's SSE4.1 tier: NN kernels that widen the 8-bit deltas in one instruction
// and apply the direction with the sign instructions (SSSE3), so that they carry no branch on
// the sign of the residual, which follows the signal and mispredicts; the 32-bit kernel with a
// 32-bit multiply-low. The SSE2 tier's steps stand and call them. The same results as the
// portable kernels. Compiled for SSE4.1.
#include "codec/DecoderDsp.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <smmintrin.h>

namespace APE {

namespace {

inline __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

// Eight 8-bit deltas, widened with their signs, times the direction (+1, -1 or 0).
inline __m128i SignedDeltas(const std::int8_t* deltas, __m128i direction) {
  return _mm_sign_epi16(_mm_cvtepi8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(deltas))), direction);
}

std::int32_t DotAdapt16Sse41(const std::int16_t* input, const std::int8_t* deltas, std::int16_t* coefficients,
                             std::uint32_t order, std::int32_t direction) {
  const __m128i dir = _mm_set1_epi16(static_cast<std::int16_t>(direction));
  __m128i sum0 = _mm_setzero_si128();
  __m128i sum1 = _mm_setzero_si128();
  for (std::uint32_t i = 0; i < order; i += 16) {
    __m128i* const c = reinterpret_cast<__m128i*>(coefficients + i);  // 16-byte aligned
    const __m128i c0 = _mm_load_si128(c);
    const __m128i c1 = _mm_load_si128(c + 1);
    // Pairs of products summed into 32-bit lanes; wrap-around as in the 32-bit sum.
    sum0 = _mm_add_epi32(sum0, _mm_madd_epi16(Load(input + i), c0));
    sum1 = _mm_add_epi32(sum1, _mm_madd_epi16(Load(input + i + 8), c1));
    _mm_store_si128(c, _mm_add_epi16(c0, SignedDeltas(deltas + i, dir)));
    _mm_store_si128(c + 1, _mm_add_epi16(c1, SignedDeltas(deltas + i + 8, dir)));
  }
  __m128i sum = _mm_add_epi32(sum0, sum1);
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
  return _mm_cvtsi128_si32(sum);
}

std::int64_t DotAdapt32Sse41(const std::int32_t* input, const std::int32_t* deltas, std::int32_t* coefficients,
                             std::uint32_t order, std::int32_t direction) {
  const __m128i dir = _mm_set1_epi32(direction);
  __m128i sum = _mm_setzero_si128();
  for (std::uint32_t i = 0; i < order; i += 4) {
    __m128i* const c = reinterpret_cast<__m128i*>(coefficients + i);
    const __m128i c0 = _mm_load_si128(c);
    // Each product's low 32 bits, sign-extended into the two 64-bit sums.
    const __m128i product = _mm_mullo_epi32(Load(input + i), c0);
    sum = _mm_add_epi64(sum, _mm_cvtepi32_epi64(product));
    sum = _mm_add_epi64(sum, _mm_cvtepi32_epi64(_mm_srli_si128(product, 8)));
    // Adding the negated delta wraps exactly as subtracting it, the most negative one too.
    _mm_store_si128(c, _mm_add_epi32(c0, _mm_sign_epi32(Load(deltas + i), dir)));
  }
  sum = _mm_add_epi64(sum, _mm_unpackhi_epi64(sum, sum));
  return _mm_cvtsi128_si64(sum);
}

constexpr NNFilterKernels kSse41Kernels = {"sse41", &DotAdapt16Sse41, &DotAdapt32Sse41, {}, false};

}  // namespace

void DecoderDspInitSse41(DecoderDsp& dsp) {
  dsp.tier = "sse41";
  dsp.nn = &kSse41Kernels;
}

}  // namespace APE

#else

namespace APE {
void DecoderDspInitSse41(DecoderDsp&) {}
}  // namespace APE

#endif
