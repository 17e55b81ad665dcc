// The steps of the dispatch table that every tier's file instantiates on its tier type
// (DecoderTier.h) and puts into the table; included only by those files.
#pragma once

#include <cstdint>

#include "codec/AdaptiveNNFilter.h"
#include "codec/BlockLoop.h"
#include "codec/DecoderDsp.h"
#include "codec/PredictorV3930.h"
#include "codec/PredictorV3950.h"

namespace APE::tier_steps {

template <class Tier>
std::int64_t Stage(CAdaptiveNNFilter& stage, std::int64_t x) {
  return stage.Step<Tier>(x);
}
template <class Tier>
void StagePair(CAdaptiveNNFilter& stage, std::int64_t* x) {
  stage.StepPair<Tier>(x);
}
template <class Tier>
void Adapt3950(Adapt3950State& state, std::int64_t residual, const std::int64_t* ha, const std::int64_t* hb) {
  Tier::Adapt3950(state, residual, ha, hb);
}
template <class Tier>
std::int64_t Step3950(CPredictorV3950& predictor, std::int64_t residual, std::int64_t partner) {
  return predictor.Step<Tier>(residual, partner);
}
template <class Tier>
std::int64_t Step3950Stageless(CPredictorV3950& predictor, std::int64_t residual, std::int64_t partner) {
  return predictor.StepWithoutStages<Tier>(residual, partner);
}
template <class Tier>
void Stages3950Pair(CPredictorV3950& predictor, std::int64_t* values) {
  predictor.StagesPair<Tier>(values);
}
template <class Tier>
std::int64_t Step3930(CPredictorV3930& predictor, std::int64_t residual) {
  return predictor.Step<Tier>(residual);
}

// Every step of the table from Tier, and its NN kernel set (the kernels the stages made from
// this table call, and whose inline forms the tier's steps take).
template <class Tier>
void Fill(DecoderDsp& dsp, const NNFilterKernels* kernels) {
  dsp.tier = Tier::kName;
  dsp.nn = kernels;
  dsp.nn_stage = &Stage<Tier>;
  dsp.nn_stage_pair = &StagePair<Tier>;
  dsp.adapt3950 = &Adapt3950<Tier>;
  dsp.step3950 = &Step3950<Tier>;
  dsp.step3950_stageless = &Step3950Stageless<Tier>;
  dsp.stages3950_pair = &Stages3950Pair<Tier>;
  dsp.step3930 = &Step3930<Tier>;
  dsp.run3950 = &RunBlocks<Tier, CPredictorV3950>;
  dsp.run3930 = &RunBlocks<Tier, CPredictorV3930>;
}

}  // namespace APE::tier_steps
