/*
 * Turns loaded sheets into one WAV file per chosen track, and holds the option, warning and naming
 * helpers this needs. ResolveCueOptions has to run before the options are used, since it fills the
 * text and layout settings that SplitInputs hands to LoadCue. SplitInputs loads every input first
 * and flattens the chosen tracks into one list of jobs, so clashing output names are found before
 * anything is written. WriteTrack then handles the jobs one after another, with or without a
 * FramePool. A FileError costs only the input or track it concerns and is counted in the shared
 * Summary.
 */
#include "tools/vodaz/CueSplit.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include "platform/platform.h"
#include "tools/vodaz/Command.h"
#include "tools/vodaz/DecodeLoop.h"
#include "tools/vodaz/DecoderOpen.h"
#include "tools/vodaz/FramePool.h"

namespace vodaz_cli {
namespace {

// The text can come from a sheet, so it goes through Shown and is passed as an argument, never as
// the format: a percent sign in a title stays a percent sign.
void Warn(const std::string& text) { vodaz_cli::Err("vodaz: warning: %s\n", Shown(text, true).c_str()); }

std::string Where(const std::string& origin, int line) {
  return line > 0 ? origin + ", line " + std::to_string(line) : origin;
}

}  // namespace

// `names` is for subcommands that create track files. Without it --name-format does not exist and
// the field keeps the value it had.
void AddCueOptions(CLI::App* command, CueOptions* options, bool names) {
  command
      ->add_option("--cue-encoding", options->encoding,
                   "The code page of a sheet that is not UTF-8: 1250-1258, 932 (Shift-JIS), 936 (GBK), 949, 950 "
                   "(default 1252)")
      ->type_name("NAME");
  command->add_flag("--pregap-to-track", options->pregap_to_track,
                    "A pregap (INDEX 00 to 01) starts its own track instead of ending the one before");
  if (names)
    command
        ->add_option("--name-format", options->name_format,
                     "Track file names: %n number, %t title, %a artist, %A album, %% a percent sign (default \"" +
                         std::string(kDefaultNameFormat) + "\")")
        ->type_name("FORMAT");
}

// Checks the raw option texts and fills the settings derived from them. A bad value ends the
// command through Fail with the usage exit code, so no input has been touched by then.
void ResolveCueOptions(CueOptions* options) {
  if (!options->encoding.empty()) {
    std::string lower;
    for (char c : options->encoding) lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    if (lower == "utf-8" || lower == "utf8") {
      options->text.force_code_page = false;  // the default guess already takes valid UTF-8
    } else {
      // Gets the text as typed; the lowered copy serves only the comparison with the two spellings
      // of UTF-8.
      const std::uint32_t page = APE::CueCodePageByName(options->encoding);
      if (page == 0)
        Fail("--cue-encoding: `" + options->encoding +
                 "` is not a code page we know (1250-1258, 874, 932, 936, 949, 950, shift-jis, gbk, euc-kr, big5)",
             kExitUsage);
      options->text.code_page = page;
    }
  }
  options->layout.pregap_to_track = options->pregap_to_track;
  // The format is tested here so that a mistake in it counts as a wrong command line and is
  // reported once, not once per input.
  try {
    CheckNameFormat(options->name_format);
  } catch (const std::invalid_argument& e) {
    Fail(std::string("--name-format: ") + e.what(), kExitUsage);
  }
}

// Says what is doubtful about a loaded sheet and changes nothing. Notes on encoding and incomplete
// CD frames appear only with -v.
void WarnAbout(const LoadedCue& loaded) {
  const APE::CueSheet& sheet = loaded.sheet;
  if (sheet.encoding == APE::CueEncoding::kCodePage && CurrentVerbosity() == Verbosity::kVerbose)
    vodaz_cli::Err("vodaz: %s: not UTF-8, read as %s\n", Shown(loaded.origin, true).c_str(),
                   APE::CueEncodingName(sheet).c_str());
  for (const APE::CueMessage& m : sheet.warnings) Warn(Where(loaded.origin, m.line) + ": " + m.text);
  if (sheet.warnings_dropped > 0)
    Warn(loaded.origin + ": " + Count(static_cast<std::int64_t>(sheet.warnings_dropped), "more warning"));
  for (const std::string& problem : loaded.problems) Warn(problem);
  // A data track counts in the disc's playing time but need not be part of an audio image, so one
  // such track turns off the disc ID comparison below.
  bool data_track = false;
  for (const APE::CueTrack& t : sheet.tracks) data_track |= !t.audio;
  for (const CueImage& image : loaded.images) {
    if (!image.note.empty()) Warn(Where(loaded.origin, sheet.files[image.file].line) + ": " + image.note);
    for (const APE::CueMessage& m : image.layout.warnings) Warn(Where(loaded.origin, m.line) + ": " + m.text);
    // The disc ID (freedb) holds the disc's playing time in seconds, from the first track's
    // start: a sheet for another rip of the disc, or an image cut short, shows there.
    const std::u16string* id = sheet.Rem("DISCID");
    // The ID describes a whole disc, so it can be compared only when a single image holds
    // everything.
    if (id && id->size() == 8 && !data_track && loaded.images.size() == 1 && !image.layout.ranges.empty()) {
      const std::string hex = ToUtf8(*id);
      char* end = nullptr;
      const unsigned long value = std::strtoul(hex.c_str(), &end, 16);
      // Anything left over after the hexadecimal digits means that the text is no disc ID, and it
      // is ignored without a warning.
      if (end && *end == 0) {
        // The middle two bytes hold the seconds: 940AB20B gives 0x0AB2, which is 2738 seconds or
        // 0:45:38.
        const std::int64_t disc_seconds = static_cast<std::int64_t>((value >> 8) & 0xFFFF);
        std::int64_t first = 0;
        // Audio before the first track is range number 0 and is passed over, because the time in
        // the ID starts at INDEX 01 of the first numbered track.
        for (const APE::CueRange& r : image.layout.ranges)
          if (r.number > 0) {
            first = r.index01;
            break;
          }
        const std::int64_t image_seconds = (image.total_blocks - first) / image.sample_rate;
        // Both figures are whole seconds, so a small difference proves nothing: for 2738 seconds
        // on the disc, an image of 2736 to 2740 seconds passes.
        if (image_seconds > disc_seconds + 2 || image_seconds + 2 < disc_seconds)
          Warn(loaded.origin + ": the disc ID says the disc plays " + Duration(disc_seconds * 1000).substr(0, 7) +
               " but the image holds " + Duration(image_seconds * 1000).substr(0, 7) +
               ": the sheet may be for another rip");
      }
    }
    // One CD frame is 1/75 second, which is 588 blocks at 44100 Hz.
    if (image.sample_rate == 44100 && image.total_blocks % 588 != 0 && CurrentVerbosity() == Verbosity::kVerbose)
      vodaz_cli::Err("vodaz: %s: the image is not a whole number of CD frames\n", Shown(image.path, true).c_str());
  }
}

// `range.number` is the number shown to the user, while `range.track` is an index into the sheet's
// tracks. The index is negative for audio before the first track, which has no entry and gets a
// fixed title.
TrackNameFields FieldsOf(const APE::CueSheet& sheet, const APE::CueRange& range) {
  TrackNameFields fields;
  fields.number = range.number;
  fields.album = ToUtf8(sheet.title);
  if (range.track >= 0) {
    const APE::CueTrack& track = sheet.tracks[static_cast<std::size_t>(range.track)];
    fields.title = ToUtf8(track.title);
    // A track without its own performer takes the disc's.
    fields.performer = ToUtf8(track.performer.empty() ? sheet.performer : track.performer);
  } else {
    fields.title = "Hidden track";
    fields.performer = ToUtf8(sheet.performer);
  }
  return fields;
}

// With an empty `numbers` every numbered track is taken, and track 0 only if `hidden` is set.
// Otherwise the list alone decides and `hidden` has no effect. The result follows the order of the
// images and their ranges, not that of the list, so the tracks of one image stay together, which
// SplitInputs relies on.
std::vector<ChosenTrack> ChooseTracks(const LoadedCue& loaded, const std::vector<int>& numbers, bool hidden,
                                      const std::string& format, const std::string& extension) {
  std::vector<ChosenTrack> chosen;
  for (std::size_t i = 0; i < loaded.images.size(); ++i)
    for (const APE::CueRange& range : loaded.images[i].layout.ranges) {
      bool wanted = numbers.empty() ? (range.number > 0 || hidden) : false;
      for (int n : numbers) wanted |= n == range.number;
      if (wanted) chosen.push_back({i, range, ""});
    }
  // One number that is not there rejects the whole choice, so an input is not split in part
  // because of a typing error.
  for (int n : numbers) {
    bool found = false;
    for (const ChosenTrack& c : chosen) found |= c.range.number == n;
    if (!found)
      throw FileError(loaded.origin + ": no track " + std::to_string(n) +
                      (n == 0 ? " (no audio lies before the first track)" : " in the sheet's images"));
  }
  std::vector<TrackNameFields> fields;
  for (const ChosenTrack& c : chosen) fields.push_back(FieldsOf(loaded.sheet, c.range));
  // All names are made in one call, and names[i] belongs to chosen[i].
  const std::vector<std::string> names = TrackFileNames(format, fields, extension);
  for (std::size_t i = 0; i < chosen.size(); ++i) chosen[i].name = names[i];
  return chosen;
}

// Reads a list such as "1,3,3" into 1 and 3, in the order given. An empty item is an error, so
// "1,,2" and a trailing comma are refused, as is an empty text.
std::vector<int> ParseTrackList(const std::string& text) {
  std::vector<int> numbers;
  std::size_t begin = 0;
  for (;;) {
    // For the last item find returns npos, which min turns into the end of the text.
    const std::size_t end = std::min(text.find(',', begin), text.size());
    const std::string item = text.substr(begin, end - begin);
    int value = 0;
    // Two digits at most keep the value at 99 or below, so the sum cannot overflow. What a wrong
    // character adds to it does not matter, because the item is then refused.
    bool ok = !item.empty() && item.size() <= 2;
    for (char c : item) {
      ok = ok && c >= '0' && c <= '9';
      value = value * 10 + (c - '0');
    }
    if (!ok)
      Fail("--track: `" + item + "` is not a track number (0 to " + std::to_string(APE::kMaxCueTracks) + ")",
           kExitUsage);
    if (std::find(numbers.begin(), numbers.end(), value) == numbers.end()) numbers.push_back(value);
    if (end >= text.size()) break;
    begin = end + 1;
  }
  return numbers;
}

// Adds a separator only where one is needed: "out" and "01.wav" give "out/01.wav". A trailing
// backslash counts as a separator only on Windows, since elsewhere it can be part of a folder's
// name.
std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  if (last == '/' || (vxplat::kPathSeparator == u'\\' && last == '\\')) return folder + name;
  return folder + "/" + name;
}

