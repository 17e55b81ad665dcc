// The scalar reference of the NN filter kernels, and the choice of a kernel set.
#include <cstdint>

#include "codec/NNFilterKernels.h"

namespace APE {

namespace {

// Groups of 16 with a fixed inner trip count: orders are multiples of 16, and compilers turn
// the fixed inner loops into vector code without needing a remainder loop.
constexpr std::uint32_t kGroup = 16;

// Returns the dot product of input and coefficients and, in the same pass, moves each coefficient
// by its delta in the direction given. The three arrays must not overlap, as __restrict promises.
// Whole groups are processed, so order must be a multiple of 16: an order of 20 would touch 32
// entries.
template <int kDirection>
std::uint32_t DotAdapt16Loop(const std::int16_t* __restrict input, const std::int16_t* __restrict deltas,
                             std::int16_t* __restrict coefficients, std::uint32_t order) {
  std::uint32_t sum = 0;  // 32-bit wrap-around
  for (std::uint32_t g = 0; g < order; g += kGroup) {
    for (std::uint32_t i = g; i < g + kGroup; ++i) {
      // The product uses the coefficient before its update, so this line must stay ahead of the
      // adaptation. Input 3, coefficient 5 and delta 2 in direction 1 add 15 to the sum and leave
      // 7.
      sum += static_cast<std::uint32_t>(std::int32_t{input[i]} * std::int32_t{coefficients[i]});
      if constexpr (kDirection > 0) {
        // Wraps rather than saturates: 32767 plus 1 becomes -32768.
        coefficients[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(coefficients[i]) +
                                                    static_cast<std::uint16_t>(deltas[i]));
      } else if constexpr (kDirection < 0) {
        coefficients[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(coefficients[i]) -
                                                    static_cast<std::uint16_t>(deltas[i]));
      }
    }
  }
  return sum;
}

// Same scheme as the 16-bit loop, but the sum is 64 bits wide and only the single products wrap.
template <int kDirection>
std::int64_t DotAdapt32Loop(const std::int32_t* __restrict input, const std::int32_t* __restrict deltas,
                            std::int32_t* __restrict coefficients, std::uint32_t order) {
  std::int64_t sum = 0;
  for (std::uint32_t g = 0; g < order; g += kGroup) {
    for (std::uint32_t i = g; i < g + kGroup; ++i) {
      // Each product reduced to its low 32 bits, as a signed value.
      const std::uint32_t product = static_cast<std::uint32_t>(input[i]) * static_cast<std::uint32_t>(coefficients[i]);
      // The signed cast matters: 65536 times 32768 has the low half 0x80000000 and adds
      // -2147483648, while 65536 times 65536 adds 0.
      sum += static_cast<std::int32_t>(product);
      if constexpr (kDirection > 0) {
        coefficients[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(coefficients[i]) +
                                                    static_cast<std::uint32_t>(deltas[i]));
      } else if constexpr (kDirection < 0) {
        coefficients[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(coefficients[i]) -
                                                    static_cast<std::uint32_t>(deltas[i]));
      }
    }
  }
  return sum;
}

// Only the sign of direction counts, not its size. Choosing the template instance here keeps the
// test out of the loop; zero computes the sum and leaves the coefficients unchanged.
std::int32_t DotAdapt16Scalar(const std::int16_t* input, const std::int16_t* deltas,
                              std::int16_t* coefficients, std::uint32_t order, std::int32_t direction) {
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

std::int64_t DotAdapt32Scalar(const std::int32_t* input, const std::int32_t* deltas,
                              std::int32_t* coefficients, std::uint32_t order, std::int32_t direction) {
  if (direction > 0) return DotAdapt32Loop<1>(input, deltas, coefficients, order);
  if (direction < 0) return DotAdapt32Loop<-1>(input, deltas, coefficients, order);
  return DotAdapt32Loop<0>(input, deltas, coefficients, order);
}

constexpr NNFilterKernels kScalarKernels = {"scalar", &DotAdapt16Scalar, &DotAdapt32Scalar};

// NNFilterKernelsBest takes the last entry, so the list must never be empty and the preferred set
// belongs at the end.
const NNFilterKernels* const kAllKernels[] = {&kScalarKernels};

}  // namespace

const NNFilterKernels& NNFilterKernelsScalar() { return kScalarKernels; }

// The array has static storage, so the pointer handed out stays valid for the whole run.
std::uint32_t NNFilterKernelsAvailable(const NNFilterKernels* const** sets) {
  *sets = kAllKernels;
  return static_cast<std::uint32_t>(sizeof(kAllKernels) / sizeof(kAllKernels[0]));
}

const NNFilterKernels& NNFilterKernelsBest() {
  const NNFilterKernels* const* sets = nullptr;
  const std::uint32_t count = NNFilterKernelsAvailable(&sets);
  return *sets[count - 1];
}

}  // namespace APE
