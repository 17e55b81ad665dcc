// Playing through the plug-in against what `vodaz decode` does with the same file: the
// plug-in is loaded from the portable host folder as the player loads it (the installation
// found through the stand-in registry), and PCM is pulled with GetData. Both read the file
// from disk and ask for 16,384 blocks per call, so the difference is the plug-in's own cost;
// the player-sized requests (4,410 blocks, 100 ms) show what a real host sees.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "codec/Decompressor.h"
#include "codec/HandleFileIO.h"
#include "host/player/Player.h"
#include "host/player/PlayerFactory.h"
#include "platform/platform.h"
#include "platform/utf.h"
#include "tools/apeenc/Fixtures.h"

#ifndef VODAZ_PORTABLE_DIR
#define VODAZ_PORTABLE_DIR ""
#endif
#ifndef VODAZ_PORTABLE_PLUGIN
#define VODAZ_PORTABLE_PLUGIN ""
#endif

namespace {

constexpr double kPlaySeconds = 30.0;
constexpr std::int32_t kToolChunk = 16384;  // the blocks vodaz decode asks for per call

// The encoded files, on disk for the life of the program.
class PlayFiles {
 public:
  ~PlayFiles() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  const std::filesystem::path& Get(int level) {
    auto& path = files_[level];
    if (path.empty()) {
      if (dir_.empty()) {
        dir_ = std::filesystem::temp_directory_path() / ("vodaz-bench-play-" + std::to_string(vxplat::ProcessId()));
        std::filesystem::create_directories(dir_);
      }
      vxfix::EncodeOptions options;
      options.level = level;
      const vxfix::Bytes file =
          vxfix::EncodeApe(vxfix::GenerateMusic(kPlaySeconds, 44100, 2, 16, 1), vxfix::PcmFormat{}, options);
      path = dir_ / ("music-" + std::to_string(level) + ".ape");
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    return path;
  }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::map<int, std::filesystem::path> files_;
};

PlayFiles& Files() {
  static PlayFiles files;
  return files;
}

// The plug-in, loaded once: the stand-in registry names the portable folder as the installation.
vxhost::CPluginLibrary* Plugin(std::string* error) {
  static std::string load_error;
  static std::unique_ptr<vxhost::CPluginLibrary> plugin = [] {
    Files().Get(1000);
    const std::filesystem::path registry = Files().dir() / "registry.txt";
    std::ofstream(registry) << "[Software\\Zandrel\\Brimvale\\Installations]\n@=Main\n"
                               "[Software\\Zandrel\\Brimvale\\Installations\\Main]\nPath="
                            << VODAZ_PORTABLE_DIR << "/\n";
    vxplat::SetEnvironment(u"VODAZ_REGISTRY", registry.u16string().c_str());
    auto library = std::make_unique<vxhost::CPluginLibrary>();
    const std::u16string path = vxplat::Utf8ToWide(std::string(VODAZ_PORTABLE_DIR) + "/" + VODAZ_PORTABLE_PLUGIN);
    if (!library->Load(path, &load_error)) return std::unique_ptr<vxhost::CPluginLibrary>();
    return library;
  }();
  *error = load_error;
  return plugin.get();
}

void SetRate(benchmark::State& state, std::int64_t blocks) {
  state.counters["x_realtime"] = benchmark::Counter(
      static_cast<double>(blocks) / 44100.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_VodazDecodeFile(benchmark::State& state) {
  const std::u16string path = Files().Get(static_cast<int>(state.range(0))).u16string();
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kToolChunk) * 4);
  std::int64_t blocks = 0;
  for (auto _ : state) {
    APE::CHandleFileIO io;
    if (io.Open(path.c_str(), true) != 0) {
      state.SkipWithError("cannot open the file");
      return;
    }
    APE::OpenedDecoder opened = APE::OpenDecoder(&io);
    if (!opened.decoder) {
      state.SkipWithError(opened.reason);
      return;
    }
    blocks = 0;
    for (;;) {
      std::int32_t got = 0;
      opened.decoder->ReadBlocks(buffer.data(), kToolChunk, &got);
      if (got <= 0) break;
      blocks += got;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  SetRate(state, blocks);
}
BENCHMARK(BM_VodazDecodeFile)->Arg(1000)->Arg(2000)->Arg(3000)->Arg(4000)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_PlayThroughPlugin(benchmark::State& state) {
  const std::u16string path = Files().Get(static_cast<int>(state.range(0))).u16string();
  const auto chunk = static_cast<std::int32_t>(state.range(1)) * 4;
  std::string error;
  vxhost::CPluginLibrary* plugin = Plugin(&error);
  if (!plugin) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(chunk));
  std::int64_t bytes = 0;
  for (auto _ : state) {
    vxhost::CPlayerReaderFactory factory;
    std::unique_ptr<IVXAudioInput, VXReleaser> source(plugin->GetInputSource(&factory));
    if (!source || source->Open(path.c_str()) != 0) {
      state.SkipWithError("the plug-in does not play the file");
      return;
    }
    bytes = 0;
    for (std::int64_t got; (got = source->GetData(buffer.data(), chunk)) > 0;) bytes += got;
    benchmark::DoNotOptimize(buffer.data());
  }
  SetRate(state, bytes / 4);
}
BENCHMARK(BM_PlayThroughPlugin)
    ->ArgsProduct({{1000, 2000, 3000, 4000, 5000}, {kToolChunk, 4410}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
