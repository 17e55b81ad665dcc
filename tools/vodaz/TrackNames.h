// File names for the tracks of an image (split WAV files, link files): made from a format
// with the track's texts, and safe on both platforms whatever the sheet holds: one name in the
// output folder (no separators, so no "..", no absolute paths), no control characters, none of
// Windows' reserved characters or device names, no trailing dots or blanks, bounded length,
// and no two tracks on one name (compared without regard to case).
#pragma once

#include <string>
#include <vector>

namespace vodaz_cli {

inline constexpr const char* kDefaultNameFormat = "%n - %t";
// Bytes of a name before its extension (UTF-8), below every file system's limit.
inline constexpr std::size_t kMaxTrackNameBytes = 180;

struct TrackNameFields {
  int number = 0;
  std::string title;      // UTF-8
  std::string performer;  // the track's, else the disc's
  std::string album;      // the disc's title
};

// Throws std::invalid_argument for an unknown % sequence.
void CheckNameFormat(const std::string& format);

// One name per track, with `extension` (".wav"), in the order given.
std::vector<std::string> TrackFileNames(const std::string& format, const std::vector<TrackNameFields>& tracks,
                                        const std::string& extension);

// One name made safe (as above), without extension; "" when nothing is left.
std::string SafeNamePart(const std::string& utf8);

}  // namespace vodaz_cli
