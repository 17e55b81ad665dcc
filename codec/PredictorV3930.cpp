/*
 * Builds the NN stages a compression level calls for and puts all running state back to its start
 * values; the per-sample arithmetic is Step's, in the header.
 */
#include "codec/PredictorV3930.h"

#include <algorithm>
#include <iterator>

#include "codec/CodecErrors.h"

namespace APE {

CPredictorV3930::CPredictorV3930(std::int32_t compression_level, std::int64_t version, const NNFilterKernels* kernels) {
  NNStage stages[3];
  std::uint32_t count = 0;
  // Level 5000 is refused here: its three stages would not fit the two slots.
  if (!NNStagesForLevel(compression_level, false, stages, &count)) RaiseCodecError(kErrorDecode);
  if (count >= 1)
    first_ = std::make_unique<CAdaptiveNNFilter>(stages[0].order, stages[0].shift, version, false, kernels);
  // Level 4000 fills both slots, order 256 then 32; level 1000 leaves both null and Step skips
  // them.
  if (count >= 2)
    second_ = std::make_unique<CAdaptiveNNFilter>(stages[1].order, stages[1].shift, version, false, kernels);
  ResetState();
}

std::int64_t CPredictorV3930::Reconstruct(std::int64_t residual, std::int64_t /*partner*/) {
  return Step<PortableTier>(residual);
}

void CPredictorV3930::ResetState() {
  if (first_) first_->Reset();
  if (second_) second_->Reset();
  window_.Reset();
  std::copy(std::begin(kPredictorStartCoefficients), std::end(kPredictorStartCoefficients), c_);
  last_output_ = 0;
}

}  // namespace APE
