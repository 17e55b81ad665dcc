// vodaz decode: an APE file back to its WAV file (the header, the PCM, the bytes that followed
// the audio in the original WAV file).
#include <cstdio>
#include <string>
#include <vector>

#include "codec/CodecErrors.h"
#include "codec/MD5Check.h"
#include "tools/vodaz/Command.h"
#include "tools/vodaz/DecoderOpen.h"
#include "platform/platform.h"

namespace {

class Output {
 public:
  explicit Output(const std::string& path) : path_(path) {
    if (path == "-") {
      vxplat::SetBinaryMode(vxplat::StdStream::kOut);
      return;
    }
    const std::u16string name = vodaz_cli::FromUtf8(path);
    file_ = vxplat::FileOpen(name.c_str(), vxplat::kAccessWrite, vxplat::kShareNone,
                             vxplat::FileDisposition::kCreateAlways);
    if (file_ == vxplat::kInvalidFile) vodaz_cli::Fail(path + ": cannot create the file");
  }
  ~Output() {
    if (file_ != vxplat::kInvalidFile) vxplat::FileClose(file_);
  }
  void Write(const void* data, std::size_t bytes) {
    if (bytes == 0) return;
    if (file_ == vxplat::kInvalidFile) {
      if (std::fwrite(data, 1, bytes, stdout) != bytes) vodaz_cli::Fail("writing to the standard output failed");
      return;
    }
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (bytes > 0) {
      std::uint32_t written = 0;
      const auto chunk = static_cast<std::uint32_t>(std::min<std::size_t>(bytes, 1u << 30));
      if (!vxplat::FileWrite(file_, p, chunk, &written) || written == 0) vodaz_cli::Fail(path_ + ": write failed");
      p += written;
      bytes -= written;
    }
  }
  void Finish() {
    if (file_ == vxplat::kInvalidFile) std::fflush(stdout);
  }

 private:
  std::string path_;
  vxplat::FileHandle file_ = vxplat::kInvalidFile;
};

void Run(const std::string& in, const std::string& out_path) {
  vodaz_cli::OpenedApe opened;
  std::string error;
  if (!vodaz_cli::OpenStream(in, &opened, &error)) vodaz_cli::Fail(in + ": " + error);
  if (opened.info->HeaderTotalFrames() != opened.info->record().total_frames)
    std::fprintf(stderr, "vodaz: %s: the header claims %u frames, the file holds at most %u; decoding those\n",
                 vodaz_cli::Shown(in, true).c_str(), opened.info->HeaderTotalFrames(), opened.info->record().total_frames);
  // The stored MD5 covers the header and the stored WAV header too, which the frames' CRCs do
  // not: a damaged total or sample rate would otherwise decode without a word.
  const APE::MD5CheckResult md5 = APE::CheckStoredMD5(opened.io.get(), *opened.info);
  if (!vodaz_cli::OpenDecoder(&opened, &error)) vodaz_cli::Fail(in + ": " + error);
  APE::IAPEBlockSource& decoder = *opened.decoder;
  const std::int64_t align = decoder.QueryInfo(APE::kInfoBlockAlign, 0, 0);
  const std::int64_t total = decoder.QueryInfo(APE::kInfoTotalRangeBlocks, 0, 0);

  Output out(out_path);
  const std::string header = vodaz_cli::WavHeaderFor(decoder);
  out.Write(header.data(), header.size());

  const bool progress = vxplat::IsTerminal(vxplat::StdStream::kErr);
  constexpr std::int32_t kChunk = 16384;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kChunk * align));
  std::int64_t done = 0;
  bool damaged = false;
  int last_percent = -1;
  for (;;) {
    std::int32_t got = 0;
    const int result = decoder.ReadBlocks(buffer.data(), kChunk, &got);
    if (result == APE::kErrorInvalidChecksum) {
      damaged = true;
    } else if (result != APE::kErrorSuccess) {
      vodaz_cli::Fail(in + ": decoding failed (error " + std::to_string(result) + ")");
    }
    if (got <= 0) break;
    out.Write(buffer.data(), static_cast<std::size_t>(got * align));
    done += got;
    const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
    if (progress && percent != last_percent) {
      std::fprintf(stderr, "\rdecoding %s: %3d%%", vodaz_cli::Shown(in, true).c_str(), percent);
      last_percent = percent;
    }
  }
  if (progress) std::fprintf(stderr, "\n");

  const std::int64_t terminating = decoder.QueryInfo(APE::kInfoWavTerminatingBytes, 0, 0);
  if (terminating > 0) {
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(terminating));
    if (decoder.QueryInfo(APE::kInfoWavTerminatingData, reinterpret_cast<std::intptr_t>(tail.data()), terminating) == 0)
      out.Write(tail.data(), tail.size());
  }
  out.Finish();
  if (done != total)
    vodaz_cli::Fail(in + ": only " + std::to_string(done) + " of " + std::to_string(total) + " blocks decoded", 2);
  if (damaged)
    vodaz_cli::Fail(in + ": some frames failed their check and were written as silence (run vodaz verify)", 2);
  if (md5.status == APE::MD5Status::kMismatch || md5.status == APE::MD5Status::kReadFailed)
    vodaz_cli::Fail(in + ": MD5 check failed: " + md5.reason + "; the output may be wrong (run vodaz verify)", 2);
}

const bool registered = vodaz_cli::RegisterCommand("decode", "Decode an APE file to a WAV file", [](CLI::App* cmd) {
  auto in = std::make_shared<std::string>();
  auto out = std::make_shared<std::string>();
  cmd->add_option("FILE", *in, "The APE file")->required();
  cmd->add_option("OUT", *out, "The WAV file to write, - for the standard output")->required();
  cmd->callback([in, out] { Run(*in, *out); });
});

}  // namespace
