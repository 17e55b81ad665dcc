// The dispatch table's SSE2 tier: NN kernels of eight 16-bit elements (or four 32-bit ones)
// per step, and the 3950 predictor's adaptation two lanes at a time; the same results as the
// portable forms. Compiled for SSE2.
#include "codec/DecoderDsp.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>

#include "codec/TierSteps.h"
#include "platform/cpu.h"

namespace APE {

namespace {

template <int kDirection>
std::int32_t DotAdapt16(const std::int16_t* input, const std::int8_t* deltas, std::int16_t* coefficients,
                        std::uint32_t order) {
  __m128i sum0 = _mm_setzero_si128();
  __m128i sum1 = _mm_setzero_si128();
  for (std::uint32_t i = 0; i < order; i += 16) {
    __m128i* const c = reinterpret_cast<__m128i*>(coefficients + i);  // 16-byte aligned
    const __m128i c0 = _mm_load_si128(c);
    const __m128i c1 = _mm_load_si128(c + 1);
    // Pairs of products summed into 32-bit lanes; wrap-around as in the 32-bit sum.
    sum0 = _mm_add_epi32(sum0, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(input + i)), c0));
    sum1 = _mm_add_epi32(sum1, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(input + i + 8)), c1));
    if constexpr (kDirection != 0) {
      // Sixteen 8-bit deltas widened with their signs: each byte doubled into a word, then
      // shifted down arithmetically.
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(deltas + i));
      const __m128i d0 = _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8);
      const __m128i d1 = _mm_srai_epi16(_mm_unpackhi_epi8(bytes, bytes), 8);
      if constexpr (kDirection > 0) {
        _mm_store_si128(c, _mm_add_epi16(c0, d0));
        _mm_store_si128(c + 1, _mm_add_epi16(c1, d1));
      } else {
        _mm_store_si128(c, _mm_sub_epi16(c0, d0));
        _mm_store_si128(c + 1, _mm_sub_epi16(c1, d1));
      }
    }
  }
  __m128i sum = _mm_add_epi32(sum0, sum1);
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
  return _mm_cvtsi128_si32(sum);
}

std::int32_t DotAdapt16Sse2(const std::int16_t* input, const std::int8_t* deltas, std::int16_t* coefficients,
                            std::uint32_t order, std::int32_t direction) {
  if (direction > 0) return DotAdapt16<1>(input, deltas, coefficients, order);
  if (direction < 0) return DotAdapt16<-1>(input, deltas, coefficients, order);
  return DotAdapt16<0>(input, deltas, coefficients, order);
}

// Low 32 bits of the four lane products (SSE2 has no 32-bit multiply-low).
inline __m128i MulLow32(__m128i a, __m128i b) {
  const __m128i even = _mm_mul_epu32(a, b);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, 0x08), _mm_shuffle_epi32(odd, 0x08));
}

// Adds four signed 32-bit lanes, sign-extended, to two 64-bit lanes.
inline __m128i AddWidened(__m128i sum, __m128i v) {
  const __m128i sign = _mm_srai_epi32(v, 31);
  return _mm_add_epi64(_mm_add_epi64(sum, _mm_unpacklo_epi32(v, sign)), _mm_unpackhi_epi32(v, sign));
}

template <int kDirection>
std::int64_t DotAdapt32(const std::int32_t* input, const std::int32_t* deltas, std::int32_t* coefficients,
                        std::uint32_t order) {
  __m128i sum = _mm_setzero_si128();
  for (std::uint32_t i = 0; i < order; i += 4) {
    __m128i* const c = reinterpret_cast<__m128i*>(coefficients + i);
    const __m128i c0 = _mm_load_si128(c);
    sum = AddWidened(sum, MulLow32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(input + i)), c0));
    if constexpr (kDirection != 0) {
      const __m128i d0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(deltas + i));
      _mm_store_si128(c, kDirection > 0 ? _mm_add_epi32(c0, d0) : _mm_sub_epi32(c0, d0));
    }
  }
  sum = _mm_add_epi64(sum, _mm_unpackhi_epi64(sum, sum));
#if defined(__x86_64__) || defined(_M_X64)
  return _mm_cvtsi128_si64(sum);
#else
  std::int64_t out;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&out), sum);
  return out;
#endif
}

std::int64_t DotAdapt32Sse2(const std::int32_t* input, const std::int32_t* deltas, std::int32_t* coefficients,
                            std::uint32_t order, std::int32_t direction) {
  if (direction > 0) return DotAdapt32<1>(input, deltas, coefficients, order);
  if (direction < 0) return DotAdapt32<-1>(input, deltas, coefficients, order);
  return DotAdapt32<0>(input, deltas, coefficients, order);
}

