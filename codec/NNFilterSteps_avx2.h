// The AVX2 NN kernels' steps, for the kernels (NNFilterKernels_avx2.cpp) and for code compiled for
// AVX2 that takes a stage's kernel inline, and the kernel that takes two values of a stage in
// one pass (DotAdapt16PairAvx2). Each function is compiled for AVX2 on its own; call them only
// where the processor has it.
//
// VODAZ_TARGET_AVX2 compiles one function for AVX2. VODAZ_AVX2_COPIES is 1 where that works for
// any function (GCC and clang), so that the decoder can keep AVX2 copies of its per-sample steps
// beside the baseline ones.
#pragma once

#include <cstddef>
#include <cstdint>

namespace APE {
// A value's new entries in a 16-bit stage's windows: its saturated output and its delta.
struct NNNewestEntries {
  std::int16_t input;
  std::int8_t delta;
};
}  // namespace APE

#if (defined(__x86_64__) || defined(_M_X64)) && (defined(__GNUC__) || defined(__clang__) || defined(_MSC_VER))
#include <immintrin.h>
#define VODAZ_NN_AVX2_STEPS 1

#if defined(_MSC_VER) && !defined(__clang__)
#define VODAZ_TARGET_AVX2
#define VODAZ_AVX2_COPIES 0
#else
#define VODAZ_TARGET_AVX2 __attribute__((target("avx2")))
#define VODAZ_AVX2_COPIES 1
#endif

// Keeps a loaded value in a register: without it the compiler folds the coefficient load into
// both the multiply-add and the update, loading the same 32 bytes twice.
#if defined(__GNUC__) || defined(__clang__)
#define VODAZ_NN_IN_REGISTER(v) __asm__("" : "+x"(v))
// Adds the products into the sum in place: written as an intrinsic, GCC computes each sum into
// the products' register and copies it back, one extra instruction per 16 taps.
#define VODAZ_NN_ACCUMULATE(sum, products) __asm__("vpaddd %1, %0, %0" : "+x"(sum) : "x"(products))
#else
#define VODAZ_NN_IN_REGISTER(v) (void)0
#define VODAZ_NN_ACCUMULATE(sum, products) ((sum) = _mm256_add_epi32((sum), (products)))
#endif

namespace APE::nn_avx2 {

// Sixteen 8-bit deltas, widened with their signs as they load (16 bytes: a cache-line split less
// often than the 32 bytes of 16-bit deltas, which the long stages' loads are bound by).
[[gnu::always_inline]] VODAZ_TARGET_AVX2 inline __m256i LoadDeltas(const std::int8_t* deltas) {
  return _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(deltas)));
}

// Coefficients adapted by the deltas times the direction (+1, -1 or 0: vpsignw, so the direction
// costs no branch; adding the negated delta wraps exactly as subtracting it).
[[gnu::always_inline]] VODAZ_TARGET_AVX2 inline __m256i Adapted(__m256i coefficients, __m256i deltas,
                                                                __m256i direction) {
  return _mm256_add_epi16(coefficients, _mm256_sign_epi16(deltas, direction));
}

// Sixteen taps: the products' pairs summed into `sum`, the coefficients adapted in place.
// kFirst: `sum` is zero and not read, so the products become the sum without an add.
template <bool kFirst = false>
VODAZ_TARGET_AVX2 inline __m256i Step16(const std::int16_t* input, const std::int8_t* deltas,
                                        std::int16_t* coefficients, __m256i direction, __m256i sum) {
  __m256i* const c = reinterpret_cast<__m256i*>(coefficients);  // only 16-byte aligned
  __m256i c0 = _mm256_loadu_si256(c);
  VODAZ_NN_IN_REGISTER(c0);
  const __m256i products = _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(input)), c0);
  if constexpr (kFirst) {
    sum = products;
  } else {
    VODAZ_NN_ACCUMULATE(sum, products);
  }
  _mm256_storeu_si256(c, Adapted(c0, LoadDeltas(deltas), direction));
  return sum;
}

// The eight 32-bit lanes' sum, wrapping.
VODAZ_TARGET_AVX2 inline std::int32_t Total(__m256i sum) {
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
  return _mm_cvtsi128_si32(s);
}

