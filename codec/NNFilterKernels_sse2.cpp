// SSE2 kernels of the NN filter: eight 16-bit elements (or four 32-bit ones) per step; the
// same results as the scalar reference in NNFilterKernels.cpp.
#include "codec/NNFilterKernels.h"

#if defined(__x86_64__) || defined(_M_X64) || defined(__SSE2__)
#include <emmintrin.h>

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

constexpr NNFilterKernels kSse2Kernels = {"sse2", &DotAdapt16Sse2, &DotAdapt32Sse2, {}};

}  // namespace

const NNFilterKernels* NNFilterKernelsSse2() { return &kSse2Kernels; }

}  // namespace APE

#else

namespace APE {
const NNFilterKernels* NNFilterKernelsSse2() { return nullptr; }
}  // namespace APE

#endif
