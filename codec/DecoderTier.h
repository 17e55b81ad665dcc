// What a tier of the dispatch table (DecoderDsp.h) gives the generic per-value steps, and the
// portable tier. The steps (the NN stage's, the predictors', the block loops) are templates on
// the tier; each tier's file defines its tier type and instantiates them there, compiled for
// its instruction set, so that its forms are taken inline. A tier type has:
//
//   kName                     the table's tier name
//   kPairs                    whether DotAdapt16Pair exists (two values per pass of a stage)
//   StorePair(p, a, b)        p[0] = a, p[1] = b, as one store where that lets one load take the
//                             pair back
//   Adapt3950(state, r, ha, hb)  what Adapt3950Portable does
//   DotAdapt16(form, kernel, input, deltas, coefficients, order, direction)
//                             a 16-bit stage's kernel step: `kernel` when the form is kCall, the
//                             tier's own inline form otherwise
//   DotAdapt16Pair(...)       (with kPairs) see DecoderDsp_avx2.cpp
//
// Every instantiation carries the tier type in its name, so no two tiers' copies of a step can
// stand in for each other at link time.
#pragma once

#include <cstdint>

#include "codec/NNFilterKernels.h"
#include "codec/PredictorSupport.h"

namespace APE {

struct PortableTier {
  static constexpr const char* kName = "portable";
  static constexpr bool kPairs = false;
  static void StorePair(std::int64_t* p, std::int64_t first, std::int64_t second) {
    p[0] = first;
    p[1] = second;
  }
  static void Adapt3950(Adapt3950State& state, std::int64_t residual, const std::int64_t* ha, const std::int64_t* hb) {
    Adapt3950Portable(state, residual, ha, hb);
  }
  static std::int32_t DotAdapt16(NNStageForm /*form*/, NNDotAdapt16 kernel, const std::int16_t* input,
                                 const std::int8_t* deltas, std::int16_t* coefficients, std::uint32_t order,
                                 std::int32_t direction) {
    return kernel(input, deltas, coefficients, order, direction);
  }
};

}  // namespace APE
