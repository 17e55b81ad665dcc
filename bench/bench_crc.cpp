// The frame CRC per path: the byte-wise definition, the portable eight-byte steps and carry-less
// multiplication (skipped where the processor lacks it), over a frame's worth of PCM bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "codec/CRC32.h"
#include "platform/cpu.h"

namespace {

void RunCrc(benchmark::State& state, APE::CRC32Function update) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(state.range(0)));
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 5));
  for (auto _ : state) benchmark::DoNotOptimize(update(0xFFFFFFFFu, bytes.data(), bytes.size()));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_CRC32Bytewise(benchmark::State& state) { RunCrc(state, &APE::CRC32UpdateBytewise); }
void BM_CRC32Sliced(benchmark::State& state) { RunCrc(state, &APE::CRC32UpdateSliced); }
void BM_CRC32Clmul(benchmark::State& state) {
  if (APE::CRC32UpdateClmul() == nullptr || (vxplat::CpuFeatures() & vxplat::kCpuPclmul) == 0) {
    state.SkipWithError("no carry-less multiplication here");
    return;
  }
  RunCrc(state, APE::CRC32UpdateClmul());
}
// 4096 bytes: one decoding call's output; 294912: a 73,728-block stereo 16-bit frame.
BENCHMARK(BM_CRC32Bytewise)->Arg(4096)->Arg(294912);
BENCHMARK(BM_CRC32Sliced)->Arg(4096)->Arg(294912);
BENCHMARK(BM_CRC32Clmul)->Arg(4096)->Arg(294912);

}  // namespace
