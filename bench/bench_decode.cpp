// Decoding speed per compression level (as a multiple of real time), seeking, and
// the decoder's peak memory for a short and a long file.
//
// The signal: a deterministic 30-second 44.1 kHz 16-bit stereo music-like signal from the
// fixture generator, encoded once per level by the fixture encoder and decoded from memory.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "codec/APEBlockSource.h"
#include "codec/APEStreamInfo.h"
#include "codec/Decompressor.h"
#include "codec/MemoryIO.h"
#include "tools/apeenc/Fixtures.h"

// ---- allocation accounting (the whole program's operator new goes through here) ----

namespace {
std::atomic<std::int64_t> g_live_bytes{0};
std::atomic<std::int64_t> g_peak_bytes{0};

void* CountedAlloc(std::size_t size) {
  // The size is kept in front of the block so that delete can subtract it.
  void* p = std::malloc(size + 16);
  if (!p) return nullptr;
  *static_cast<std::size_t*>(p) = size;
  const std::int64_t live = g_live_bytes.fetch_add(static_cast<std::int64_t>(size)) + static_cast<std::int64_t>(size);
  std::int64_t peak = g_peak_bytes.load();
  while (live > peak && !g_peak_bytes.compare_exchange_weak(peak, live)) {
  }
  return static_cast<char*>(p) + 16;
}

void CountedFree(void* p) {
  if (!p) return;
  void* block = static_cast<char*>(p) - 16;
  g_live_bytes.fetch_sub(static_cast<std::int64_t>(*static_cast<std::size_t*>(block)));
  std::free(block);
}
}  // namespace

