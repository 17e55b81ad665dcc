// The portable reference of the NN filter kernels, and how a stage reaches its kernel.
#include "codec/NNFilterKernels.h"

#include <cstdint>

#include "codec/DecoderDsp.h"

namespace APE {

namespace {

// Plain loops over a length the compiler can see is a multiple of 16 (orders are), so that
// it may turn them into vector code without a remainder loop; the results are the same. Kept
// out of line: inlined into the dispatcher they would lose the no-alias promise.
#if defined(_MSC_VER)
#define NN_LOOP __declspec(noinline)
#else
#define NN_LOOP __attribute__((noinline))
#endif

// The direction is a template argument, so no element pays for a branch on it. Each coefficient
// enters the sum before it is adapted: inputs 2, 3 with coefficients 10, 20 and deltas 1, -1 add
// 80 to the sum, and direction 1 leaves 11, 19. The three arrays must not overlap.
template <int kDirection>
NN_LOOP std::uint32_t DotAdapt16Loop(const std::int16_t* __restrict input, const std::int8_t* __restrict deltas,
                                     std::int16_t* __restrict coefficients, std::uint32_t order) {
  // Rounds down to a multiple of 16: an order of 40 would process 32 entries and leave the rest
  // untouched.
  order &= ~15u;
  std::uint32_t sum = 0;  // 32-bit wrap-around
  for (std::uint32_t i = 0; i < order; ++i) {
    sum += static_cast<std::uint32_t>(std::int32_t{input[i]} * std::int32_t{coefficients[i]});
    if constexpr (kDirection > 0) {
      // The signed 8-bit delta is sign-extended before it becomes unsigned, so -1 adds 65535 and
      // 100 becomes 99 modulo 65536. Coefficients wrap, they do not saturate: 32767 plus 1 gives
      // -32768.
      coefficients[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(coefficients[i]) +
                                                  static_cast<std::uint16_t>(deltas[i]));
    } else if constexpr (kDirection < 0) {
      coefficients[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(coefficients[i]) -
                                                  static_cast<std::uint16_t>(deltas[i]));
    }
  }
  return sum;
}

template <int kDirection>
NN_LOOP std::int64_t DotAdapt32Loop(const std::int32_t* __restrict input, const std::int32_t* __restrict deltas,
                                    std::int32_t* __restrict coefficients, std::uint32_t order) {
  order &= ~15u;
  std::int64_t sum = 0;
  for (std::uint32_t i = 0; i < order; ++i) {
    // Each product reduced to its low 32 bits, as a signed value.
    const std::uint32_t product = static_cast<std::uint32_t>(input[i]) * static_cast<std::uint32_t>(coefficients[i]);
    // A product of 65536 and 32768 is 2^31 and so counts as -2147483648; only the sum is 64 bits
    // wide.
    sum += static_cast<std::int32_t>(product);
    if constexpr (kDirection > 0) {
      coefficients[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(coefficients[i]) +
                                                  static_cast<std::uint32_t>(deltas[i]));
    } else if constexpr (kDirection < 0) {
      coefficients[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(coefficients[i]) -
                                                  static_cast<std::uint32_t>(deltas[i]));
    }
  }
  return sum;
}

// Only the sign of direction matters, so 5 adapts exactly as 1 does; zero computes the sum and
// leaves the coefficients alone.
std::int32_t DotAdapt16Scalar(const std::int16_t* input, const std::int8_t* deltas, std::int16_t* coefficients,
                              std::uint32_t order, std::int32_t direction) {
  std::uint32_t sum;
  if (direction > 0) {
    sum = DotAdapt16Loop<1>(input, deltas, coefficients, order);
  } else if (direction < 0) {
    sum = DotAdapt16Loop<-1>(input, deltas, coefficients, order);
  } else {
    sum = DotAdapt16Loop<0>(input, deltas, coefficients, order);
  }
  return static_cast<std::int32_t>(sum);
}

std::int64_t DotAdapt32Scalar(const std::int32_t* input, const std::int32_t* deltas, std::int32_t* coefficients,
                              std::uint32_t order, std::int32_t direction) {
  if (direction > 0) return DotAdapt32Loop<1>(input, deltas, coefficients, order);
  if (direction < 0) return DotAdapt32Loop<-1>(input, deltas, coefficients, order);
  return DotAdapt32Loop<0>(input, deltas, coefficients, order);
}

// With no short kernels and no inline forms, 16-bit stages get kCall and every order selects the
// general kernel.
constexpr NNFilterKernels kScalarKernels = {"portable", &DotAdapt16Scalar, &DotAdapt32Scalar, {}, false};

}  // namespace

const NNFilterKernels& NNFilterKernelsScalar() { return kScalarKernels; }

// Wide stages are settled first, whatever the set offers. The order matters only for sets with
// inline forms, where 256, for example, gives kLong.
NNStageForm NNStageFormFor(const NNFilterKernels& set, bool wide, std::uint32_t order) {
  if (wide) return NNStageForm::kWide;
  if (!set.inline_forms) return NNStageForm::kCall;
  switch (order) {
    case 16:
      return NNStageForm::k16;
    case 32:
      return NNStageForm::k32;
    case 64:
      return NNStageForm::k64;
    default:
      return NNStageForm::kLong;
  }
}

// Orders 16, 32, 48 and 64 map to slots 0 to 3. Zero must be excluded because the unsigned index
// would wrap, and an empty slot falls back to the general kernel.
NNDotAdapt16 NNSelectDotAdapt16(const NNFilterKernels& set, std::uint32_t order) {
  if (order != 0 && order <= 64 && order % 16 == 0 && set.dot_adapt16_short[order / 16 - 1] != nullptr) {
    return set.dot_adapt16_short[order / 16 - 1];
  }
  return set.dot_adapt16;
}

std::uint32_t NNFilterKernelsAvailable(const NNFilterKernels* (&sets)[8]) {
  const DecoderDsp* tiers[kDecoderTierCount];
  const std::uint32_t count = DecoderDspTiers(tiers);
  std::uint32_t n = 0;
  for (std::uint32_t i = 0; i < count && n < 8; ++i) {
    // Compares with the last set kept only, so neighbouring tiers that share a set yield one
    // entry. Entries of sets from the returned count onward are not written.
    if (n == 0 || sets[n - 1] != tiers[i]->nn) sets[n++] = tiers[i]->nn;
  }
  return n;
}

const NNFilterKernels& NNFilterKernelsBest() { return *CurrentDecoderDsp().nn; }

}  // namespace APE
