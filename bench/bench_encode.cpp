// Fixture encoder speed per compression level on the 30-second benchmark signal (generated
// stereo music, 16 bits, 44.1 kHz). "x_realtime" is seconds of audio encoded per second.
#include <benchmark/benchmark.h>

#include "tools/apeenc/Fixtures.h"

namespace {

constexpr double kSeconds = 30.0;

const vxfix::Bytes& BenchmarkSignal() {
  static const vxfix::Bytes pcm = vxfix::GenerateMusic(kSeconds, 44100, 2, 16, 1);
  return pcm;
}

void BM_EncodeLevel(benchmark::State& state) {
  const vxfix::Bytes& pcm = BenchmarkSignal();
  vxfix::EncodeOptions options;
  options.level = int(state.range(0));
  std::size_t bytes = 0;
  for (auto _ : state) {
    const vxfix::Bytes ape = vxfix::EncodeApe(pcm, vxfix::PcmFormat{44100, 2, 16}, options);
    bytes = ape.size();
    benchmark::DoNotOptimize(ape.data());
  }
  state.counters["x_realtime"] = benchmark::Counter(kSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["ratio_pct"] = 100.0 * double(bytes) / double(pcm.size() + 44);
  state.SetBytesProcessed(std::int64_t(pcm.size()) * std::int64_t(state.iterations()));
}

BENCHMARK(BM_EncodeLevel)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(3000)
    ->Arg(4000)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
