// The inner loops of the adaptive NN filter, one signature per width mode. The portable
// reference lives in NNFilterKernels.cpp; each tier of the decoder's dispatch table
// (DecoderDsp.h) may bring its own set, which must give identical results. A filter takes its
// set from the table once, at construction.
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
  const char* name;  // the tier's name: "portable", "sse2", ...
  NNDotAdapt16 dot_adapt16;
  NNDotAdapt32 dot_adapt32;
  // 16-bit kernels for exactly 16, 32, 48 and 64 taps (the order argument is ignored), without
  // the loop: a short stage costs little more than its setup. Null where the set has none.
  NNDotAdapt16 dot_adapt16_short[4];
  // Whether the steps of this set's tier take its 16-bit kernels inline, by the stage's form,
  // instead of calling them.
  bool inline_forms;
};

// How a stage's step reaches its kernel: 32-bit mode; a call (16-bit mode, a set without inline
// forms); or inline, the kernel for 16, 32 or 64 taps or the long one.
enum class NNStageForm : std::uint8_t { kWide, kCall, k16, k32, k64, kLong };
NNStageForm NNStageFormFor(const NNFilterKernels& set, bool wide, std::uint32_t order);

// A value's new entries in a 16-bit stage's windows: its saturated output and its delta.
struct NNNewestEntries {
  std::int16_t input;
  std::int8_t delta;
};

// The 16-bit kernel of `set` for one order: its short form when it has one, else dot_adapt16.
NNDotAdapt16 NNSelectDotAdapt16(const NNFilterKernels& set, std::uint32_t order);

// The portable reference; always available.
const NNFilterKernels& NNFilterKernelsScalar();

// The kernel sets of the tiers the processor runs (after the CPU masks), the portable reference
// first and the current tier's last, each once. Returns the count and fills sets (at most 8).
std::uint32_t NNFilterKernelsAvailable(const NNFilterKernels* (&sets)[8]);

// The current tier's set (the dispatch table's).
const NNFilterKernels& NNFilterKernelsBest();

}  // namespace APE
