// The dispatch table's AVX-512 tier: the kernel that takes two values of a stage in one pass
// (level 5000's long stage) with 32 taps per step, half the loads of the AVX2 tier's, and the
// 32-bit kernel sixteen lanes at a time; for the rest, and the remainders and the last 16 taps
// of a pair, the AVX2 tier's forms compiled here again. The same results as the portable forms.
// Compiled for AVX-512 F, BW, DQ and VL.
#include "codec/DecoderDsp.h"

#if defined(__x86_64__) || defined(_M_X64)
// GCC 12's AVX-512 intrinsics start some results from an undefined value that they then
// overwrite whole, and it warns, falsely, that the value is used uninitialised wherever they
// are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstddef>

#include "codec/TierSteps.h"

// Keeps a loaded value in a register: without it the compiler folds the coefficient load into
// both the multiply-add and the update, loading the same bytes twice.
#if defined(__GNUC__) || defined(__clang__)
#define NN_IN_REGISTER(v) __asm__("" : "+v"(v))
// Adds the products into the sum in place (written as an intrinsic, GCC computes each sum into
// the products' register and copies it back).
#define NN_ACCUMULATE(sum, products) __asm__("vpaddd %1, %0, %0" : "+v"(sum) : "v"(products))
#else
#define NN_IN_REGISTER(v) (void)0
#define NN_ACCUMULATE(sum, products) ((sum) = _mm256_add_epi32((sum), (products)))
#endif

namespace APE {

namespace {

// Sixteen 8-bit deltas, widened with their signs as they load (16 bytes: a cache-line split less
// often than the 32 bytes of 16-bit deltas, which the long stages' loads are bound by).
[[gnu::always_inline]] inline __m256i LoadDeltas(const std::int8_t* deltas) {
  return _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(deltas)));
}

// Coefficients adapted by the deltas times the direction (+1, -1 or 0: vpsignw, so the direction
// costs no branch; adding the negated delta wraps exactly as subtracting it).
[[gnu::always_inline]] inline __m256i Adapted(__m256i coefficients, __m256i deltas, __m256i direction) {
  return _mm256_add_epi16(coefficients, _mm256_sign_epi16(deltas, direction));
}

// Sixteen taps: the products' pairs summed into `sum`, the coefficients adapted in place.
// kFirst: `sum` is zero and not read, so the products become the sum without an add.
template <bool kFirst = false>
inline __m256i Step16(const std::int16_t* input, const std::int8_t* deltas, std::int16_t* coefficients,
                      __m256i direction, __m256i sum) {
  __m256i* const c = reinterpret_cast<__m256i*>(coefficients);  // only 16-byte aligned
  __m256i c0 = _mm256_loadu_si256(c);
  NN_IN_REGISTER(c0);
  const __m256i products = _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(input)), c0);
  if constexpr (kFirst) {
    sum = products;
  } else {
    NN_ACCUMULATE(sum, products);
  }
  _mm256_storeu_si256(c, Adapted(c0, LoadDeltas(deltas), direction));
  return sum;
}

// The eight 32-bit lanes' sum, wrapping.
inline std::int32_t Total(__m256i sum) {
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
  return _mm_cvtsi128_si32(s);
}

// The upper half of a 512-bit value.
inline __m256i High256(__m512i v) { return _mm512_extracti64x4_epi64(v, 1); }

// The sixteen lanes of a 512-bit sum folded into eight.
inline __m256i Fold(__m512i sum) { return _mm256_add_epi32(_mm512_castsi512_si256(sum), High256(sum)); }

// Thirty-two 8-bit deltas, widened with their signs as they load.
inline __m512i LoadDeltas32(const std::int8_t* deltas) {
  return _mm512_cvtepi8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(deltas)));
}

// The direction (+1, -1 or 0) as two masks, add and subtract: AVX-512 has no sign instruction,
// and masks cost no branch either.
struct Direction512 {
  explicit Direction512(std::int32_t direction)
      : add(direction > 0 ? ~__mmask32{0} : 0), sub(direction < 0 ? ~__mmask32{0} : 0) {}
  __mmask32 add;
  __mmask32 sub;
};

// Coefficients adapted by the deltas in the direction.
inline __m512i Adapted512(__m512i coefficients, __m512i deltas, Direction512 direction) {
  const __m512i added = _mm512_mask_add_epi16(coefficients, direction.add, coefficients, deltas);
  return _mm512_mask_sub_epi16(added, direction.sub, coefficients, deltas);
}