// Exactly kOrder taps, unrolled: no loop and no end pointers for the short stages.
template <std::uint32_t kOrder>
VODAZ_TARGET_AVX2 std::int32_t DotAdapt16ShortAvx2(const std::int16_t* input, const std::int8_t* deltas,
                                                   std::int16_t* coefficients, std::uint32_t /*order*/,
                                                   std::int32_t direction) {
  static_assert(kOrder % 16 == 0 && kOrder >= 16 && kOrder <= 64);
  const __m256i dir = _mm256_set1_epi16(static_cast<std::int16_t>(direction));  // +1, -1 or 0
  __m256i sum0 = Step16<true>(input, deltas, coefficients, dir, _mm256_setzero_si256());
  __m256i sum1 = _mm256_setzero_si256();
  if constexpr (kOrder >= 32) sum1 = Step16<true>(input + 16, deltas + 16, coefficients + 16, dir, sum1);
  if constexpr (kOrder >= 48) sum0 = Step16(input + 32, deltas + 32, coefficients + 32, dir, sum0);
  if constexpr (kOrder >= 64) sum1 = Step16(input + 48, deltas + 48, coefficients + 48, dir, sum1);
  return Total(kOrder >= 32 ? _mm256_add_epi32(sum0, sum1) : sum0);
}

// Any multiple of 16 taps.
VODAZ_TARGET_AVX2 inline std::int32_t DotAdapt16LongAvx2(const std::int16_t* input, const std::int8_t* deltas,
                                                         std::int16_t* coefficients, std::uint32_t order,
                                                         std::int32_t direction) {
  const __m256i dir = _mm256_set1_epi16(static_cast<std::int16_t>(direction));  // +1, -1 or 0
  __m256i sum0 = _mm256_setzero_si256();
  __m256i sum1 = _mm256_setzero_si256();
  __m256i sum2 = _mm256_setzero_si256();
  __m256i sum3 = _mm256_setzero_si256();
  // One index counting up to zero from the end of all three arrays: the loop then carries a
  // single add and a fused compare-and-branch, and every access is a base plus the index.
  const std::int16_t* const in_end = input + order;
  const std::int8_t* const d_end = deltas + order;
  std::int16_t* const c_end = coefficients + order;
  std::ptrdiff_t i = -static_cast<std::ptrdiff_t>(order);
  // Orders are multiples of 16: 64 taps per pass, then up to three 16-tap steps.
  const std::ptrdiff_t rest = -static_cast<std::ptrdiff_t>(order % 64);
  for (; i != rest; i += 64) {
    sum0 = Step16(in_end + i, d_end + i, c_end + i, dir, sum0);
    sum1 = Step16(in_end + i + 16, d_end + i + 16, c_end + i + 16, dir, sum1);
    sum2 = Step16(in_end + i + 32, d_end + i + 32, c_end + i + 32, dir, sum2);
    sum3 = Step16(in_end + i + 48, d_end + i + 48, c_end + i + 48, dir, sum3);
  }
  for (; i != 0; i += 16) sum0 = Step16(in_end + i, d_end + i, c_end + i, dir, sum0);
  return Total(_mm256_add_epi32(_mm256_add_epi32(sum0, sum1), _mm256_add_epi32(sum2, sum3)));
}

// The sums of two values' products.
struct PairSums {
  __m256i first;
  __m256i second;
};

// Sixteen taps of two values: the first value's as in Step16, then the second one's on the
// window one element on and on the coefficients just adapted; one load and one store of them.
[[gnu::always_inline]] VODAZ_TARGET_AVX2 inline PairSums Pair16(const std::int16_t* input, const std::int8_t* deltas,
                                                                std::int16_t* coefficients, __m256i direction0,
                                                                __m256i direction1, PairSums sums) {
  __m256i* const c = reinterpret_cast<__m256i*>(coefficients);
  __m256i c0 = _mm256_loadu_si256(c);
  VODAZ_NN_IN_REGISTER(c0);
  VODAZ_NN_ACCUMULATE(sums.first, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(input)), c0));
  const __m256i c1 = Adapted(c0, LoadDeltas(deltas), direction0);
  VODAZ_NN_ACCUMULATE(sums.second,
                      _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(input + 1)), c1));
  _mm256_storeu_si256(c, Adapted(c1, LoadDeltas(deltas + 1), direction1));
  return sums;
}

// Pair16 over taps 0 to `taps` - 1 (a multiple of 16).
[[gnu::always_inline]] VODAZ_TARGET_AVX2 inline PairSums Pair16Loop(const std::int16_t* input,
                                                                    const std::int8_t* deltas,
                                                                    std::int16_t* coefficients, std::ptrdiff_t taps,
                                                                    __m256i direction0, __m256i direction1) {
  // Two sets of sums, for the two halves of each pass.
  PairSums a = {_mm256_setzero_si256(), _mm256_setzero_si256()};
  PairSums b = {_mm256_setzero_si256(), _mm256_setzero_si256()};
  // One index counting up to zero from the end, as in DotAdapt16LongAvx2.
  const std::int16_t* const in_end = input + taps;
  const std::int8_t* const d_end = deltas + taps;
  std::int16_t* const c_end = coefficients + taps;
  std::ptrdiff_t i = -taps;
  const std::ptrdiff_t rest = -(taps & 16);
  for (; i != rest; i += 32) {
    a = Pair16(in_end + i, d_end + i, c_end + i, direction0, direction1, a);
    b = Pair16(in_end + i + 16, d_end + i + 16, c_end + i + 16, direction0, direction1, b);
  }
  if (i != 0) a = Pair16(in_end + i, d_end + i, c_end + i, direction0, direction1, a);
  return {_mm256_add_epi32(a.first, b.first), _mm256_add_epi32(a.second, b.second)};
}

