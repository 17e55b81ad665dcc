// The stored-MD5 check (vodaz verify --quick) over a file in memory: bytes per second of the
// hash and the reads together, against which a disk's sequential speed is compared.
#include <benchmark/benchmark.h>

#include "codec/APEStreamInfo.h"
#include "codec/MD5.h"
#include "codec/MD5Check.h"
#include "codec/MemoryIO.h"
#include "tools/apeenc/Fixtures.h"

namespace {

void BM_MD5(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes(1 << 20, 0x5A);
  for (auto _ : state) {
    APE::CMD5 md5;
    md5.Update(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(md5.Final());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_MD5);

void BM_CheckStoredMD5(benchmark::State& state) {
  // White noise at the fastest level: about as many file bytes as PCM bytes.
  vxfix::PcmFormat format;
  vxfix::EncodeOptions options;
  options.level = 1000;
  APE::CMemoryIO io(vxfix::EncodeApe(vxfix::GenerateWhiteNoise(44100 * 10, format), format, options));
  int error = 0;
  APE::CAPEStreamInfo info(&io, nullptr, &error);
  for (auto _ : state) {
    const APE::MD5CheckResult result = APE::CheckStoredMD5(&io, info);
    if (result.status != APE::MD5Status::kMatch) state.SkipWithError(result.reason);
  }
  state.SetBytesProcessed(state.iterations() * io.GetSize());
}
BENCHMARK(BM_CheckStoredMD5)->Unit(benchmark::kMillisecond);

}  // namespace