// Exactly kOrder taps, unrolled: no loop and no end pointers for the short stages.
template <std::uint32_t kOrder>
std::int32_t DotAdapt16Short256(const std::int16_t* input, const std::int8_t* deltas, std::int16_t* coefficients,
                                std::uint32_t /*order*/, std::int32_t direction) {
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
inline std::int32_t DotAdapt16Long256(const std::int16_t* input, const std::int8_t* deltas, std::int16_t* coefficients,
                                      std::uint32_t order, std::int32_t direction) {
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

std::int32_t DotAdapt16Avx512(const std::int16_t* input, const std::int8_t* deltas, std::int16_t* coefficients,
                              std::uint32_t order, std::int32_t direction) {
  return DotAdapt16Long256(input, deltas, coefficients, order, direction);
}

// 32-bit mode: sixteen lanes per step, the products' low halves widened into 64-bit sums; the
// direction as two masks.
std::int64_t DotAdapt32Avx512(const std::int32_t* input, const std::int32_t* deltas, std::int32_t* coefficients,
                              std::uint32_t order, std::int32_t direction) {
  const __mmask16 add = direction > 0 ? 0xFFFF : 0;
  const __mmask16 sub = direction < 0 ? 0xFFFF : 0;
  __m512i sum0 = _mm512_setzero_si512();
  __m512i sum1 = _mm512_setzero_si512();
  std::uint32_t i = 0;
  for (; i + 16 <= order; i += 16) {
    __m512i c0 = _mm512_loadu_si512(coefficients + i);
    NN_IN_REGISTER(c0);
    const __m512i product = _mm512_mullo_epi32(_mm512_loadu_si512(input + i), c0);
    sum0 = _mm512_add_epi64(sum0, _mm512_cvtepi32_epi64(_mm512_castsi512_si256(product)));
    sum1 = _mm512_add_epi64(sum1, _mm512_cvtepi32_epi64(High256(product)));
    const __m512i d0 = _mm512_loadu_si512(deltas + i);
    _mm512_storeu_si512(coefficients + i, _mm512_mask_sub_epi32(_mm512_mask_add_epi32(c0, add, c0, d0), sub, c0, d0));
  }
  const __m512i sum = _mm512_add_epi64(sum0, sum1);
  const __m256i s4 = _mm256_add_epi64(_mm512_castsi512_si256(sum), High256(sum));
  const __m128i s2 = _mm_add_epi64(_mm256_castsi256_si128(s4), _mm256_extracti128_si256(s4, 1));
  return _mm_cvtsi128_si64(_mm_add_epi64(s2, _mm_unpackhi_epi64(s2, s2)));
}

// The sums of two values' products.
struct PairSums {
  __m256i first;
  __m256i second;
};

// Sixteen taps of two values: the first value's as in Step16, then the second one's on the
// window one element on and on the coefficients just adapted; one load and one store of them.
[[gnu::always_inline]] inline PairSums Pair16(const std::int16_t* input, const std::int8_t* deltas,
                                              std::int16_t* coefficients, __m256i direction0, __m256i direction1,
                                              PairSums sums) {
  __m256i* const c = reinterpret_cast<__m256i*>(coefficients);
  __m256i c0 = _mm256_loadu_si256(c);
  NN_IN_REGISTER(c0);
  NN_ACCUMULATE(sums.first, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(input)), c0));
  const __m256i c1 = Adapted(c0, LoadDeltas(deltas), direction0);
  NN_ACCUMULATE(sums.second, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(input + 1)), c1));
  _mm256_storeu_si256(c, Adapted(c1, LoadDeltas(deltas + 1), direction1));
  return sums;
}

// Thirty-two taps of two values, as Pair16.
[[gnu::always_inline]] inline void Pair32(const std::int16_t* input, const std::int8_t* deltas,
                                          std::int16_t* coefficients, Direction512 direction0, Direction512 direction1,
                                          __m512i& first, __m512i& second) {
  __m512i c0 = _mm512_loadu_si512(coefficients);
  NN_IN_REGISTER(c0);
  first = _mm512_add_epi32(first, _mm512_madd_epi16(_mm512_loadu_si512(input), c0));
  const __m512i c1 = Adapted512(c0, LoadDeltas32(deltas), direction0);
  second = _mm512_add_epi32(second, _mm512_madd_epi16(_mm512_loadu_si512(input + 1), c1));
  _mm512_storeu_si512(coefficients, Adapted512(c1, LoadDeltas32(deltas + 1), direction1));
}

