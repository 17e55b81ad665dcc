// The scalar reference of the NN filter kernels, and the choice of a kernel set.
#include "codec/NNFilterKernels.h"

#include <cstdint>

#include "platform/cpu.h"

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

// Sums input times coefficient and adapts each coefficient just after its old value has been used.
// The deltas are 8-bit here, while coefficients stay 16-bit.
template <int kDirection>
NN_LOOP std::uint32_t DotAdapt16Loop(const std::int16_t* __restrict input, const std::int8_t* __restrict deltas,
                                     std::int16_t* __restrict coefficients, std::uint32_t order) {
  // Rounds down to a multiple of 16, which gives the compiler its guarantee; an order of 40 would
  // process 32 entries and ignore the last 8.
  order &= ~15u;
  std::uint32_t sum = 0;  // 32-bit wrap-around
  for (std::uint32_t i = 0; i < order; ++i) {
    sum += static_cast<std::uint32_t>(std::int32_t{input[i]} * std::int32_t{coefficients[i]});
    if constexpr (kDirection > 0) {
      // Converting a negative delta to uint16_t extends its sign modulo 65536: -1 becomes 65535,
      // and 10 + 65535 cut to 16 bits is 9.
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
    // Sign-extends the reduced product before the 64-bit addition; adding the unsigned value would
    // turn a product of -1 into 4294967295.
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

// Maps the sign of direction to a loop instance, so the loop itself has no branch on it; zero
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

// The empty braces leave the short-order table with null entries, so NNSelectDotAdapt16 falls back
// to the general function for this set.
constexpr NNFilterKernels kScalarKernels = {"scalar", &DotAdapt16Scalar, &DotAdapt32Scalar, {}};

struct KernelList {
  const NNFilterKernels* sets[4];
  std::uint32_t count;
};

// Built on the first call and kept for the rest of the run; the language makes that initialisation
// happen once even with several threads. Sets are appended from scalar to AVX2, an order
// NNFilterKernelsBest relies on.
const KernelList& Kernels() {
  static const KernelList list = [] {
    KernelList l{{&kScalarKernels}, 1};
    const std::uint32_t features = vxplat::CpuFeatures();
    // Both tests are needed: the processor must report the feature, and the getter must return a
    // set, since null would otherwise enter the list.
    if ((features & vxplat::kCpuSse2) && NNFilterKernelsSse2() != nullptr) l.sets[l.count++] = NNFilterKernelsSse2();
    if ((features & vxplat::kCpuAvx2) && NNFilterKernelsAvx2() != nullptr) l.sets[l.count++] = NNFilterKernelsAvx2();
    return l;
  }();
  return list;
}

}  // namespace

const NNFilterKernels& NNFilterKernelsScalar() { return kScalarKernels; }

NNDotAdapt16 NNSelectDotAdapt16(const NNFilterKernels& set, std::uint32_t order) {
  // Orders 16, 32, 48 and 64 map to entries 0 to 3; 80 uses the general function. Zero is excluded
  // first because 0 / 16 - 1 wraps to a huge unsigned index.
  if (order != 0 && order <= 64 && order % 16 == 0 && set.dot_adapt16_short[order / 16 - 1] != nullptr) {
    return set.dot_adapt16_short[order / 16 - 1];
  }
  return set.dot_adapt16;
}

// Hands out a pointer into the static list, so it stays valid; only the first count entries are
// set, the others being null.
std::uint32_t NNFilterKernelsAvailable(const NNFilterKernels* const** sets) {
  *sets = Kernels().sets;
  return Kernels().count;
}

// The scalar set is present from the start, so count is at least 1 and the index cannot wrap.
const NNFilterKernels& NNFilterKernelsBest() {
  const KernelList& list = Kernels();
  return *list.sets[list.count - 1];
}

}  // namespace APE
