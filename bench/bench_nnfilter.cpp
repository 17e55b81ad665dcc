// NN filter stages and whole predictors, per sample, with every kernel set the processor runs.
// "x realtime" counters assume 44.1 kHz stereo (88,200 samples per second of audio).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "codec/AdaptiveNNFilter.h"
#include "codec/NNFilterKernels.h"
#include "codec/PredictorV3930.h"
#include "codec/PredictorV3950.h"

namespace {

constexpr double kStereoSamplesPerSecond = 88200.0;

// The generator has a fixed seed, so each run and each kernel set filters the same signal: a sine
// of amplitude 3000 plus noise from -200 to 200.
std::vector<std::int64_t> Residuals(std::size_t n) {
  std::mt19937 rng(1);
  std::vector<std::int64_t> r(n);
  for (std::size_t i = 0; i < n; ++i) {
    r[i] =
        static_cast<std::int64_t>(3000 * std::sin(0.01 * static_cast<double>(i))) + static_cast<int>(rng() % 401) - 200;
  }
  return r;
}

// An index at or past the available count falls back to set 0. A negative one does too, since the
// cast turns it into a large unsigned value.
const APE::NNFilterKernels& KernelSet(std::int64_t index) {
  const APE::NNFilterKernels* sets[8];
  const std::uint32_t count = APE::NNFilterKernelsAvailable(sets);
  return *sets[static_cast<std::uint32_t>(index) < count ? index : 0];
}

void BM_NNFilterStage(benchmark::State& state) {
  const auto order = static_cast<std::uint32_t>(state.range(0));
  const bool wide = state.range(1) != 0;
  const APE::NNFilterKernels& kernels = KernelSet(state.range(2));
  // Orders 16, 32 and 64 get shift 11, 256 gets 13 and 1280 gets 15.
  const std::uint32_t shift = order >= 1280 ? 15 : (order >= 256 ? 13 : 11);
  APE::CAdaptiveNNFilter filter(order, shift, 3990, wide, &kernels);
  const std::vector<std::int64_t> input = Residuals(4096);
  std::size_t i = 0;
  std::int64_t sink = 0;
  for (auto _ : state) {
    sink += filter.Apply(input[i]);
    // The mask must stay one less than the input length, and that length a power of two: after
    // 4095 the index returns to 0. The filter is not reset at the wrap.
    i = (i + 1) & 4095;
  }
  benchmark::DoNotOptimize(sink);
  state.SetLabel(kernels.name);
  state.SetItemsProcessed(state.iterations());
}
// The argument order must match the state.range indexes in BM_NNFilterStage: order, wide, kernel
// index. With two kernel sets this registers 5 * 2 * 2 = 20 runs.
void NNArgs(benchmark::internal::Benchmark* b) {
  const APE::NNFilterKernels* sets[8];
  const std::uint32_t count = APE::NNFilterKernelsAvailable(sets);
  for (std::int64_t order : {16, 32, 64, 256, 1280}) {
    for (std::int64_t wide : {0, 1}) {
      for (std::uint32_t k = 0; k < count; ++k) b->Args({order, wide, k});
    }
  }
}
BENCHMARK(BM_NNFilterStage)->Apply(NNArgs);

// One channel through a whole predictor; the counter is the real-time multiple of a stereo
// stream when both channels cost the same.
template <class Predictor>
void RunPredictor(benchmark::State& state, Predictor& predictor) {
  const std::vector<std::int64_t> input = Residuals(65536);
  std::size_t i = 0;
  std::int64_t sink = 0;
  for (auto _ : state) {
    // The second argument, 0 to 255, comes from the running sum, so each call depends on the
    // result of the one before and calls cannot be timed as independent work.
    sink += predictor.Reconstruct(input[i], sink & 0xFF);
    if (++i == input.size()) {
      i = 0;
      // The reset falls inside the timed loop, so its cost is spread over 65,536 samples.
      predictor.ResetState();
    }
  }
  benchmark::DoNotOptimize(sink);
  state.SetItemsProcessed(state.iterations());
  // One iteration is one sample, or 1/88,200 s of audio. The flag multiplies by the iterations and
  // divides by the elapsed time, so 8,820,000 calls per second show as 100.
  state.counters["x_realtime"] =
      benchmark::Counter(1.0 / kStereoSamplesPerSecond, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PredictorV3950(benchmark::State& state) {
  APE::CPredictorV3950 predictor(static_cast<std::int32_t>(state.range(0)), 3990, 16, &KernelSet(state.range(1)));
  state.SetLabel(KernelSet(state.range(1)).name);
  RunPredictor(state, predictor);
}
void PredictorArgs(benchmark::internal::Benchmark* b) {
  const APE::NNFilterKernels* sets[8];
  const std::uint32_t count = APE::NNFilterKernelsAvailable(sets);
  for (std::int64_t level : {1000, 2000, 3000, 4000, 5000}) {
    for (std::uint32_t k = 0; k < count; ++k) b->Args({level, k});
  }
}
BENCHMARK(BM_PredictorV3950)->Apply(PredictorArgs);

// No kernel set is passed here, so there is one run per level and no label.
void BM_PredictorV3930(benchmark::State& state) {
  APE::CPredictorV3930 predictor(static_cast<std::int32_t>(state.range(0)), 3930);
  RunPredictor(state, predictor);
}
BENCHMARK(BM_PredictorV3930)->Arg(1000)->Arg(4000);

}  // namespace