// Pair32 over taps 0 to `taps` - 1 (a multiple of 16), the last 16 by Pair16 when `taps` is an
// odd multiple of 16. direction0 and direction1 as numbers, dir0 and dir1 as Pair16's lanes.
[[gnu::always_inline]] inline PairSums Pair32Loop(const std::int16_t* input, const std::int8_t* deltas,
                                                  std::int16_t* coefficients, std::ptrdiff_t taps,
                                                  std::int32_t direction0, std::int32_t direction1, __m256i dir0,
                                                  __m256i dir1) {
  const Direction512 d512_0(direction0);
  const Direction512 d512_1(direction1);
  __m512i first = _mm512_setzero_si512();
  __m512i second = _mm512_setzero_si512();
  // One index counting up to zero from the end, as in DotAdapt16Long256.
  const std::int16_t* const in_end = input + taps;
  const std::int8_t* const d_end = deltas + taps;
  std::int16_t* const c_end = coefficients + taps;
  std::ptrdiff_t i = -taps;
  const std::ptrdiff_t rest = -(taps & 16);
  for (; i != rest; i += 32) Pair32(in_end + i, d_end + i, c_end + i, d512_0, d512_1, first, second);
  PairSums sums = {Fold(first), Fold(second)};
  if (i != 0) sums = Pair16(in_end + i, d_end + i, c_end + i, dir0, dir1, sums);
  return sums;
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
[[gnu::always_inline]] inline std::int32_t DotAdapt16Pair512(const std::int16_t* input, const std::int8_t* deltas,
                                                             std::int16_t* coefficients, std::uint32_t order,
                                                             std::int32_t direction0, std::int32_t direction1,
                                                             bool new_rule, Between between) {
  const __m256i dir0 = _mm256_set1_epi16(static_cast<std::int16_t>(direction0));  // +1, -1 or 0
  const __m256i dir1 = _mm256_set1_epi16(static_cast<std::int16_t>(direction1));
  const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(order) - 16;
  __m256i sum0 = _mm256_setzero_si256();
  __m256i sum1 = _mm256_setzero_si256();
  if (last != 0) {
    const PairSums sums = Pair32Loop(input, deltas, coefficients, last, direction0, direction1, dir0, dir1);
    sum0 = sums.first;
    sum1 = sums.second;
  }

  // The last 16 taps: the first value's, then its output, then the second value's.
  __m256i* const c = reinterpret_cast<__m256i*>(coefficients + last);
  __m256i c0 = _mm256_loadu_si256(c);
  NN_IN_REGISTER(c0);
  const __m256i w0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(input + last));
  const __m128i d0_bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(deltas + last));
  NN_ACCUMULATE(sum0, _mm256_madd_epi16(w0, c0));
  const __m256i c1 = Adapted(c0, _mm256_cvtepi8_epi16(d0_bytes), dir0);
  // The second value's dot product but for its newest tap, summed while the first value's
  // output is still being computed: the window one element on with a zero on top. The newest
  // tap then costs one scalar multiply-add after that output instead of a vector pass.
  const __m256i w1_older = _mm256_alignr_epi8(_mm256_permute2x128_si256(w0, w0, 0x81), w0, 2);
  NN_ACCUMULATE(sum1, _mm256_madd_epi16(w1_older, c1));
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

constexpr NNFilterKernels kAvx512Kernels = {
    "avx512",
    &DotAdapt16Avx512,
    &DotAdapt32Avx512,
    {&DotAdapt16Short256<16>, &DotAdapt16Short256<32>, &DotAdapt16Short256<48>, &DotAdapt16Short256<64>},
    true};