void* operator new(std::size_t size) {
  if (void* p = CountedAlloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { CountedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { CountedFree(p); }

namespace {

constexpr double kSeconds = 30.0;
constexpr std::uint32_t kRate = 44100;

const vxfix::Bytes& EncodedMusic(int level, double seconds = kSeconds) {
  static std::map<std::pair<int, int>, vxfix::Bytes> cache;
  auto& file = cache[{level, static_cast<int>(seconds)}];
  if (file.empty()) {
    const vxfix::Bytes pcm = vxfix::GenerateMusic(seconds, kRate, 2, 16, 1);
    vxfix::PcmFormat format;
    vxfix::EncodeOptions options;
    options.level = level;
    file = vxfix::EncodeApe(pcm, format, options);
  }
  return file;
}

struct Decoder {
  std::unique_ptr<APE::CMemoryIO> io;
  APE::APEBlockSourcePtr source;
};

Decoder Open(const vxfix::Bytes& file) {
  Decoder d;
  d.io = std::make_unique<APE::CMemoryIO>(file);
  int error = 0;
  auto* info = new APE::CAPEStreamInfo(d.io.get(), nullptr, &error);
  if (error) {
    delete info;
    return d;
  }
  d.source.reset(APE::CreateDecompressor(info, -1, -1, &error));
  return d;
}

// Decodes everything; returns the blocks decoded (0 on any error).
std::int64_t DecodeAll(APE::IAPEBlockSource& source, std::vector<std::uint8_t>& buffer, std::int32_t chunk) {
  std::int64_t total = 0;
  for (;;) {
    std::int32_t got = 0;
    if (source.ReadBlocks(buffer.data(), chunk, &got) != 0) return 0;
    if (got <= 0) return total;
    total += got;
  }
}

// Opens and decodes `file` once per iteration; the x_realtime counter is seconds of audio per
// second of decoding. False (the state marked skipped) when the file does not decode.
bool DecodeWholeFile(benchmark::State& state, const vxfix::Bytes& file) {
  constexpr std::int32_t kChunk = 4410;  // 100 ms per call, as a player asks
  std::vector<std::uint8_t> buffer(kChunk * 4);
  std::int64_t blocks = 0;
  for (auto _ : state) {
    Decoder d = Open(file);
    if (!d.source) {
      state.SkipWithError("cannot open the encoded file");
      return false;
    }
    blocks = DecodeAll(*d.source, buffer, kChunk);
    if (blocks == 0) {
      state.SkipWithError("decoding failed");
      return false;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.counters["x_realtime"] = benchmark::Counter(
      static_cast<double>(blocks) / kRate * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  return true;
}

void BM_DecodeLevel(benchmark::State& state) {
  const vxfix::Bytes& file = EncodedMusic(static_cast<int>(state.range(0)));
  if (DecodeWholeFile(state, file)) {
    state.counters["compressed_kbps"] = static_cast<double>(file.size()) * 8.0 / kSeconds / 1000.0;
  }
}
BENCHMARK(BM_DecodeLevel)->Arg(1000)->Arg(2000)->Arg(3000)->Arg(4000)->Arg(5000)->Unit(benchmark::kMillisecond);

// The same on real music: the shared corpus's 9.5-second stereo recording three times over
// (28.5 s), encoded per level. Skipped when the corpus is absent (VODAZ_CORPUS overrides its
// place).
const vxfix::Bytes* EncodedCorpusMusic(int level) {
  static std::map<int, vxfix::Bytes> cache;
  auto& file = cache[level];
  if (file.empty()) {
    const char* env = std::getenv("VODAZ_CORPUS");
    const std::string path = std::string(env ? env : VODAZ_BENCH_CORPUS_DIR) + "/pcm/music-stereo-16bit-44k.wav";
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    const vxfix::Bytes wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const vxfix::WavFile parsed = vxfix::ParseWav(wav);
    vxfix::Bytes pcm;
    for (int i = 0; i < 3; ++i) pcm.insert(pcm.end(), parsed.pcm.begin(), parsed.pcm.end());
    vxfix::EncodeOptions options;
    options.level = level;
    file = vxfix::EncodeApe(pcm, parsed.format, options);
  }
  return &file;
}

void BM_DecodeCorpusMusic(benchmark::State& state) {
  const vxfix::Bytes* file = EncodedCorpusMusic(static_cast<int>(state.range(0)));
  if (file == nullptr) {
    state.SkipWithError("the corpus music is absent");
    return;
  }
  DecodeWholeFile(state, *file);
}
BENCHMARK(BM_DecodeCorpusMusic)->Arg(1000)->Arg(2000)->Arg(3000)->Arg(4000)->Arg(5000)->Unit(benchmark::kMillisecond);

// From a seek to its first delivered block, per level and place in a frame: the frame's first
// block (one frame's decode, the least a seek can cost), the block after it, the middle and the
// last block. Each costs one frame's decode: nothing of the next frame is decoded. The frame is
// frame 1 of a 60-second file, a whole frame with another one behind it at every level.
void BM_SeekToFirstBlock(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  const int place = static_cast<int>(state.range(1));
  const vxfix::Bytes& file = EncodedMusic(level, 60);
  Decoder d = Open(file);
  if (!d.source) {
    state.SkipWithError("cannot open the encoded file");
    return;
  }
  const auto blocks_per_frame = static_cast<std::int32_t>(d.source->QueryInfo(APE::kInfoBlocksPerFrame, 0, 0));
  const auto frames = d.source->QueryInfo(APE::kInfoTotalFrames, 0, 0);
  if (frames < 3) {
    state.SkipWithError("the file needs at least three frames");
    return;
  }
  const std::int32_t frame_start = blocks_per_frame;
  const std::int32_t offsets[] = {0, 1, blocks_per_frame / 2, blocks_per_frame - 1};
  const std::int32_t target = frame_start + offsets[place];
  std::uint8_t block[64];
  for (auto _ : state) {
    std::int32_t got = 0;
    if (d.source->SeekToBlock(target) != 0 || d.source->ReadBlocks(block, 1, &got) != 0 || got != 1) {
      state.SkipWithError("seek failed");
      return;
    }
    benchmark::DoNotOptimize(block);
  }
  state.counters["target_block"] = target;
  state.counters["frame_blocks"] = blocks_per_frame;
}
BENCHMARK(BM_SeekToFirstBlock)
    ->ArgsProduct({{1000, 2000, 3000, 4000, 5000}, {0, 1, 2, 3}})
    ->ArgNames({"level", "place"})
    ->Unit(benchmark::kMillisecond);

// Peak heap bytes of opening and decoding a file (the file's own bytes excluded): a 30-second
// and a 5-minute file must need the same.
void BM_PeakMemory(benchmark::State& state) {
  const double seconds = static_cast<double>(state.range(0));
  const int level = static_cast<int>(state.range(1));
  const vxfix::Bytes& file = EncodedMusic(level, seconds);
  std::vector<std::uint8_t> buffer(4410 * 4);
  std::int64_t peak = 0;
  for (auto _ : state) {
    auto io = std::make_unique<APE::CMemoryIO>(file);
    const std::int64_t base = g_live_bytes.load();
    g_peak_bytes.store(base);
    {
      int error = 0;
      auto* info = new APE::CAPEStreamInfo(io.get(), nullptr, &error);
      APE::APEBlockSourcePtr source(APE::CreateDecompressor(info, -1, -1, &error));
      if (!source || DecodeAll(*source, buffer, 4410) == 0) {
        state.SkipWithError("decoding failed");
        return;
      }
    }
    peak = g_peak_bytes.load() - base;
  }
  state.counters["peak_bytes"] = static_cast<double>(peak);
  state.counters["seconds"] = seconds;
}
BENCHMARK(BM_PeakMemory)
    ->Args({30, 2000})
    ->Args({300, 2000})
    ->Args({30, 5000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
