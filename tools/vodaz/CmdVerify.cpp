// vodaz verify: decodes files without writing them and checks every frame.
#include <cstdio>
#include <string>
#include <vector>

#include "codec/CodecErrors.h"
#include "tools/vodaz/Command.h"
#include "tools/vodaz/DecoderOpen.h"
#include "platform/platform.h"

namespace {

// One file: true when every frame passed.
bool VerifyFile(const std::string& path, bool progress) {
  vodaz_cli::OpenedApe opened;
  std::string error;
  if (!vodaz_cli::OpenDecoder(path, &opened, &error)) {
    std::printf("%s: FAILED (%s)\n", path.c_str(), error.c_str());
    return false;
  }
  APE::CAPEDecompressorBase& decoder = *opened.decoder;
  const std::int64_t align = decoder.QueryInfo(APE::kInfoBlockAlign, 0, 0);
  const std::int64_t total = decoder.QueryInfo(APE::kInfoTotalRangeBlocks, 0, 0);
  constexpr std::int32_t kChunk = 16384;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kChunk * align));
  std::int64_t done = 0;
  int other_error = 0;
  bool damaged = false;
  for (;;) {
    std::int32_t got = 0;
    const int result = decoder.ReadBlocks(buffer.data(), kChunk, &got);
    if (result == APE::kErrorInvalidChecksum) damaged = true;
    else if (result != APE::kErrorSuccess) other_error = result;
    if (got <= 0 || other_error) break;
    done += got;
    if (progress && total > 0) std::fprintf(stderr, "\rverifying %s: %3d%%", path.c_str(), int(done * 100 / total));
  }
  if (progress) std::fprintf(stderr, "\r\033[K");
  if (!damaged && !other_error && done == total) {
    std::printf("%s: OK\n", path.c_str());
    return true;
  }
  std::string report;
  if (decoder.failed_frame_count() > 0) {
    report = std::to_string(decoder.failed_frame_count()) + " frame(s) failed their check:";
    for (std::int64_t f : decoder.failed_frames()) report += " " + std::to_string(f);
    if (decoder.failed_frame_count() > static_cast<std::int64_t>(decoder.failed_frames().size())) report += " ...";
  } else if (damaged) {
    report = "frames failed their check";
  }
  if (other_error) report += (report.empty() ? "" : "; ") + std::string("decoding stopped with error ") +
                             std::to_string(other_error);
  if (done != total)
    report += (report.empty() ? "" : "; ") + std::to_string(done) + " of " + std::to_string(total) + " blocks decoded";
  std::printf("%s: FAILED (%s)\n", path.c_str(), report.c_str());
  return false;
}

const bool registered = vodaz_cli::RegisterCommand("verify", "Decode APE files without writing and check every frame", [](CLI::App* cmd) {
  auto paths = std::make_shared<std::vector<std::string>>();
  cmd->add_option("FILE", *paths, "The APE files")->required();
  cmd->callback([paths] {
    const bool progress = vxplat::IsTerminal(vxplat::StdStream::kErr);
    int failed = 0;
    for (const std::string& path : *paths)
      if (!VerifyFile(path, progress)) ++failed;
    std::fflush(stdout);
    if (failed) vodaz_cli::Fail(std::to_string(failed) + " of " + std::to_string(paths->size()) + " file(s) failed");
  });
});

}  // namespace