inline __m128i Load(const std::int64_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(std::int64_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline __m256i Load4(const std::int64_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void Store4(std::int64_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
// {high lane of a, low lane of b}
inline __m128i Upper64AndLower64(__m128i a, __m128i b) {
  return _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(a), _mm_castsi128_pd(b), 1));
}
// x, -x or 0 by the residual's sign (its masks).
inline __m256i SignedByAvx2(__m256i x, __m256i negative, __m256i zero) {
  return _mm256_andnot_si256(zero, _mm256_sub_epi64(_mm256_xor_si256(x, negative), negative));
}

struct Avx512Tier {
  static constexpr const char* kName = "avx512";
  static constexpr bool kPairs = true;
  // One store, so that the adaptation's 16-byte load of the pair takes it straight from it.
  static void StorePair(std::int64_t* p, std::int64_t first, std::int64_t second) {
    Store(p, _mm_set_epi64x(second, first));
  }
  // The four a-coefficients in one vector, b0 to b3 in another, b4 alone.
  static void Adapt3950(Adapt3950State& s, std::int64_t residual, const std::int64_t* ha, const std::int64_t* hb) {
    // The new pairs straight from the windows: one load each, forwarded from its store.
    const __m128i a = _mm_shuffle_epi32(Load(ha - 1), 0x4E);  // {a0, a1}
    const __m128i b = _mm_shuffle_epi32(Load(hb - 1), 0x4E);  // {b0, b1}
    const __m256i zero = _mm256_setzero_si256();
    const __m256i r = _mm256_set1_epi64x(residual);
    const __m256i negative = _mm256_cmpgt_epi64(zero, r);
    const __m256i r_zero = _mm256_cmpeq_epi64(r, zero);
    // The adapt signs of a0, a1, b0 and b1 at once: 0 for 0, +1 when bit 31 is set, -1 otherwise.
    const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
    const __m256i bit31 = _mm256_and_si256(v, _mm256_set1_epi64x(0x80000000));
    const __m256i sign = _mm256_sub_epi64(_mm256_srli_epi64(bit31, 30), _mm256_set1_epi64x(1));
    const __m256i signs = _mm256_andnot_si256(_mm256_cmpeq_epi64(v, zero), sign);
    const __m128i old_a = Load(s.older_a);
    const __m128i old_b01 = Load(s.older_b);
    const std::int64_t old_b2 = s.older_b[2];
    // {new a0, a1, older a}, {new b0, b1, older b0, b1}.
    const __m256i adapt_a = _mm256_inserti128_si256(signs, old_a, 1);
    const __m256i adapt_b = _mm256_permute2x128_si256(signs, _mm256_castsi128_si256(old_b01), 0x21);
    Store4(s.a, _mm256_sub_epi64(Load4(s.a), SignedByAvx2(adapt_a, negative, r_zero)));
    Store4(s.b, _mm256_sub_epi64(Load4(s.b), SignedByAvx2(adapt_b, negative, r_zero)));
    s.b[4] -= SignedBy(residual, old_b2);
    // Newest first: the entry behind's new value, then the older ones moved one place back.
    Store(s.older_a, Upper64AndLower64(_mm256_castsi256_si128(signs), old_a));
    Store(s.older_b, Upper64AndLower64(_mm256_extracti128_si256(signs, 1), old_b01));
    s.older_b[2] = _mm_cvtsi128_si64(_mm_unpackhi_epi64(old_b01, old_b01));
  }
  // The kernels inline, in order of how often they run: level 2000's stage, the long ones, then
  // the rest. One value at a time the 256-bit steps: measured, 512-bit ones lose at 32 to 256
  // taps (levels 3000 and 4000 ran 8 to 12 % slower with them).
  [[gnu::always_inline]] static std::int32_t DotAdapt16(NNStageForm form, NNDotAdapt16 kernel,
                                                        const std::int16_t* input, const std::int8_t* deltas,
                                                        std::int16_t* coefficients, std::uint32_t order,
                                                        std::int32_t direction) {
    if (form == NNStageForm::k16) return DotAdapt16Short256<16>(input, deltas, coefficients, 16, direction);
    if (form == NNStageForm::kLong) return DotAdapt16Long256(input, deltas, coefficients, order, direction);
    if (form == NNStageForm::k32) return DotAdapt16Short256<32>(input, deltas, coefficients, 32, direction);
    if (form == NNStageForm::k64) return DotAdapt16Short256<64>(input, deltas, coefficients, 64, direction);
    return kernel(input, deltas, coefficients, order, direction);
  }
  template <class Between>
  [[gnu::always_inline]] static std::int32_t DotAdapt16Pair(const std::int16_t* input, const std::int8_t* deltas,
                                                            std::int16_t* coefficients, std::uint32_t order,
                                                            std::int32_t direction0, std::int32_t direction1,
                                                            bool new_rule, Between between) {
    return DotAdapt16Pair512(input, deltas, coefficients, order, direction0, direction1, new_rule, between);
  }
};

}  // namespace

void DecoderDspInitAvx512(DecoderDsp& dsp) { tier_steps::Fill<Avx512Tier>(dsp, &kAvx512Kernels); }

}  // namespace APE

#else

namespace APE {
void DecoderDspInitAvx512(DecoderDsp&) {}
}  // namespace APE

#endif
