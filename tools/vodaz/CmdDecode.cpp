// vodaz decode: APE files back to their WAV files (the header, the PCM, the bytes that followed
// the audio in the original WAV file); a link file gives its block range as a WAV file.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codec/CodecErrors.h"
#include "platform/platform.h"
#include "tools/vodaz/Command.h"
#include "tools/vodaz/CueSplit.h"
#include "tools/vodaz/DecodeLoop.h"
#include "tools/vodaz/DecoderOpen.h"
#include "tools/vodaz/FramePool.h"
#include "tools/vodaz/Jobs.h"
#include "tools/vodaz/OutputFile.h"

namespace {

struct DecodeOptions {
  std::vector<std::string> inputs;
  std::string output;      // one input only
  std::string output_dir;  // NAME.wav of each input goes there
  vodaz_cli::OutputPolicy policy;
  int force = 0;  // -f given twice also lets one output replace another of the same command
  int jobs = vodaz_cli::DefaultJobs();
  // Tracks of a whole-disc image by its CUE sheet.
  bool split = false;
  std::string tracks;  // N[,M...]
  bool hidden_track = false;
  vodaz_cli::CueOptions cue;
};

// Where an output goes: its folder's identity (or its name, while the folder is missing) and
// its name in the folder, to tell when two inputs would write one file.
struct OutputPlace {
  bool known_folder = false;
  vxplat::FileIdentity folder;
  std::string folder_name;
  std::string name;