constexpr NNFilterKernels kSse2Kernels = {"sse2", &DotAdapt16Sse2, &DotAdapt32Sse2, {}, false};

inline __m128i Load(const std::int64_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(std::int64_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

inline __m128i IsZero64(__m128i v) {
  const __m128i halves = _mm_cmpeq_epi32(v, _mm_setzero_si128());
  return _mm_and_si128(halves, _mm_shuffle_epi32(halves, 0xB1));
}
// AdaptSign of each 64-bit lane: 0 for 0, +1 when bit 31 is set, -1 otherwise.
inline __m128i AdaptSigns(__m128i v) {
  const __m128i bit31 = _mm_srli_epi64(_mm_and_si128(v, _mm_set1_epi64x(0x80000000)), 31);
  const __m128i sign = _mm_sub_epi64(_mm_add_epi64(bit31, bit31), _mm_set1_epi64x(1));
  return _mm_andnot_si128(IsZero64(v), sign);
}
// {high lane of a, low lane of b}
inline __m128i Upper64AndLower64(__m128i a, __m128i b) {
  return _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(a), _mm_castsi128_pd(b), 1));
}

struct Sse2Tier {
  static constexpr const char* kName = "sse2";
  static constexpr bool kPairs = false;
  // One store, so that the adaptation's 16-byte load of the pair takes it straight from it.
  static void StorePair(std::int64_t* p, std::int64_t first, std::int64_t second) {
    Store(p, _mm_set_epi64x(second, first));
  }
  // The scalar units are the predictor's bottleneck (its prediction needs 64-bit multiplies,
  // which only they have), so the signs and steps move to the vector units, which are
  // otherwise idle here.
  static void Adapt3950(Adapt3950State& s, std::int64_t residual, const std::int64_t* ha, const std::int64_t* hb) {
    // The new pairs straight from the windows: one load each, forwarded from its store.
    const __m128i a = _mm_shuffle_epi32(Load(ha - 1), 0x4E);  // {a0, a1}
    const __m128i b = _mm_shuffle_epi32(Load(hb - 1), 0x4E);  // {b0, b1}
    const __m128i r = _mm_set1_epi64x(residual);
    const __m128i negative = _mm_srai_epi32(_mm_shuffle_epi32(r, 0xF5), 31);
    const __m128i r_zero = IsZero64(r);
    const auto step = [&](__m128i x) {
      return _mm_andnot_si128(r_zero, _mm_sub_epi64(_mm_xor_si128(x, negative), negative));
    };
    const __m128i new_a = AdaptSigns(a);
    const __m128i new_b = AdaptSigns(b);
    const __m128i old_a = Load(s.older_a);
    const __m128i old_b01 = Load(s.older_b);
    const __m128i old_b2 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s.older_b + 2));
    Store(s.a, _mm_sub_epi64(Load(s.a), step(new_a)));
    Store(s.a + 2, _mm_sub_epi64(Load(s.a + 2), step(old_a)));
    Store(s.b, _mm_sub_epi64(Load(s.b), step(new_b)));
    Store(s.b + 2, _mm_sub_epi64(Load(s.b + 2), step(old_b01)));
    s.b[4] -= _mm_cvtsi128_si64(step(old_b2));
    // Newest first: the entry behind's new value, then the older ones moved one place back.
    Store(s.older_a, Upper64AndLower64(new_a, old_a));
    Store(s.older_b, Upper64AndLower64(new_b, old_b01));
    s.older_b[2] = _mm_cvtsi128_si64(_mm_unpackhi_epi64(old_b01, old_b01));
  }
  static std::int32_t DotAdapt16(NNStageForm /*form*/, NNDotAdapt16 kernel, const std::int16_t* input,
                                 const std::int8_t* deltas, std::int16_t* coefficients, std::uint32_t order,
                                 std::int32_t direction) {
    return kernel(input, deltas, coefficients, order, direction);
  }
};

}  // namespace

void DecoderDspInitSse2(DecoderDsp& dsp, std::uint32_t features) {
  tier_steps::Fill<Sse2Tier>(dsp, &kSse2Kernels);
  if (features & vxplat::kCpuPclmul) {
    if (const CRC32Function clmul = CRC32UpdateClmul()) dsp.crc32 = clmul;
  }
}

}  // namespace APE

#else

namespace APE {
void DecoderDspInitSse2(DecoderDsp&, std::uint32_t) {}
}  // namespace APE

#endif
