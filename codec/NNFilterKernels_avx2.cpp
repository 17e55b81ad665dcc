// AVX2 kernels of the NN filter: sixteen 16-bit elements (or eight 32-bit ones) per step; the
// same results as the scalar reference in NNFilterKernels.cpp. Compiled for AVX2 per function, used
// only when the processor reports it.
#include "codec/NNFilterKernels.h"
#include "codec/NNFilterSteps_avx2.h"

#if (defined(__x86_64__) || defined(_M_X64)) && (defined(__GNUC__) || defined(__clang__) || defined(_MSC_VER))
namespace APE {

namespace {

using nn_avx2::DotAdapt16ShortAvx2;

// Gives the inline long kernel an address for the table; it serves orders without a short form,
// such as 256.
VODAZ_TARGET_AVX2 std::int32_t DotAdapt16Avx2(const std::int16_t* input, const std::int8_t* deltas,
                                              std::int16_t* coefficients, std::uint32_t order, std::int32_t direction) {
  return nn_avx2::DotAdapt16LongAvx2(input, deltas, coefficients, order, direction);
}

// One loop serves all three directions, since the direction is applied as data rather than by a
// branch.
VODAZ_TARGET_AVX2 std::int64_t DotAdapt32Avx2(const std::int32_t* input, const std::int32_t* deltas,
                                              std::int32_t* coefficients, std::uint32_t order, std::int32_t direction) {
  const __m256i dir = _mm256_set1_epi32(direction);  // +1, -1 or 0
  __m256i sum = _mm256_setzero_si256();
  for (std::uint32_t i = 0; i < order; i += 8) {
    __m256i* const c = reinterpret_cast<__m256i*>(coefficients + i);
    // Coefficients are only guaranteed 16-byte alignment, so an aligned 32-byte load could fault.
    __m256i c0 = _mm256_loadu_si256(c);
    VODAZ_NN_IN_REGISTER(c0);
    const __m256i product = _mm256_mullo_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(input + i)), c0);
    // Widening follows the multiply because each product must first be cut to 32 bits: 65536 *
    // 32768 enters the sum as -2147483648.
    sum = _mm256_add_epi64(sum, _mm256_cvtepi32_epi64(_mm256_castsi256_si128(product)));
    sum = _mm256_add_epi64(sum, _mm256_cvtepi32_epi64(_mm256_extracti128_si256(product, 1)));
    const __m256i d0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(deltas + i));
    // The product used c0 as loaded, so this store cannot affect the current sum. With direction
    // -1 a delta of 5 is added as -5; direction 0 stores the coefficients back unchanged.
    _mm256_storeu_si256(c, _mm256_add_epi32(c0, _mm256_sign_epi32(d0, dir)));
  }
  // Four 64-bit lanes fold to two, then to one.
  __m128i s = _mm_add_epi64(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
  s = _mm_add_epi64(s, _mm_unpackhi_epi64(s, s));
  return _mm_cvtsi128_si64(s);
}

// Short slot k holds the kernel for 16 * (k + 1) taps, so 48 taps sit at index 2.
constexpr NNFilterKernels kAvx2Kernels = {
    "avx2",
    &DotAdapt16Avx2,
    &DotAdapt32Avx2,
    {&DotAdapt16ShortAvx2<16>, &DotAdapt16ShortAvx2<32>, &DotAdapt16ShortAvx2<48>, &DotAdapt16ShortAvx2<64>}};

}  // namespace

const NNFilterKernels* NNFilterKernelsAvx2() { return &kAvx2Kernels; }

}  // namespace APE

#else

namespace APE {
const NNFilterKernels* NNFilterKernelsAvx2() { return nullptr; }
}  // namespace APE

#endif