// Two values of one stage in a single pass over its coefficients: the second value's window is
// the first one's moved on by one element, and its coefficients are the first one's after their
// adaptation, so each coefficient is loaded and stored once for both. `input` and `deltas` are
// the first value's windows.
//
// The second value's last 16 taps need the first value's output: between(dot0) takes the first
// value's dot product, writes its entries into the windows (halving the older deltas by the
// rule, new_rule: 1, 2 and 8 back, else 4 and 8 back) and returns the new entries. Those 16 taps
// are then built in registers from the first value's and the new entries: loaded from memory
// they would wait for the entries' stores. Returns the second value's dot product.
template <class Between>
[[gnu::always_inline]] VODAZ_TARGET_AVX2 inline std::int32_t DotAdapt16PairAvx2(
    const std::int16_t* input, const std::int8_t* deltas, std::int16_t* coefficients, std::uint32_t order,
    std::int32_t direction0, std::int32_t direction1, bool new_rule, Between between) {
  const __m256i dir0 = _mm256_set1_epi16(static_cast<std::int16_t>(direction0));  // +1, -1 or 0
  const __m256i dir1 = _mm256_set1_epi16(static_cast<std::int16_t>(direction1));
  const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(order) - 16;
  __m256i sum0 = _mm256_setzero_si256();
  __m256i sum1 = _mm256_setzero_si256();
  if (last != 0) {
    const PairSums sums = Pair16Loop(input, deltas, coefficients, last, dir0, dir1);
    sum0 = sums.first;
    sum1 = sums.second;
  }

  // The last 16 taps: the first value's, then its output, then the second value's.
  __m256i* const c = reinterpret_cast<__m256i*>(coefficients + last);
  __m256i c0 = _mm256_loadu_si256(c);
  VODAZ_NN_IN_REGISTER(c0);
  const __m256i w0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(input + last));
  const __m128i d0_bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(deltas + last));
  VODAZ_NN_ACCUMULATE(sum0, _mm256_madd_epi16(w0, c0));
  const __m256i c1 = Adapted(c0, _mm256_cvtepi8_epi16(d0_bytes), dir0);
  // The second value's dot product but for its newest tap, summed while the first value's
  // output is still being computed: the window one element on with a zero on top. The newest
  // tap then costs one scalar multiply-add after that output instead of a vector pass.
  const __m256i w1_older = _mm256_alignr_epi8(_mm256_permute2x128_si256(w0, w0, 0x81), w0, 2);
  VODAZ_NN_ACCUMULATE(sum1, _mm256_madd_epi16(w1_older, c1));
  const std::uint32_t older1 = static_cast<std::uint32_t>(Total(sum1));
  const std::int32_t top_coefficient = static_cast<std::int16_t>(_mm_extract_epi16(_mm256_extracti128_si256(c1, 1), 7));
  const NNNewestEntries newest = between(Total(sum0));
  // The deltas one element on, the new one on top (lane 15; lane 15 - k is the one k back), and
  // those the first value's output halved.
  const __m128i d1_bytes = _mm_alignr_epi8(_mm_cvtsi32_si128(static_cast<std::uint8_t>(newest.delta)), d0_bytes, 1);
  __m256i d1 = _mm256_cvtepi8_epi16(d1_bytes);
  const __m256i halved = new_rule ? _mm256_setr_epi16(0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, -1, -1, 0)
                                  : _mm256_setr_epi16(0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, 0);
  d1 = _mm256_blendv_epi8(d1, _mm256_srai_epi16(d1, 1), halved);
  _mm256_storeu_si256(c, Adapted(c1, d1, dir1));
  // The product is exact in 32 bits; the sum wraps at 32 bits, as the vector sums do.
  const std::int32_t top_product = std::int32_t{newest.input} * top_coefficient;
  return static_cast<std::int32_t>(older1 + static_cast<std::uint32_t>(top_product));
}

}  // namespace APE::nn_avx2

#else
#define VODAZ_NN_AVX2_STEPS 0
#define VODAZ_AVX2_COPIES 0
#endif
