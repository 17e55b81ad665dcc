// vodaz verify: checks files without writing them: the header against the file, the stored MD5,
// and (unless --quick) every frame by decoding it.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codec/CodecErrors.h"
#include "platform/platform.h"
#include "tools/vodaz/Command.h"
#include "tools/vodaz/DecodeLoop.h"
#include "tools/vodaz/DecoderOpen.h"
#include "tools/vodaz/FramePool.h"
#include "tools/vodaz/Jobs.h"
#include "tools/vodaz/Json.h"

namespace {

struct VerifyOptions {
  std::vector<std::string> paths;
  bool json = false;
  bool quick = false;
  int jobs = vodaz_cli::DefaultJobs();
};

// A default result is a failure: ok starts false and turns true only where a path through
// VerifyStream finds no problem, so each early return reports the file as failed.
struct VerifyResult {
  bool ok = false;
  std::string problem;
  // May hold fewer entries than failed_frame_count; the report then ends its list with " ...".
  std::vector<std::int64_t> failed_frames;
  std::int64_t failed_frame_count = 0;
  vodaz_cli::DecodeOutcome outcome;
  std::int64_t audio_ms = 0;
  std::int64_t bytes = 0;    // --quick: the bytes of the file that were read
  bool md5_checked = false;  // the file stores an MD5 and it was checked
  bool not_checked = false;  // --quick on a file without an MD5: nothing was checked
};

// Joins findings with "; " and skips empty ones: "a" then "b" gives "a; b", with no separator at
// either end.
void Append(std::string* report, const std::string& text) {
  if (text.empty()) return;
  if (!report->empty()) *report += "; ";
  *report += text;
}

// Input `index` of the command; `pool` (null with one thread) works ahead.
VerifyResult VerifyStream(const std::string& path, bool quick, vodaz_cli::FramePool* pool, std::size_t index) {
  VerifyResult result;
  vodaz_cli::OpenedApe opened;
  if (!vodaz_cli::OpenFile(path, &opened, &result.problem)) return result;
  bool analysed = false;
  std::string checks;
  // With workers the checks run beside the decoding and are taken once it is done.
  const auto take_checks = [&] {
    // Captures by reference, so one call fills checks, md5_checked and analysed together. It runs
    // once on every path past a successful open.
    checks = vodaz_cli::CheckInput(pool, index, opened.io.get(), &result.md5_checked, &analysed);
  };
  // Without a pool the checks finish before the decoder is built on the same opened file. With a
  // pool they are collected after decoding, except under --quick, where no decoding follows and
  // the result is needed now.
  if (!pool || quick) take_checks();
  if (quick) {
    result.bytes = opened.io->GetSize();
    // A quick check of a file without an MD5 checks nothing: it does not pass.
    result.problem = !analysed ? "not a Monkey's Audio file, or its header is invalid"
                     : checks.empty() && !result.md5_checked
                         ? "the file stores no MD5; verify without --quick decodes it"
                         : checks;
    // Separates "nothing to compare" from a real failure. ok is false in both cases because
    // problem holds text, but VerifyFile prints NOT CHECKED instead of FAILED.
    result.not_checked = analysed && checks.empty() && !result.md5_checked;
    result.ok = result.problem.empty();
    return result;
  }
  // A decoder that cannot be built ends the file here. Pending checks are still collected, and
  // their text goes in front of the build error, since it may explain it.
  if (!vodaz_cli::BuildDecoder(&opened, &result.problem)) {
    if (pool) take_checks();
    if (!checks.empty()) result.problem = checks + "; " + result.problem;
    return result;
  }
  APE::CAPEDecompressorBase& decoder = *opened.decoder;
  const std::int64_t rate = decoder.QueryInfo(APE::kInfoSampleRate, 0, 0);
  vodaz_cli::Progress progress("verifying " + vodaz_cli::Shown(path, true),
                               decoder.QueryInfo(APE::kInfoTotalRangeBlocks, 0, 0), rate);
  // The sink discards the decoded samples: decoding is itself the test, and only the outcome is
  // kept.
  result.outcome = vodaz_cli::DecodeInput(pool, index, decoder, progress, [](const void*, std::size_t) {});
  if (pool) take_checks();
  const vodaz_cli::DecodeOutcome& outcome = result.outcome;
  // Multiplies before dividing to keep the milliseconds: 66150 blocks at 44100 Hz give 1500. A
  // rate of zero yields 0 instead of a division by zero.
  result.audio_ms = rate > 0 ? outcome.done_blocks * 1000 / rate : 0;
  // An alias, so everything added to report below lands in result.problem.
  std::string& report = result.problem;
  report = checks;
  // Complete decoding is not enough to pass: a complaint from the header or MD5 checks still
  // leaves ok false.
  if (outcome.complete()) {
    result.ok = report.empty();
    return result;
  }
  result.failed_frame_count = decoder.failed_frame_count();
  result.failed_frames = decoder.failed_frames();
  // With three failures in frames 4, 9 and 12 the text reads "3 frames failed their check: 4 9
  // 12".
  if (result.failed_frame_count > 0) {
    std::string frames = vodaz_cli::Count(result.failed_frame_count, "frame") +
                         (result.failed_frame_count == 1 ? " failed its check:" : " failed their check:");
    for (std::int64_t f : result.failed_frames) frames += " " + std::to_string(f);
    if (result.failed_frame_count > static_cast<std::int64_t>(result.failed_frames.size())) frames += " ...";
    Append(&report, frames);
  } else if (outcome.damaged) {
    // The outcome says damaged but the decoder counted no failed frame, so there are no numbers to
    // list.
    Append(&report, "frames failed their check");
  }
  if (outcome.error)
    report +=
        (report.empty() ? "" : "; ") + std::string("decoding stopped: ") + vodaz_cli::CodecErrorText(outcome.error);
  // A shortfall is reported besides any error above, for example "5000 of 9000 blocks decoded".
  if (outcome.done_blocks != outcome.total_blocks)
    report += (report.empty() ? "" : "; ") + std::to_string(outcome.done_blocks) + " of " +
              vodaz_cli::Count(outcome.total_blocks, "block") + " decoded";
  return result;
}

// One file: true when every frame passed.
bool VerifyFile(const std::string& path, bool json, bool quick, vodaz_cli::FramePool* pool, std::size_t index,
                std::int64_t* audio_ms, std::int64_t* bytes) {
  const VerifyResult result = VerifyStream(path, quick, pool, index);
  *audio_ms = result.audio_ms;
  *bytes = result.bytes;
  // JSON output comes first and ignores the verbosity. An unchecked file appears there with ok
  // false and its reason in error. In the text form, quiet mode drops only the OK lines; failures
  // and unchecked files are still printed.
  if (json) {
    vodaz_cli::JsonWriter out;
    out.Field("file", path).Flag("ok", result.ok).Flag("md5_checked", result.md5_checked);
    out.Field("blocks", result.outcome.done_blocks).Field("total_blocks", result.outcome.total_blocks);
    out.Field("failed_frame_count", result.failed_frame_count);
    out.Key("failed_frames").Array();
    for (std::int64_t f : result.failed_frames) out.Number(f);
    out.End();
    if (!result.ok) out.Field("error", result.problem);
    out.Print();
  } else if (result.not_checked) {
    vodaz_cli::Out("%s: NOT CHECKED (%s)\n", vodaz_cli::Shown(path).c_str(), vodaz_cli::Shown(result.problem).c_str());
  } else if (!result.ok) {
    vodaz_cli::Out("%s: FAILED (%s)\n", vodaz_cli::Shown(path).c_str(), vodaz_cli::Shown(result.problem).c_str());
  } else if (vodaz_cli::CurrentVerbosity() != vodaz_cli::Verbosity::kQuiet) {
    vodaz_cli::Out("%s: OK\n", vodaz_cli::Shown(path).c_str());
  }
  return result.ok;
}

// The initializer does the work: it registers the command during static initialization, before
// main needs the list. The value itself is not read.
const bool registered = vodaz_cli::RegisterCommand(
    "verify", "Check APE files without writing: header, stored MD5 and every frame", [](CLI::App* cmd) {
      // Shared ownership keeps the options alive after this setup function returns: the parser
      // writes into them later, and the callback holds a copy of the pointer.
      auto o = std::make_shared<VerifyOptions>();
      cmd->add_option("FILE", o->paths, "The APE, MAC or APL files (- reads the standard input)")->required();
      cmd->add_flag("--json", o->json, "One JSON object per file on the standard output");
      cmd->add_flag("--quick", o->quick, "Check the header and the stored MD5 only, without decoding");
      vodaz_cli::AddJobsOption(cmd, &o->jobs);
      cmd->footer(vodaz_cli::kJobsHelp);
      cmd->callback([o] {
        int from_stdin = 0;
        // Each "-" adds one, so "- a.ape -" counts 2 and is refused before any file is opened.
        for (const std::string& path : o->paths) from_stdin += path == "-";
        if (from_stdin > 1) vodaz_cli::Fail("the standard input can be read only once", vodaz_cli::kExitUsage);
        std::optional<vodaz_cli::FramePool> pool;
        // One pool serves all the files; with a single job it stays empty and VerifyStream gets
        // null. The loop index passed below must match the position in this same list of paths.
        if (o->jobs > 1) pool.emplace(o->paths, o->jobs, !o->quick, false);
        vodaz_cli::Summary summary;
        for (std::size_t i = 0; i < o->paths.size(); ++i) {
          std::int64_t audio_ms = 0, bytes = 0;
          const bool ok = VerifyFile(o->paths[i], o->json, o->quick, pool ? &*pool : nullptr, i, &audio_ms, &bytes);
          summary.Add(ok, audio_ms, bytes);
        }
        // Pushes out the buffered result lines before the summary is finished.
        std::fflush(stdout);
        summary.Finish("verified", false);
      });
    });

}  // namespace
