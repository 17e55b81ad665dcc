// The range decoder per value, over a stream of music-like residuals coded in memory.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "codec/MemoryIO.h"
#include "codec/RangeBitReader.h"
#include "tests/entropy/RangeTestEncoder.h"

namespace {

// Range-codes a sine with noise into one stream in memory, then times decoding it one value per
// iteration. Encoder and reader both work at version 3990, and the stream holds exactly the
// kValues values the reader takes between rewinds.
std::vector<std::uint8_t> CodedResiduals(std::size_t n, std::uint32_t spread) {
  std::mt19937 rng(2);
  vxtest::RangeTestEncoder enc;
  enc.Start();
  vxtest::EncoderState state;
  for (std::size_t i = 0; i < n; ++i) {
    // With spread 256 the noise is 0 to 64, and the 32 subtracted below centres it, so values stay
    // within -288 to 288.
    const double x = std::sin(0.001 * static_cast<double>(i)) * spread + static_cast<double>(rng() % (spread / 4 + 1));
    enc.EncodeValue3990(state,
                        vxtest::ToUnsigned(static_cast<std::int32_t>(x) - static_cast<std::int32_t>(spread / 8)));
  }
  enc.Finish(64);
  return enc.StreamBytes();
}

void BM_RangeDecodeValue(benchmark::State& state) {
  constexpr std::size_t kValues = 1 << 20;
  APE::CMemoryIO io(CodedResiduals(kValues, static_cast<std::uint32_t>(state.range(0))));
  APE::CRangeBitReader reader;
  reader.SetUp(&io, 3990);
  std::int64_t sink = 0;
  std::size_t left = 0;
  APE::BitReaderState s;
  for (auto _ : state) {
    // Zero at the start, so the first pass also positions the reader. Rewinding needs a fresh
    // state too, since the encoder began with one.
    if (left == 0) {
      state.PauseTiming();
      reader.FillAndReset(0, 0);
      reader.StartRangeDecoding();
      s = APE::BitReaderState{};
      left = kValues;
      state.ResumeTiming();
    }
    sink += reader.DecodeValueRange(s);
    --left;
  }
  benchmark::DoNotOptimize(sink);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RangeDecodeValue)->Arg(256)->Arg(4096)->Arg(65536);

}  // namespace
