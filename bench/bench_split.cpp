// Splitting a whole-disc image into its tracks (vodaz decode --split -j N): a 12-minute
// level-2000 image of 16 tracks, each track decoded by its own decoder over its block range,
// with the tool's pool on 1 to 8 threads; the PCM is dropped, so the figure is the decoding's.
// Compare "x real time" between thread counts.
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

constexpr double kSeconds = 12 * 60;
constexpr int kTracks = 16;

// Owns the encoded image on disk. Building it generates and encodes the whole signal, so one
// shared instance serves each thread count, and the destructor deletes the file.
class ImageFile {
 public:
  ImageFile() {
    vxfix::PcmFormat format;
    const vxfix::Bytes pcm = vxfix::GenerateMusic(kSeconds, format.sample_rate, format.channels, format.bits, 7);
    vxfix::EncodeOptions options;
    options.level = 2000;
    const vxfix::Bytes file = vxfix::EncodeApe(pcm, format, options);
    // The random number keeps concurrent runs from writing to the same file.
    path_ = (std::filesystem::temp_directory_path() /
             ("vodaz-bench-split-" + std::to_string(std::random_device{}()) + ".ape"))
                .string();
    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    // An empty path marks a failed write; BM_SplitThreads checks for it before decoding, and the
    // destructor then has nothing to remove.
    if (!out) path_.clear();
    blocks_ = static_cast<std::int64_t>(kSeconds) * format.sample_rate;
  }
  ~ImageFile() {
    if (!path_.empty()) std::remove(path_.c_str());
  }
  const std::string& path() const { return path_; }
  // Track k's range: tracks of unequal lengths, starting on CD frames (588 blocks).
  std::pair<std::int32_t, std::int32_t> Track(int k) const {
    // The i % 3 term shifts boundaries by 0, 1 or 2 seconds at 44100 Hz. There blocks_ is
    // 31752000, or 54000 CD frames, so track 1 runs from 2028600 to 4057200 (46 s) and track 2 on
    // to 5953500 (43 s).
    const auto start = [this](int i) -> std::int64_t {
      // The last track ends with the image: the formula below would give 16 a shift of one second
      // past the end.
      if (i >= kTracks) return blocks_;
      const std::int64_t frames = blocks_ / 588;
      return frames * i / kTracks * 588 + (i % 3) * 588 * 75;
    };
    return {static_cast<std::int32_t>(start(k)), static_cast<std::int32_t>(start(k + 1))};
  }

 private:
  std::string path_;
  std::int64_t blocks_ = 0;
};

const ImageFile& Image() {
  // Built on the first call, which BM_SplitThreads makes ahead of its timing loop, so encoding is
  // not measured.
  static const ImageFile image;
  return image;
}

bool SplitAll(int threads) {
  const ImageFile& image = Image();
  // The pool takes one path per input, so the same image is listed once per track, with paths and
  // ranges sharing the index k.
  std::vector<std::string> paths(kTracks, image.path());
  std::vector<vodaz_cli::PoolRange> ranges;
  for (int k = 0; k < kTracks; ++k) ranges.push_back({image.Track(k).first, image.Track(k).second, false});
  std::optional<vodaz_cli::FramePool> pool;
  // With one thread the pool stays empty and DecodeInput gets a null pointer.
  if (threads > 1) pool.emplace(paths, threads, true, true, ranges);
  bool ok = true;
  for (int k = 0; k < kTracks; ++k) {
    vodaz_cli::OpenedApe opened;
    std::string error;
    if (!vodaz_cli::OpenFile(image.path(), &opened, &error)) return false;
    // The range has to be set between opening the file and building the decoder.
    opened.start_block = ranges[static_cast<std::size_t>(k)].start_block;
    opened.finish_block = ranges[static_cast<std::size_t>(k)].finish_block;
    if (!vodaz_cli::BuildDecoder(&opened, &error)) return false;
    vodaz_cli::Progress progress("", opened.decoder->QueryInfo(APE::kInfoTotalRangeBlocks, 0, 0), 44100);
    const vodaz_cli::DecodeOutcome outcome =
        vodaz_cli::DecodeInput(pool ? &*pool : nullptr, static_cast<std::size_t>(k), *opened.decoder, progress,
                               [](const void*, std::size_t) {});
    // An incomplete track makes the result false, but the remaining tracks are still decoded.
    ok = ok && outcome.complete();
  }
  return ok;
}

void BM_SplitThreads(benchmark::State& state) {
  if (Image().path().empty()) {
    state.SkipWithError("the temporary file cannot be written");
    return;
  }
  for (auto _ : state) {
    if (!SplitAll(static_cast<int>(state.range(0)))) {
      state.SkipWithError("a track does not decode");
      return;
    }
  }
  // The counter is multiplied by the iterations and divided by the elapsed time: 9 s per iteration
  // would show as 80.
  state.counters["x real time"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
// UseRealTime bases the rate on wall-clock time; the main thread's CPU time would miss the
// workers' share.
BENCHMARK(BM_SplitThreads)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
