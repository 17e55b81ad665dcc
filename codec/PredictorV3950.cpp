/*
 * Builds the NN stages of a level, restores the start state and runs the portable Step behind the
 * virtual Reconstruct; a null stage pointer means the level has no such stage.
 */
#include "codec/PredictorV3950.h"

#include <algorithm>
#include <iterator>

#include "codec/CodecErrors.h"

namespace APE {

CPredictorV3950::CPredictorV3950(std::int32_t compression_level, std::int64_t version, std::int32_t bits_per_sample,
                                 const NNFilterKernels* kernels)
    : version_(version) {
  NNStage stages[3];
  std::uint32_t count = 0;
  if (!NNStagesForLevel(compression_level, true, stages, &count)) RaiseCodecError(kErrorDecode);
  // Level 5000's stages always follow the 3990 rules.
  const std::int64_t stage_version = compression_level == 5000 ? 3990 : version;
  const bool wide = bits_per_sample == 32;
  // Slots fill in table order without gaps, and Step relies on it: it tests second_ only when
  // first_ is set, and third_ only when second_ is. Level 4000 leaves just third_ null.
  std::unique_ptr<CAdaptiveNNFilter>* const slots[3] = {&first_, &second_, &third_};
  for (std::uint32_t i = 0; i < count; ++i) {
    *slots[i] = std::make_unique<CAdaptiveNNFilter>(stages[i].order, stages[i].shift, stage_version, wide, kernels);
  }
  ResetState();
}

void CPredictorV3950::ResetState() {
  if (first_) first_->Reset();
  if (second_) second_->Reset();
  if (third_) third_->Reset();
  windows_.Reset();
  // Zeroes the b coefficients and older adapt values along with a, so it has to come before the
  // copy into adapt_.a.
  adapt_ = {};
  std::copy(std::begin(kPredictorStartCoefficients), std::end(kPredictorStartCoefficients), adapt_.a);
  last_a_ = 0;
  last_b_ = 0;
  last_output_ = 0;
}

std::int64_t CPredictorV3950::Reconstruct(std::int64_t residual, std::int64_t partner) {
  return Step<PortableTier>(residual, partner);
}

// Null for an index above 2, and for a stage the level does not have.
const CAdaptiveNNFilter* CPredictorV3950::stage(std::uint32_t index) const {
  switch (index) {
    case 0:
      return first_.get();
    case 1:
      return second_.get();
    case 2:
      return third_.get();
    default:
      return nullptr;
  }
}

}  // namespace APE
