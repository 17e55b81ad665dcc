// AVX2 kernels of the NN filter: sixteen 16-bit elements (or eight 32-bit ones) per step; the
// same results as the scalar reference in NNFilterKernels.cpp. Compiled for AVX2 per function, used
// only when the processor reports it.
#include "codec/NNFilterKernels.h"

#if (defined(__x86_64__) || defined(_M_X64)) && (defined(__GNUC__) || defined(__clang__) || defined(_MSC_VER))
#include <immintrin.h>

#if defined(_MSC_VER) && !defined(__clang__)
#define NN_AVX2
#else
#define NN_AVX2 __attribute__((target("avx2")))
#endif

namespace APE {

namespace {

template <int kDirection>
NN_AVX2 std::int32_t DotAdapt16(const std::int16_t* input, const std::int16_t* deltas, std::int16_t* coefficients,
                                std::uint32_t order) {
  __m256i sum = _mm256_setzero_si256();
  for (std::uint32_t i = 0; i < order; i += 16) {
    // Coefficients are only 16-byte aligned.
    __m256i* const c = reinterpret_cast<__m256i*>(coefficients + i);
    const __m256i c0 = _mm256_loadu_si256(c);
    sum = _mm256_add_epi32(sum, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(input + i)), c0));
    if constexpr (kDirection != 0) {
      const __m256i d0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(deltas + i));
      _mm256_storeu_si256(c, kDirection > 0 ? _mm256_add_epi16(c0, d0) : _mm256_sub_epi16(c0, d0));
    }
  }
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
  return _mm_cvtsi128_si32(s);
}

NN_AVX2 std::int32_t DotAdapt16Avx2(const std::int16_t* input, const std::int16_t* deltas, std::int16_t* coefficients,
                                    std::uint32_t order, std::int32_t direction) {
  if (direction > 0) return DotAdapt16<1>(input, deltas, coefficients, order);
  if (direction < 0) return DotAdapt16<-1>(input, deltas, coefficients, order);
  return DotAdapt16<0>(input, deltas, coefficients, order);
}

template <int kDirection>
NN_AVX2 std::int64_t DotAdapt32(const std::int32_t* input, const std::int32_t* deltas, std::int32_t* coefficients,
                                std::uint32_t order) {
  __m256i sum = _mm256_setzero_si256();
  for (std::uint32_t i = 0; i < order; i += 8) {
    __m256i* const c = reinterpret_cast<__m256i*>(coefficients + i);
    const __m256i c0 = _mm256_loadu_si256(c);
    const __m256i product = _mm256_mullo_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(input + i)), c0);
    sum = _mm256_add_epi64(sum, _mm256_cvtepi32_epi64(_mm256_castsi256_si128(product)));
    sum = _mm256_add_epi64(sum, _mm256_cvtepi32_epi64(_mm256_extracti128_si256(product, 1)));
    if constexpr (kDirection != 0) {
      const __m256i d0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(deltas + i));
      _mm256_storeu_si256(c, kDirection > 0 ? _mm256_add_epi32(c0, d0) : _mm256_sub_epi32(c0, d0));
    }
  }
  __m128i s = _mm_add_epi64(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
  s = _mm_add_epi64(s, _mm_unpackhi_epi64(s, s));
  return _mm_cvtsi128_si64(s);
}

NN_AVX2 std::int64_t DotAdapt32Avx2(const std::int32_t* input, const std::int32_t* deltas, std::int32_t* coefficients,
                                    std::uint32_t order, std::int32_t direction) {
  if (direction > 0) return DotAdapt32<1>(input, deltas, coefficients, order);
  if (direction < 0) return DotAdapt32<-1>(input, deltas, coefficients, order);
  return DotAdapt32<0>(input, deltas, coefficients, order);
}

constexpr NNFilterKernels kAvx2Kernels = {"avx2", &DotAdapt16Avx2, &DotAdapt32Avx2};

}  // namespace

const NNFilterKernels* NNFilterKernelsAvx2() { return &kAvx2Kernels; }

}  // namespace APE

#else

namespace APE {
const NNFilterKernels* NNFilterKernelsAvx2() { return nullptr; }
}  // namespace APE

#endif
