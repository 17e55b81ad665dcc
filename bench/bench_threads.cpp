// vodaz verify with threads (-j N): one long level-2000 file and eight files, verified by the
// tool's own loop (FramePool) on 1 to 8 threads. The files are written to the temporary folder
// once, since the workers open them by name. Compare "x real time" between thread counts.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tools/apeenc/Fixtures.h"
#include "tools/vodaz/DecoderOpen.h"
#include "tools/vodaz/FramePool.h"

namespace {

constexpr double kSeconds = 60;

// The encoded file on disk for the program's run.
class BenchFile {
 public:
  BenchFile() {
    vxfix::PcmFormat format;
    const vxfix::Bytes pcm = vxfix::GenerateMusic(kSeconds, format.sample_rate, format.channels, format.bits, 5);
    vxfix::EncodeOptions options;
    options.level = 2000;
    const vxfix::Bytes file = vxfix::EncodeApe(pcm, format, options);
    path_ = (std::filesystem::temp_directory_path() /
             ("vodaz-bench-threads-" + std::to_string(std::random_device{}()) + ".ape"))
                .string();
    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    if (!out) path_.clear();
  }
  ~BenchFile() {
    if (!path_.empty()) std::remove(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const BenchFile& File() {
  static const BenchFile file;
  return file;
}

// One verify run: what VerifyStream does per input, with the pool when there are threads.
bool VerifyAll(const std::vector<std::string>& paths, int threads) {
  std::optional<vodaz_cli::FramePool> pool;
  if (threads > 1) pool.emplace(paths, threads, true, false);
  bool ok = true;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    vodaz_cli::OpenedApe opened;
    std::string error;
    if (!vodaz_cli::OpenFile(paths[i], &opened, &error) || !vodaz_cli::BuildDecoder(&opened, &error)) return false;
    vodaz_cli::Progress progress("", opened.decoder->QueryInfo(APE::kInfoTotalRangeBlocks, 0, 0), 44100);
    const vodaz_cli::DecodeOutcome outcome =
        vodaz_cli::DecodeInput(pool ? &*pool : nullptr, i, *opened.decoder, progress, [](const void*, std::size_t) {});
    const std::string checks = vodaz_cli::CheckInput(pool ? &*pool : nullptr, i, opened.io.get(), nullptr, nullptr);
    ok = ok && outcome.complete() && checks.empty();
  }
  return ok;
}

void BM_VerifyThreads(benchmark::State& state) {
  if (File().path().empty()) {
    state.SkipWithError("the temporary file cannot be written");
    return;
  }
  const int threads = static_cast<int>(state.range(0));
  const std::vector<std::string> paths(static_cast<std::size_t>(state.range(1)), File().path());
  for (auto _ : state) {
    if (!VerifyAll(paths, threads)) {
      state.SkipWithError("the file does not verify");
      return;
    }
  }
  state.counters["x real time"] =
      benchmark::Counter(kSeconds * static_cast<double>(paths.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_VerifyThreads)
    ->ArgNames({"threads", "files"})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({4, 1})
    ->Args({8, 1})
    ->Args({1, 8})
    ->Args({8, 8})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
