// A CUE sheet kept inside its image: the text item Cuesheet (UTF-8), for vodaz tags
// --set-cuesheet and --extract-cuesheet, and the track count vodaz info shows.
#pragma once

#include <string>

#include "codec/APETagStore.h"
#include "codec/CueSheet.h"
#include "tools/vodaz/OutputFile.h"

namespace vodaz_cli {

// Reads the sheet (any encoding the reader takes), checks it, and stores it as UTF-8 with its
// FILE line naming the image. A sheet of several FILE lines is refused. Throws FileError.
void StoreCuesheet(APE::CAPETagStore& store, const std::string& sheet_path, const std::string& image_path,
                   const APE::CueTextOptions& text);

// Writes the item's text to `out` ("-": the standard output). Throws FileError.
void ExtractCuesheet(APE::CAPETagStore& store, const std::string& image_path, const std::string& out,
                     const OutputPolicy& policy);

// For vodaz info: how many tracks the image's sheet gives it and where the sheet is from,
// or "" when it has none (or it cannot be read).
std::string CueTrackSummary(const std::string& image_path, int* tracks);

}  // namespace vodaz_cli
