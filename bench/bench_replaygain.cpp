// vodaz replaygain's speed: scanning a file (decoding into the loudness meter, with sample or
// true peaks) against verifying it as vodaz verify -j 1 does (decoding, CRCs and the stored
// MD5), per compression level, and the meter alone on PCM. The target: one thread
// scans at 0.8x verify's speed or better; compare "x real time" of the pairs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "tools/apeenc/Fixtures.h"
#include "tools/vodaz/DecodeLoop.h"
#include "tools/vodaz/DecoderOpen.h"
#include "tools/vodaz/LoudnessMeter.h"
#include "tools/vodaz/LoudnessScan.h"

namespace {

constexpr double kSeconds = 30;

const vxfix::Bytes& Pcm() {
  static const vxfix::Bytes pcm = vxfix::GenerateMusic(kSeconds, 44100, 2, 16, 7);
  return pcm;
}

// One encoded file per level on disk for the program's run (the scan opens files by name).
class LevelFiles {
 public:
  ~LevelFiles() {
    for (const auto& [level, path] : paths_) std::remove(path.c_str());
  }
  const std::string& Path(int level) {
    auto found = paths_.find(level);
    if (found != paths_.end()) return found->second;
    vxfix::EncodeOptions options;
    options.level = level;
    const vxfix::Bytes file = vxfix::EncodeApe(Pcm(), vxfix::PcmFormat{}, options);
    std::string path =
        (std::filesystem::temp_directory_path() /
         ("vodaz-bench-gain-" + std::to_string(std::random_device{}()) + "-" + std::to_string(level) + ".ape"))
            .string();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    if (!out) path.clear();
    return paths_[level] = path;
  }

 private:
  std::map<int, std::string> paths_;
};

LevelFiles& Files() {
  static LevelFiles files;
  return files;
}

void SetRealTime(benchmark::State& state) {
  state.counters["x real time"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ReplayGainScan(benchmark::State& state) {
  const std::string& path = Files().Path(static_cast<int>(state.range(0)));
  const bool true_peak = state.range(1) != 0;
  for (auto _ : state) {
    const vodaz_cli::TrackScan scan = vodaz_cli::ScanPath(path, true_peak);
    if (!scan.complete()) {
      state.SkipWithError("the file does not scan");
      return;
    }
    benchmark::DoNotOptimize(scan.measure.blocks.data());
  }
  SetRealTime(state);
}
BENCHMARK(BM_ReplayGainScan)
    ->ArgNames({"level", "true_peak"})
    ->ArgsProduct({{1000, 2000, 3000, 4000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// What vodaz verify -j 1 does with one file.
void BM_VerifyForGain(benchmark::State& state) {
  const std::string& path = Files().Path(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    vodaz_cli::OpenedApe opened;
    std::string error;
    if (!vodaz_cli::OpenDecoder(path, &opened, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    vodaz_cli::Progress progress("", 0, 0);
    const vodaz_cli::DecodeOutcome outcome =
        vodaz_cli::DecodeAll(*opened.decoder, progress, [](const void*, std::size_t) {});
    const std::string checks = vodaz_cli::CheckFile(opened.io.get(), nullptr, nullptr);
    if (!outcome.complete() || !checks.empty()) {
      state.SkipWithError("the file does not verify");
      return;
    }
  }
  SetRealTime(state);
}
BENCHMARK(BM_VerifyForGain)
    ->ArgName("level")
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(3000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond);

// The meter alone on the PCM (no decoding).
void BM_LoudnessMeter(benchmark::State& state) {
  const vodaz_cli::PcmLayout layout{44100, 2, 16};
  const std::int64_t total = static_cast<std::int64_t>(Pcm().size()) / layout.block_align();
  const vodaz_cli::MeterPlan plan(layout, total);
  for (auto _ : state) {
    vodaz_cli::StreamMeter meter(plan, state.range(0) != 0);
    for (std::int64_t at = 0; at < total; at += 16384)
      meter.Feed(Pcm().data() + at * layout.block_align(), std::min<std::int64_t>(16384, total - at));
    const vodaz_cli::StreamMeasure measure = vodaz_cli::MergeChunks(layout, meter.Finish());
    benchmark::DoNotOptimize(measure.blocks.data());
  }
  SetRealTime(state);
}
BENCHMARK(BM_LoudnessMeter)->ArgName("true_peak")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