namespace {

// One track to write. `loaded` is not owned: SplitInputs keeps the sheet alive until the last job
// is done. `first_of_image` marks the job that also runs the check of the image file for all its
// tracks.
struct Job {
  const LoadedCue* loaded = nullptr;
  ChosenTrack track;
  std::string out_path;
  bool first_of_image = false;
};

// One track; false when it failed (said on stderr).
bool WriteTrack(const Job& job, std::size_t index, FramePool* pool, const OutputPolicy& policy, Summary& summary) {
  const CueImage& image = job.loaded->images[job.track.image];
  std::int64_t audio_ms = 0;
  // Declared outside the try block so that the handler can still abandon an output that was begun.
  std::unique_ptr<OutputFile> out;
  try {
    OpenedApe opened;
    std::string error;
    if (!OpenFile(image.path, &opened, &error)) throw FileError(image.path + ": " + error);
    // The range has to be set between opening the file and building the decoder, which then covers
    // just this track.
    opened.start_block = static_cast<std::int32_t>(job.track.range.start);
    opened.finish_block = static_cast<std::int32_t>(job.track.range.finish);
    std::string checks;
    // Without a pool the file check runs here, before the decoder is built on the same file. With
    // a pool its result is collected after the decoding, further down.
    if (!pool && job.first_of_image) checks = CheckFile(opened.io.get(), nullptr, nullptr);
    if (!BuildDecoder(&opened, &error)) throw FileError(image.path + ": " + error);
    APE::IAPEBlockSource& decoder = *opened.decoder;
    const std::int64_t rate = decoder.QueryInfo(APE::kInfoSampleRate, 0, 0);
    const std::int64_t total = decoder.QueryInfo(APE::kInfoTotalRangeBlocks, 0, 0);
    // The output is told which files are being read, the sheet included. An embedded sheet is part
    // of the image and has no path of its own.
    std::vector<InputIdentity> inputs = IdentifyInput(image.path);
    if (!job.loaded->sheet_path.empty())
      for (const InputIdentity& sheet : IdentifyInput(job.loaded->sheet_path)) inputs.push_back(sheet);
    out = std::make_unique<OutputFile>(job.out_path, inputs, policy);
    const std::string header = WavHeaderFor(decoder, true);
    out->Write(header.data(), header.size());
    Progress progress("decoding track " + std::to_string(job.track.range.number) + " of " + image.path, total, rate);
    const DecodeOutcome outcome = DecodeInput(pool, index, decoder, progress,
                                              [&out](const void* data, std::size_t bytes) { out->Write(data, bytes); });
    if (pool && job.first_of_image) checks = CheckInput(pool, index, opened.io.get(), nullptr, nullptr);
    audio_ms = rate > 0 ? outcome.done_blocks * 1000 / rate : 0;
    // Each cause is added to one message, separated by "; ", as in "some frames failed their
    // check; only 100 of 200 blocks decoded". The throw leads to the handler below, so the output
    // is abandoned and not committed.
    if (!outcome.complete() || !checks.empty()) {
      std::string reason = checks;
      if (outcome.damaged) reason += (reason.empty() ? "" : "; ") + std::string("some frames failed their check");
      if (outcome.error) reason += (reason.empty() ? "" : "; ") + CodecErrorText(outcome.error);
      if (outcome.done_blocks != outcome.total_blocks)
        reason += (reason.empty() ? "" : "; ") + std::string("only ") + std::to_string(outcome.done_blocks) + " of " +
                  Count(outcome.total_blocks, "block") + " decoded";
      throw FileError(image.path + ", track " + std::to_string(job.track.range.number) + ": " + reason +
                      " (run vodaz verify)");
    }
    // Reached only when the track decoded completely and the checks found nothing.
    out->Commit();
    if (CurrentVerbosity() == Verbosity::kVerbose)
      vodaz_cli::Err("%s: track %d to %s, %s\n", Shown(image.path, true).c_str(), job.track.range.number,
                     Shown(job.out_path, true).c_str(), Duration(audio_ms).c_str());
    summary.Add(true, audio_ms);
    return true;
  } catch (const FileError& e) {
    vodaz_cli::Err("vodaz: %s\n", Shown(e.what(), true).c_str());
    // Still null when the failure came before the output was created, for instance when the image
    // could not be opened.
    if (out) {
      const std::string kept = out->Abandon();
      if (!kept.empty()) vodaz_cli::Err("vodaz: the partial output is kept in %s\n", kept.c_str());
    }
  }
  // The time is above 0 only if the decoding had returned before the failure, as with a failed
  // check.
  summary.Add(false, audio_ms);
  return false;
}

}  // namespace

