// The decoder's CPU-specific functions in one table: the NN kernels and stage steps, the
// predictors' steps and adaptation, the block loops and the frame CRC. A table is filled once
// per set of processor features, tier by tier as dav1d fills its DSP tables: the portable
// functions first, then each tier the processor offers (after VODAZ_CPU_MASK and SetCpuMask)
// overwrites what it does better, in the order SSE2, SSE4.1, AVX2, AVX-512; each tier needs all
// before it. This is the only place a tier is chosen: a stream takes its table when its decoder
// is set up and keeps it. Each tier's code sits in DecoderDsp_<tier>.cpp, compiled for it; the
// generic steps it instantiates (DecoderTier.h) name no instruction set.
#pragma once

#include <cstdint>

#include "codec/CRC32.h"
#include "codec/NNFilterKernels.h"
#include "codec/PredictorSupport.h"

namespace APE {

class CAdaptiveNNFilter;
class CBlockLoop;
class CPredictorV3930;
class CPredictorV3950;
struct BlockOutput;

// One value through a stage; two values (x[0] then x[1], replaced by their outputs).
using NNStageStep = std::int64_t (*)(CAdaptiveNNFilter& stage, std::int64_t x);
using NNStagePairStep = void (*)(CAdaptiveNNFilter& stage, std::int64_t* x);
// The 3950 predictor's adaptation after a value: ha and hb point at the current entries of the
// stage outputs' and the partner's history (ha[-1], hb[-1] the ones behind them).
using Adapt3950Step = void (*)(Adapt3950State& state, std::int64_t residual, const std::int64_t* ha,
                               const std::int64_t* hb);
// A predictor's whole step; the 3950 one without its stages; its stages for two values.
using Predictor3950Step = std::int64_t (*)(CPredictorV3950& predictor, std::int64_t residual, std::int64_t partner);
using Stages3950PairStep = void (*)(CPredictorV3950& predictor, std::int64_t* values);
using Predictor3930Step = std::int64_t (*)(CPredictorV3930& predictor, std::int64_t residual);
// A run of blocks of the current frame through the loop's predictors into the output.
using BlockRun = void (*)(CBlockLoop& loop, const BlockOutput& output, std::int64_t blocks);

struct DecoderDsp {
  const char* tier;  // "portable", "sse2", "sse41", "avx2", "avx512"
  const NNFilterKernels* nn;
  NNStageStep nn_stage;
  NNStagePairStep nn_stage_pair;
  Adapt3950Step adapt3950;
  Predictor3950Step step3950;
  Predictor3950Step step3950_stageless;
  Stages3950PairStep stages3950_pair;
  Predictor3930Step step3930;
  BlockRun run3950;  // streams of version 3950 and later
  BlockRun run3930;  // 3930 to 3949
  CRC32Function crc32;
};

inline constexpr std::uint32_t kDecoderTierCount = 5;

// The table of the current features (vxplat::CpuFeatures()).
const DecoderDsp& CurrentDecoderDsp();
// The table of a set of features (vxplat::CpuFeature bits; those the processor lacks do not
// count).
const DecoderDsp& DecoderDspFor(std::uint32_t features);
// The table of each tier the current features allow, portable first, a tier without functions of
// its own left out; returns the count.
std::uint32_t DecoderDspTiers(const DecoderDsp* (&tiers)[kDecoderTierCount]);

// Each tier's part of the filling; a tier's function leaves the table as it is where this build
// has no code for it.
void DecoderDspInitPortable(DecoderDsp& dsp);
void DecoderDspInitSse2(DecoderDsp& dsp, std::uint32_t features);
void DecoderDspInitSse41(DecoderDsp& dsp);
void DecoderDspInitAvx2(DecoderDsp& dsp);
void DecoderDspInitAvx512(DecoderDsp& dsp);

}  // namespace APE