  bool operator==(const OutputPlace& other) const {
    if (name != other.name || known_folder != other.known_folder) return false;
    return known_folder ? vxplat::SameFile(folder, other.folder) : folder_name == other.folder_name;
  }
};

// A backslash separates folders only where the platform uses it so; elsewhere it is an ordinary
// character of a file name.
bool IsSeparator(char c) { return c == '/' || (vxplat::kPathSeparator == u'\\' && c == '\\'); }

// Ignores case for ASCII letters only and so does not depend on the locale: "take.WAV" matches.
bool EndsWithWav(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return tail == ".wav";
}

// NAME.wav beside the input, or in the output folder.
std::string OutputNameFor(const std::string& input, const std::string& output_dir) {
  // Finds where the file name starts: "music/a.ape" gives base 6, the name "a.ape" and the result
  // "music/a.wav". Without a separator base ends at 0 and the result has no folder.
  std::size_t base = input.size();
  while (base > 0 && !IsSeparator(input[base - 1])) --base;
  std::string name = input.substr(base);
  // Only the last extension is replaced, so "a.b.ape" becomes "a.b.wav". A dot at the very start
  // is part of the name: ".ape" becomes ".ape.wav".
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  name += ".wav";
  if (output_dir.empty()) return input.substr(0, base) + name;
  if (IsSeparator(output_dir.back())) return output_dir + name;
  return output_dir + "/" + name;
}

OutputPlace PlaceOf(const std::string& path) {
  std::size_t base = path.size();
  while (base > 0 && !IsSeparator(path[base - 1])) --base;
  OutputPlace place;
  place.folder_name = base == 0 ? "." : path.substr(0, base);
  place.name = path.substr(base);
  if (vxplat::kPathSeparator == u'\\')  // Windows names ignore case
    for (char& c : place.name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  place.known_folder = vxplat::FileIdentify(vodaz_cli::FromUtf8(place.folder_name).c_str(), &place.folder) &&
                       place.folder.kind == vxplat::FileKind::kDirectory;
  return place;
}

// One input (input `index` of the command; `pool`, null with one thread, works ahead) to one
// output; false when it failed (the reason is on stderr).
bool DecodeOne(const std::string& in, const std::string& out_path, const vodaz_cli::OutputPolicy& policy,
               vodaz_cli::FramePool* pool, std::size_t index, vodaz_cli::Summary& summary) {
  std::int64_t audio_ms = 0;
  std::unique_ptr<vodaz_cli::OutputFile> out;
  try {
    vodaz_cli::OpenedApe opened;
    std::string error;
    if (!vodaz_cli::OpenFile(in, &opened, &error)) throw vodaz_cli::FileError(in + ": " + error);
    // The stored MD5 covers the header and the stored WAV header too, which the frames' CRCs do
    // not: a damaged total or sample rate would otherwise decode without a word.
    // With workers the checks run beside the decoding and are taken once it is done.
    std::string checks;
    if (!pool) checks = vodaz_cli::CheckFile(opened.io.get(), nullptr, nullptr);
    if (!vodaz_cli::BuildDecoder(&opened, &error)) throw vodaz_cli::FileError(in + ": " + error);
    APE::IAPEBlockSource& decoder = *opened.decoder;
    const std::int64_t rate = decoder.QueryInfo(APE::kInfoSampleRate, 0, 0);
    const std::int64_t total = decoder.QueryInfo(APE::kInfoTotalRangeBlocks, 0, 0);

    std::vector<vodaz_cli::InputIdentity> inputs = vodaz_cli::IdentifyInput(in);
    if (opened.is_link)
      for (const auto& image : vodaz_cli::IdentifyInput(opened.image_path)) inputs.push_back(image);
    out = std::make_unique<vodaz_cli::OutputFile>(out_path, inputs, policy);
    const std::uint32_t start = vxplat::TickCount();
    const std::string header = vodaz_cli::WavHeaderFor(decoder, opened.is_link);
    out->Write(header.data(), header.size());
    vodaz_cli::Progress progress("decoding " + vodaz_cli::Shown(in, true), total, rate);
    const vodaz_cli::DecodeOutcome outcome = vodaz_cli::DecodeInput(
        pool, index, decoder, progress, [&out](const void* data, std::size_t bytes) { out->Write(data, bytes); });
    if (pool) checks = vodaz_cli::CheckInput(pool, index, opened.io.get(), nullptr, nullptr);
    if (!opened.is_link) {
      const std::int64_t terminating = decoder.QueryInfo(APE::kInfoWavTerminatingBytes, 0, 0);
      if (terminating > 0) {
        std::vector<std::uint8_t> tail(static_cast<std::size_t>(terminating));
        if (decoder.QueryInfo(APE::kInfoWavTerminatingData, reinterpret_cast<std::intptr_t>(tail.data()),
                              terminating) == 0)
          out->Write(tail.data(), tail.size());
      }
    }
    audio_ms = rate > 0 ? outcome.done_blocks * 1000 / rate : 0;
    if (!outcome.complete() || !checks.empty()) {
      std::string reason = checks;
      if (outcome.damaged) reason += (reason.empty() ? "" : "; ") + std::string("some frames failed their check");
      if (outcome.error) reason += (reason.empty() ? "" : "; ") + vodaz_cli::CodecErrorText(outcome.error);
      if (outcome.done_blocks != outcome.total_blocks)
        reason += (reason.empty() ? "" : "; ") + std::string("only ") + std::to_string(outcome.done_blocks) + " of " +
                  vodaz_cli::Count(outcome.total_blocks, "block") + " decoded";
      throw vodaz_cli::FileError(in + ": " + reason + " (run vodaz verify)");
    }
    out->Commit();
    if (vodaz_cli::CurrentVerbosity() == vodaz_cli::Verbosity::kVerbose)
      vodaz_cli::Err("%s: decoded to %s, %s %s\n", vodaz_cli::Shown(in, true).c_str(),
                     vodaz_cli::Shown(out_path, true).c_str(), vodaz_cli::Duration(audio_ms).c_str(),
                     vodaz_cli::TimedText(audio_ms, static_cast<std::uint32_t>(vxplat::TickCount() - start)).c_str());
    summary.Add(true, audio_ms);
    return true;
  } catch (const vodaz_cli::FileError& e) {
    vodaz_cli::Err("vodaz: %s\n", vodaz_cli::Shown(e.what(), true).c_str());
    if (out) {
      const std::string kept = out->Abandon();
      if (!kept.empty())
        vodaz_cli::Err("vodaz: the partial output is kept in %s\n", vodaz_cli::Shown(kept, true).c_str());
    }
  }
  summary.Add(false, audio_ms);
  return false;
}

void Run(DecodeOptions& o) {
  o.policy.force = o.force > 0;
  if (o.split || !o.tracks.empty()) {
    if (!o.output.empty())
      vodaz_cli::Fail("--split and --track write one file per track: give the folder with --output-dir",
                      vodaz_cli::kExitUsage);
    vodaz_cli::ResolveCueOptions(&o.cue);
    vodaz_cli::SplitRequest request;
    if (!o.split) request.tracks = vodaz_cli::ParseTrackList(o.tracks);
    request.hidden = o.hidden_track;
    request.output_dir = o.output_dir;
    request.policy = o.policy;
    request.jobs = o.jobs;
    request.cue = o.cue;
    vodaz_cli::SplitInputs(o.inputs, request);
    return;
  }
  // The older form: decode IN OUT.wav (or IN -).
  if (o.output.empty() && o.output_dir.empty() && o.inputs.size() == 2 &&
      (o.inputs[1] == "-" || EndsWithWav(o.inputs[1]))) {
    o.output = o.inputs[1];
    o.inputs.pop_back();
  }
  if (!o.output.empty() && o.inputs.size() > 1)
    vodaz_cli::Fail("--output names one file: give one input, or use --output-dir", vodaz_cli::kExitUsage);
  if (!o.output.empty() && !o.output_dir.empty())
    vodaz_cli::Fail("give --output or --output-dir, not both", vodaz_cli::kExitUsage);
  int from_stdin = 0;
  for (const std::string& in : o.inputs) from_stdin += in == "-";
  if (from_stdin > 1) vodaz_cli::Fail("the standard input can be read only once", vodaz_cli::kExitUsage);
  if (from_stdin && o.output.empty() && !o.output_dir.empty())
    vodaz_cli::Fail("the standard input has no name: give its output with --output", vodaz_cli::kExitUsage);

  vxplat::CatchInterrupts();
  std::optional<vodaz_cli::FramePool> pool;
  if (o.jobs > 1) pool.emplace(o.inputs, o.jobs, true, true);
  vodaz_cli::Summary summary;
  std::vector<std::pair<OutputPlace, std::string>> written;  // each output place and its input
  for (std::size_t i = 0; i < o.inputs.size(); ++i) {
    const std::string& in = o.inputs[i];
    const std::string out = !o.output.empty() ? o.output : in == "-" ? "-" : OutputNameFor(in, o.output_dir);
    if (out != "-" && o.force < 2) {
      // Two inputs of one name in different folders (or x.ape beside x.mac) map to one output;
      // the second would silently replace the first's, even with -f.
      const OutputPlace place = PlaceOf(out);
      const auto earlier =
          std::find_if(written.begin(), written.end(), [&](const auto& w) { return w.first == place; });
      if (earlier != written.end()) {
        vodaz_cli::Err(
            "vodaz: %s: its output %s is the output of %s too; refusing to replace it (decode them into "
            "different folders, or give --force twice)\n",
            vodaz_cli::Shown(in, true).c_str(), vodaz_cli::Shown(out, true).c_str(),
            vodaz_cli::Shown(earlier->second, true).c_str());
        summary.Add(false, 0);
        continue;
      }
      written.emplace_back(place, in);
    }
    DecodeOne(in, out, o.policy, pool ? &*pool : nullptr, i, summary);
  }
  summary.Finish("decoded", true);
}

const bool registered = vodaz_cli::RegisterCommand("decode", "Decode APE files to WAV files", [](CLI::App* cmd) {
  auto o = std::make_shared<DecodeOptions>();
  cmd->add_option("FILE", o->inputs, "The APE, MAC or APL files (- reads the standard input)")->required();
  cmd->add_option("-o,--output", o->output, "The WAV file to write for one input, - for the standard output");
  cmd->add_option("-d,--output-dir", o->output_dir, "Write NAME.wav of each input into this folder");
  cmd->add_flag("-f,--force", o->force,
                "Replace existing files; write to the standard output on a terminal; twice: also let two inputs "
                "write one output");
  cmd->add_flag("--keep-partial", o->policy.keep_partial, "Keep the output of a decode that failed or was interrupted");
  vodaz_cli::AddJobsOption(cmd, &o->jobs);
  cmd->add_flag("--split", o->split, "Write every track of a CUE-sheet image to its own WAV file");
  cmd->add_option("--track", o->tracks, "Write these tracks of a CUE-sheet image (0: the hidden track)")
      ->type_name("N[,M...]");
  cmd->add_flag("--with-hidden-track", o->hidden_track, "With --split, also write the audio before track 1 as track 0");
  vodaz_cli::AddCueOptions(cmd, &o->cue, true);
  cmd->footer(
      "Without --output, each FILE is decoded to NAME.wav beside it (or in --output-dir). The older form\n"
      "`decode FILE OUT.wav` (or `decode FILE -`) still works. An existing file is never replaced\n"
      "without --force, an input never; the output appears under its name only when complete.\n" +
      std::string(vodaz_cli::kJobsHelp) +
      "\n--split and --track take an image with a CUE sheet (its tag item Cuesheet, NAME.cue or\n"
      "NAME.ape.cue beside it) or the sheet itself, and write `NN - Title.wav` per track beside the\n"
      "image (or in --output-dir); a pregap ends the track before unless --pregap-to-track.");
  cmd->callback([o] { Run(*o); });
});

}  // namespace
