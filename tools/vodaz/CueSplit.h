// What vodaz cue and vodaz decode --split/--track share: the sheet's options, the tracks chosen,
// their names, and the messages about the sheet.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "codec/CueSheet.h"
#include "tools/vodaz/CueSource.h"
#include "tools/vodaz/OutputFile.h"
#include "tools/vodaz/Progress.h"
#include "tools/vodaz/TrackNames.h"

namespace vodaz_cli {

struct CueOptions {
  std::string encoding;  // --cue-encoding
  bool pregap_to_track = false;
  std::string name_format = kDefaultNameFormat;
  APE::CueTextOptions text;  // from `encoding`
  APE::CueLayoutOptions layout;
};

// --cue-encoding and --pregap-to-track (with `names`, also --name-format).
void AddCueOptions(CLI::App* command, CueOptions* options, bool names);
// Checks and turns the options' texts into their settings; a usage error when they are wrong.
void ResolveCueOptions(CueOptions* options);

// The sheet's warnings, the layout's and how the images were found, on stderr.
void WarnAbout(const LoadedCue& loaded);

// One track to write: which image, which range, its name.
struct ChosenTrack {
  std::size_t image = 0;  // into LoadedCue::images
  APE::CueRange range;
  std::string name;  // the file name in the output folder
};

// The texts of a track for its name and tags.
TrackNameFields FieldsOf(const APE::CueSheet& sheet, const APE::CueRange& range);

// The tracks of every image in order: all of them (the hidden track with `hidden`), or those
// numbered in `numbers` (0 is the hidden track). Throws FileError for a number the sheet does
// not have. Names follow the format with `extension`.
std::vector<ChosenTrack> ChooseTracks(const LoadedCue& loaded, const std::vector<int>& numbers, bool hidden,
                                      const std::string& format, const std::string& extension);

struct SplitRequest {
  std::vector<int> tracks;  // empty: every track
  bool hidden = false;
  std::string output_dir;  // "": beside each image
  OutputPolicy policy;
  int jobs = 1;
  CueOptions cue;
};

// vodaz decode --split/--track: each chosen track of each input to a WAV file.
void SplitInputs(const std::vector<std::string>& inputs, const SplitRequest& request);

// The numbers of --track N[,M...] (0 to 99); a usage error for anything else.
std::vector<int> ParseTrackList(const std::string& text);

// "DIR/NAME" (DIR "" for the current folder).
std::string JoinPath(const std::string& folder, const std::string& name);

}  // namespace vodaz_cli