void SplitInputs(const std::vector<std::string>& inputs, const SplitRequest& request) {
  // Said once, not once per track.
  if (!request.output_dir.empty()) {
    vxplat::FileIdentity folder;
    if (!vxplat::FileIdentify(FromUtf8(request.output_dir).c_str(), &folder))
      Fail(request.output_dir + ": " + OsReason());
    if (folder.kind != vxplat::FileKind::kDirectory)
      Fail(request.output_dir + (folder.kind == vxplat::FileKind::kMissing ? ": no such folder" : ": not a folder"));
  }
  vxplat::CatchInterrupts();
  // Jobs hold plain pointers to these sheets. Each sheet has its own allocation, so it stays where
  // it is when the vector grows or the unique_ptr is moved into it.
  std::vector<std::unique_ptr<LoadedCue>> sheets;
  std::vector<Job> jobs;
  Summary summary;
  for (const std::string& input : inputs) {
    try {
      auto loaded = std::make_unique<LoadedCue>(LoadCue(input, request.cue.text, request.cue.layout));
      WarnAbout(*loaded);
      // Has to succeed before the first job of this input is added: if it throws, the sheet is
      // destroyed, and a job already in the list would point to nothing.
      const std::vector<ChosenTrack> chosen =
          ChooseTracks(*loaded, request.tracks, request.hidden, request.cue.name_format, ".wav");
      // No image has this index, so the first chosen track always counts as the first of its
      // image.
      std::size_t previous_image = static_cast<std::size_t>(-1);
      for (const ChosenTrack& track : chosen) {
        Job job;
        job.loaded = loaded.get();
        job.track = track;
        const std::string folder =
            request.output_dir.empty() ? FolderOf(loaded->images[track.image].path) : request.output_dir;
        job.out_path = JoinPath(folder, track.name);
        job.first_of_image = track.image != previous_image;
        previous_image = track.image;
        jobs.push_back(std::move(job));
      }
      sheets.push_back(std::move(loaded));
    } catch (const FileError& e) {
      vodaz_cli::Err("vodaz: %s\n", Shown(e.what(), true).c_str());
      // An input that cannot be loaded counts as one failure, however many tracks it would have
      // had.
      summary.Add(false, 0);
    }
  }
  // Two inputs' tracks may meet in one output folder: never on one name.
  for (std::size_t i = 0; i < jobs.size(); ++i)
    for (std::size_t k = 0; k < i; ++k)
      if (jobs[i].out_path == jobs[k].out_path)
        Fail(jobs[i].out_path + ": two tracks would be written to this name (give each input its own --output-dir)");

  std::optional<FramePool> pool;
  if (request.jobs > 1 && !jobs.empty()) {
    std::vector<std::string> paths;
    std::vector<PoolRange> ranges;
    // Paths and ranges are built in the order of the jobs, because WriteTrack uses the job's index
    // to find its input in the pool.
    for (const Job& job : jobs) {
      paths.push_back(job.loaded->images[job.track.image].path);
      ranges.push_back({static_cast<std::int32_t>(job.track.range.start),
                        static_cast<std::int32_t>(job.track.range.finish), job.first_of_image});
    }
    pool.emplace(paths, request.jobs, true, true, std::move(ranges));
  }
  // Tracks are written strictly in turn even with a pool; the pool spreads only the work behind
  // them.
  for (std::size_t i = 0; i < jobs.size(); ++i)
    WriteTrack(jobs[i], i, pool ? &*pool : nullptr, request.policy, summary);
  summary.Finish("decoded", true);
}

}  // namespace vodaz_cli
