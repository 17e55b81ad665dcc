// What the tag save's barriers cost: one save of a changed tag (about 40 KB with a cover) at the
// end of a small file and of a 300 MB file, with the barriers (the save as it runs on a file:
// locked, each step written through to the disk) and without (the same save through an I/O
// source that is not a file, which has neither). The files live in the temporary folder
// (VODAZ_BENCH_DIR overrides it); their bytes are on the disk before the first save, so that a
// barrier pays for the save's own writes only. Wall-clock time: the barriers wait for the disk.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/APETagStore.h"
#include "codec/HandleFileIO.h"

namespace {

// Forwards every call to a file; not being a file itself, the store neither locks nor flushes.
class CPassIO final : public APE::CIO {
 public:
  explicit CPassIO(APE::CIO* file) : file_(file) {}
  ~CPassIO() = default;
  VX_IMPLEMENT_DESTROY(CPassIO)
  int Open(const char16_t* name, bool read_only) override { return file_->Open(name, read_only); }
  int Close() override { return file_->Close(); }
  int Read(void* buffer, std::uint32_t bytes, std::uint32_t* got) override { return file_->Read(buffer, bytes, got); }
  int Write(const void* buffer, std::uint32_t bytes, std::uint32_t* written) override {
    return file_->Write(buffer, bytes, written);
  }
  int Seek() override {
    file_->pending_seek_position = pending_seek_position;
    file_->seek_origin = seek_origin;
    return file_->Seek();
  }
  int Create(const char16_t* name) override { return file_->Create(name); }
  int Delete() override { return file_->Delete(); }
  int SetEOF() override { return file_->SetEOF(); }
  std::int64_t GetPosition() override { return file_->GetPosition(); }
  std::int64_t GetSize() override { return file_->GetSize(); }
  int GetName(char16_t* buffer) override { return file_->GetName(buffer); }

 private:
  APE::CIO* file_;
};

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// A file of `bytes` bytes of stand-in audio, made once per size and written through.
std::u16string AudioFile(std::int64_t bytes) {
  const char* dir = std::getenv("VODAZ_BENCH_DIR");
  const std::filesystem::path folder = dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
  const std::string path = (folder / ("vodaz-bench-tag-save-" + std::to_string(bytes) + ".ape")).string();
  const std::u16string name = Wide(path);
  APE::CHandleFileIO probe;
  if (probe.Open(name.c_str(), true) == 0 && probe.GetSize() >= bytes) return name;
  APE::CHandleFileIO file;
  if (file.Create(name.c_str()) != 0) return {};
  std::vector<unsigned char> chunk(1 << 20);
  std::uint32_t x = 12345;
  for (auto& b : chunk) b = static_cast<unsigned char>((x = x * 1103515245u + 12345u) >> 24);
  for (std::int64_t done = 0; done < bytes;) {
    const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(bytes - done, std::int64_t(chunk.size())));
    std::uint32_t written = 0;
    if (file.Write(chunk.data(), n, &written) != 0) return {};
    done += n;
  }
  file.Flush();
  return name;
}

void BM_TagSave(benchmark::State& state) {
  const std::int64_t audio = state.range(0);
  const bool barriers = state.range(1) != 0;
  const std::u16string name = AudioFile(audio);
  if (name.empty()) {
    state.SkipWithError("cannot write the benchmark's file");
    return;
  }
  const std::vector<unsigned char> cover(20000, 0x89);
  int round = 0;
  for (auto _ : state) {
    APE::CHandleFileIO file;
    if (file.Open(name.c_str(), false) != 0) {
      state.SkipWithError("cannot open the benchmark's file");
      return;
    }
    CPassIO pass(&file);
    APE::CAPETagStore store(barriers ? static_cast<APE::CIO*>(&file) : &pass, true, audio);
    store.SetItemBinary(u"Cover Art (front)", cover.data(), std::int32_t(cover.size()), APE::kTagItemBinary);
    for (int i = 0; i < 40; ++i)
      store.SetItemText(Wide("Item" + std::to_string(i)).c_str(), Wide("value " + std::to_string(round + i)).c_str());
    ++round;
    if (store.Save() != 0) {
      state.SkipWithError("the save failed");
      return;
    }
  }
  state.counters["file_MB"] = double(audio) / 1e6;
}

BENCHMARK(BM_TagSave)
    ->ArgNames({"audio_bytes", "barriers"})
    ->Args({64 << 10, 0})
    ->Args({64 << 10, 1})
    ->Args({300'000'000, 0})
    ->Args({300'000'000, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
