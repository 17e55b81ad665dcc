// The inner loops of the adaptive NN filter, one signature per width mode. The scalar reference
// lives in NNFilterKernels.cpp; instruction-set variants sit beside it (NNFilterKernels_<isa>.cpp) and must
// give identical results. A filter picks its kernel set once, at construction.
#pragma once

#include <cstdint>

namespace APE {

// Each kernel computes the dot product of the input window and the coefficients with the
// coefficients as they were on entry, then adapts them: direction +1 adds the deltas, -1
// subtracts them, 0 leaves them (no other values). `order` is a positive multiple of 16;
// `coefficients` is 16-byte aligned; `input` and `deltas` may be unaligned.
//
// 16-bit mode: products exact in 32 bits, summed with 32-bit wrap-around; coefficient
// updates wrap at 16 bits. The deltas are 8-bit (a delta never exceeds 32 in size), so that the
// kernels load half the bytes for them.
using NNDotAdapt16 = std::int32_t (*)(const std::int16_t* input, const std::int8_t* deltas, std::int16_t* coefficients,
                                      std::uint32_t order, std::int32_t direction);
// 32-bit mode: each product reduced to its low 32 bits (signed), summed in 64 bits; coefficient
// updates wrap at 32 bits.
using NNDotAdapt32 = std::int64_t (*)(const std::int32_t* input, const std::int32_t* deltas, std::int32_t* coefficients,
                                      std::uint32_t order, std::int32_t direction);

struct NNFilterKernels {
  const char* name;  // "scalar", "sse2", ...
  NNDotAdapt16 dot_adapt16;
  NNDotAdapt32 dot_adapt32;
  // 16-bit kernels for exactly 16, 32, 48 and 64 taps (the order argument is ignored), without
  // the loop: a short stage costs little more than its setup. Null where the set has none.
  NNDotAdapt16 dot_adapt16_short[4];
};

// The 16-bit kernel of `set` for one order: its short form when it has one, else dot_adapt16.
NNDotAdapt16 NNSelectDotAdapt16(const NNFilterKernels& set, std::uint32_t order);

// The portable reference; always available.
const NNFilterKernels& NNFilterKernelsScalar();
// The instruction-set variants this build has (null when not built for this processor
// family); whether the processor can run them is decided by NNFilterKernelsAvailable.
const NNFilterKernels* NNFilterKernelsSse2();
const NNFilterKernels* NNFilterKernelsAvx2();

// Every kernel set this build has that the processor can run (after VODAZ_CPU_MASK), the
// scalar reference first and the fastest last. Returns the count and points *sets at a
// static array.
std::uint32_t NNFilterKernelsAvailable(const NNFilterKernels* const** sets);

// The fastest set the processor allows, chosen once per process (VODAZ_CPU_MASK=0 forces the
// scalar reference).
const NNFilterKernels& NNFilterKernelsBest();

}  // namespace APE
