// Where a whole-disc image's CUE sheet comes from, and which image a sheet's FILE lines name:
// for an image X.ape, its tag item Cuesheet (any case), else X.cue, else X.ape.cue beside it;
// a sheet given itself names its images by FILE, found beside the sheet (only the name counts,
// never a folder in it); when that file is missing, the one APE image with the FILE's or the
// sheet's base name, or the only APE image in the folder of a one-FILE sheet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codec/CueSheet.h"
#include "platform/platform.h"

namespace vodaz_cli {

inline constexpr char16_t kCuesheetKey[] = u"Cuesheet";

// One image and the tracks the sheet gives it.
struct CueImage {
  std::string path;  // UTF-8
  int file = 0;      // the sheet's FILE entry
  std::string note;  // how it was found, when not by the FILE name ("" otherwise)
  std::int64_t sample_rate = 0;
  std::int64_t total_blocks = 0;
  APE::CueLayout layout;
};

struct LoadedCue {
  std::string input;
  std::string origin;  // the sheet's path, or "the tag item Cuesheet of IMAGE"
  bool embedded = false;
  std::string sheet_path;  // "" when embedded
  APE::CueSheet sheet;
  std::vector<CueImage> images;       // in FILE order; a FILE whose image is not found has none
  std::vector<std::string> problems;  // FILE lines whose image was not found
};

// Whether the input is a sheet itself (by its name: .cue), not an image.
bool IsSheetName(const std::string& path);

// Reads the sheet of the input (an image or a sheet) and lays out the tracks of each image it
// names (the images' headers are read; no audio is decoded). Throws FileError.
LoadedCue LoadCue(const std::string& input, const APE::CueTextOptions& text, const APE::CueLayoutOptions& layout);

// Reads a sheet file whole (bounded). Throws FileError.
std::string ReadSheetFile(const std::string& path);

// The sheet items of the image's tag: the raw value of its Cuesheet item, or false.
bool ReadEmbeddedSheet(const std::string& image, std::string* bytes);

// "NAME" without its folder and without its last extension.
std::string BaseName(const std::string& path);
std::string StemOf(const std::string& name);
std::string FolderOf(const std::string& path);  // with its separator, "" for a bare name

// A link file that names an image, and the block range it gives.
struct TrackLink {
  std::string path;  // UTF-8
  std::int64_t start = 0, finish = 0;
};
// The link files (.apl) in `folder` ("" for the current folder) that name the image, in name
// order: how `cue --links` finds the links it wrote, and `replaygain --cue` the tracks' links.
std::vector<TrackLink> LinksTo(const std::string& folder, const vxplat::FileIdentity& image);

}  // namespace vodaz_cli
