// vodaz verify: checks files without writing them: the stored MD5, the header against the file,
// and (unless --quick) every frame by decoding it.
#include <cstdio>
#include <string>
#include <vector>

#include "codec/APEFrameDecoder.h"
#include "codec/CodecErrors.h"
#include "codec/MD5Check.h"
#include "platform/platform.h"
#include "tools/vodaz/Command.h"
#include "tools/vodaz/DecoderOpen.h"

namespace {

struct Progress {
  const std::string* path;
  const char* what;
};

void ShowProgress(void* context, std::int64_t done, std::int64_t total) {
  const auto* p = static_cast<const Progress*>(context);
  if (total > 0)
    std::fprintf(stderr, "\r%s %s: %3d%%", p->what, vodaz_cli::Shown(*p->path, true).c_str(), int(done * 100 / total));
}

void Append(std::string* report, const std::string& text) {
  if (text.empty()) return;
  if (!report->empty()) *report += "; ";
  *report += text;
}

// What the header states that the file does not hold.
std::string HeaderProblems(const APE::CAPEStreamInfo& info) {
  std::string report;
  const std::int64_t frames = info.QueryInfo(APE::kInfoTotalFrames);
  if (info.HeaderTotalFrames() != frames)
    Append(&report, "the header claims " + std::to_string(info.HeaderTotalFrames()) +
                        " frames, the file holds at most " + std::to_string(frames));
  if (info.record().terminating_data_adjusted) Append(&report, "the file ends inside its WAV terminating data");
  return report;
}

// The MD5 part of the report; `checked` tells whether an MD5 was there to check.
std::string CheckMd5(vodaz_cli::OpenedApe& opened, const std::string& path, bool progress, bool* checked) {
  Progress context{&path, "checking MD5 of"};
  const APE::MD5CheckResult md5 =
      APE::CheckStoredMD5(opened.io.get(), *opened.info, progress ? ShowProgress : nullptr, &context);
  if (progress) std::fprintf(stderr, "\r\033[K");
  *checked = md5.status != APE::MD5Status::kNotStored;
  if (md5.status == APE::MD5Status::kMatch || md5.status == APE::MD5Status::kNotStored) return "";
  return std::string("MD5 check failed: ") + md5.reason;
}

// Decodes every frame; the report of what failed, empty when all passed.
std::string DecodeEveryFrame(vodaz_cli::OpenedApe& opened, const std::string& path, bool progress) {
  std::string error;
  if (!vodaz_cli::OpenDecoder(&opened, &error)) return error;
  APE::IAPEBlockSource& decoder = *opened.decoder;
  const std::int64_t align = decoder.QueryInfo(APE::kInfoBlockAlign, 0, 0);
  const std::int64_t total = decoder.QueryInfo(APE::kInfoTotalRangeBlocks, 0, 0);
  constexpr std::int32_t kChunk = 16384;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kChunk * align));
  std::int64_t done = 0;
  int other_error = 0;
  bool damaged = false;
  Progress context{&path, "verifying"};
  for (;;) {
    std::int32_t got = 0;
    const int result = decoder.ReadBlocks(buffer.data(), kChunk, &got);
    if (result == APE::kErrorInvalidChecksum)
      damaged = true;
    else if (result != APE::kErrorSuccess)
      other_error = result;
    if (got <= 0 || other_error) break;
    done += got;
    if (progress) ShowProgress(&context, done, total);
  }
  if (progress) std::fprintf(stderr, "\r\033[K");
  std::string report;
  if (const auto* frames = dynamic_cast<const APE::CAPEFrameDecoder*>(&decoder)) {
    if (frames->failed_frame_count() > 0) {
      report = std::to_string(frames->failed_frame_count()) + " frame(s) failed their check:";
      for (std::int64_t f : frames->failed_frames()) report += " " + std::to_string(f);
      if (frames->failed_frame_count() > static_cast<std::int64_t>(frames->failed_frames().size())) report += " ...";
    }
  } else if (damaged) {
    report = "frames failed their check";
  }
  if (other_error) Append(&report, "decoding stopped with error " + std::to_string(other_error));
  if (done != total) Append(&report, std::to_string(done) + " of " + std::to_string(total) + " blocks decoded");
  return report;
}

// One file: true when every check passed. A quick check of a file without an MD5 checks nothing
// and does not pass.
bool VerifyFile(const std::string& path, bool progress, bool quick) {
  vodaz_cli::OpenedApe opened;
  std::string error;
  if (!vodaz_cli::OpenStream(path, &opened, &error)) {
    std::printf("%s: FAILED (%s)\n", vodaz_cli::Shown(path).c_str(), error.c_str());
    return false;
  }
  std::string report = HeaderProblems(*opened.info);
  bool md5_checked = false;
  Append(&report, CheckMd5(opened, path, progress, &md5_checked));
  if (!quick) Append(&report, DecodeEveryFrame(opened, path, progress));
  if (!report.empty()) {
    std::printf("%s: FAILED (%s)\n", vodaz_cli::Shown(path).c_str(), report.c_str());
    return false;
  }
  if (quick && !md5_checked) {
    std::printf("%s: NOT CHECKED (the file stores no MD5; verify without --quick decodes it)\n",
                vodaz_cli::Shown(path).c_str());
    return false;
  }
  std::printf("%s: OK\n", vodaz_cli::Shown(path).c_str());
  return true;
}

const bool registered = vodaz_cli::RegisterCommand(
    "verify", "Check APE files without writing: stored MD5, header, and every frame", [](CLI::App* cmd) {
      auto paths = std::make_shared<std::vector<std::string>>();
      auto quick = std::make_shared<bool>(false);
      cmd->add_option("FILE", *paths, "The APE files")->required();
      cmd->add_flag("--quick", *quick, "Check the stored MD5 and the header only, without decoding");
      cmd->callback([paths, quick] {
        const bool progress = vxplat::IsTerminal(vxplat::StdStream::kErr);
        int failed = 0;
        for (const std::string& path : *paths)
          if (!VerifyFile(path, progress, *quick)) ++failed;
        std::fflush(stdout);
        if (failed)
          vodaz_cli::Fail(std::to_string(failed) + " of " + std::to_string(paths->size()) + " file(s) failed");
      });
    });

}  // namespace
