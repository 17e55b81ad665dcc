// The CUE-sheet reader over arbitrary bytes, read as UTF-8 or a code page (single- and
// double-byte), and the tracks it gives laid out over images of a few lengths and rates: a
// sheet is read or refused with a line, and the ranges always tile the image from their first
// start to its end without overlap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "codec/CueSheet.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckLayout(const APE::CueSheet& sheet, int file, std::int64_t rate, std::int64_t total, bool pregap_to_track) {
  APE::CueLayoutOptions options;
  options.pregap_to_track = pregap_to_track;
  const APE::CueLayout layout = APE::LayOutTracks(sheet, file, rate, total, options);
  Check(layout.ranges.size() <= sheet.tracks.size() + 1);
  for (std::size_t i = 0; i < layout.ranges.size(); ++i) {
    const APE::CueRange& r = layout.ranges[i];
    Check(r.start >= 0 && r.start < r.finish && r.finish <= total);
    Check(r.number >= 0 && r.number <= APE::kMaxCueTracks);
    Check(r.track < static_cast<int>(sheet.tracks.size()));
    if (i > 0) Check(r.start == layout.ranges[i - 1].finish && r.number > layout.ranges[i - 1].number);
  }
  if (!layout.ranges.empty()) Check(layout.ranges.back().finish == total);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  APE::CueTextOptions modes[3];
  modes[1].code_page = 932;
  modes[2].code_page = 1251;
  modes[2].force_code_page = true;
  for (const APE::CueTextOptions& options : modes) {
    APE::CueSheet sheet;
    APE::CueMessage error;
    if (!APE::ParseCueSheet(data, size, options, &sheet, &error)) {
      Check(!error.text.empty() && error.line >= 0);
      continue;
    }
    Check(!sheet.tracks.empty() && sheet.tracks.size() <= static_cast<std::size_t>(APE::kMaxCueTracks));
    Check(sheet.warnings.size() <= APE::kMaxCueWarnings);
    for (const APE::CueTrack& track : sheet.tracks) {
      Check(track.file >= 0 && track.file < static_cast<int>(sheet.files.size()));
      for (const APE::CueIndex& index : track.indexes) Check(index.file >= track.file && index.frames >= 0);
    }
    for (int file = 0; file < static_cast<int>(sheet.files.size()) && file < 3; ++file) {
      CheckLayout(sheet, file, 44100, 44100 * 600, false);
      CheckLayout(sheet, file, 48000, 48000 * 60, true);
      CheckLayout(sheet, file, 32000, 1000, true);
      CheckLayout(sheet, file, 44100, 1, false);
    }
  }
  return 0;
}
