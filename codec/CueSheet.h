// CUE sheets: the text files (or tag items) rippers write beside a whole-disc image, naming the
// image and where each track starts in it, with the disc's and the tracks' texts.
// The reader is our own: it must build for both platforms and take any bytes without harm.
// Every input is bounded (sheet size, line length, track and index counts), and every error
// names its line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace APE {

inline constexpr std::size_t kMaxCueSheetBytes = 1u << 20;
inline constexpr std::size_t kMaxCueLineUnits = 4096;
inline constexpr int kMaxCueTracks = 99;
inline constexpr int kMaxCueFiles = 99;
inline constexpr int kMaxCueIndexNumber = 99;
inline constexpr std::int64_t kCueFramesPerSecond = 75;
// Minutes of an index time: more than any disc, enough for an image of hours.
inline constexpr int kMaxCueMinutes = 9999;
// Warnings kept; further ones are counted.
inline constexpr std::size_t kMaxCueWarnings = 100;

// A message about the sheet: the line it is about (1 for the first; 0 for the whole sheet).
struct CueMessage {
  int line = 0;
  std::string text;  // UTF-8
};

// How the sheet's bytes were read as text.
enum class CueEncoding { kUtf8, kUtf8Bom, kUtf16LE, kUtf16BE, kCodePage };

struct CueTextOptions {
  // The code page of a sheet that is not valid UTF-8 (and has no byte order mark).
  std::uint32_t code_page = 1252;
  // Read the sheet as this code page even when its bytes are valid UTF-8 (no BOM).
  bool force_code_page = false;
};

using CueRemList = std::vector<std::pair<std::string, std::u16string>>;  // key in upper case

struct CueIndex {
  int number = 0;
  int file = 0;             // the FILE line it came under
  std::int64_t frames = 0;  // 1/75 s from the start of that file
  int line = 0;
};

struct CueTrack {
  int number = 0;
  std::string type;  // AUDIO, MODE1/2352, ... (upper case)
  bool audio = true;
  int file = 0;  // the FILE line the TRACK line came under
  int line = 0;
  std::u16string title, performer, songwriter, isrc;
  std::vector<std::string> flags;  // DCP, 4CH, PRE, SCMS (upper case)
  std::int64_t pregap = -1;        // frames of silence not in the file (PREGAP), -1: none
  std::int64_t postgap = -1;
  std::vector<CueIndex> indexes;  // index numbers increase
  CueRemList rem;

  const CueIndex* Index(int number) const;
};

struct CueFile {
  std::u16string name;
  std::string type;  // WAVE, BINARY, MP3, ... (upper case; may be empty)
  int line = 0;
};

struct CueSheet {
  std::u16string title, performer, songwriter, catalog, cdtextfile;
  CueRemList rem;
  std::vector<CueFile> files;
  std::vector<CueTrack> tracks;
  std::vector<CueMessage> warnings;
  std::size_t warnings_dropped = 0;
  CueEncoding encoding = CueEncoding::kUtf8;
  std::uint32_t code_page = 0;  // kCodePage only
  bool replaced = false;        // bytes invalid in the encoding became U+FFFD

  // The value of a REM line of the disc (key in upper case), or null.
  const std::u16string* Rem(const char* key) const;
};

const std::u16string* FindRem(const CueRemList& rem, const char* key);

// Reads a sheet. False with `error` set when the bytes are not a usable sheet.
bool ParseCueSheet(const void* bytes, std::size_t size, const CueTextOptions& options, CueSheet* sheet,
                   CueMessage* error);

// The sheet's bytes as text, decoded as ParseCueSheet decodes them (for storing a sheet as
// UTF-8). False with `error` set when the size or the code page is refused.
bool DecodeCueSheetText(const void* bytes, std::size_t size, const CueTextOptions& options, std::u16string* text,
                        CueMessage* error);

// The code page for a name: a number (1251), cp1251, windows-1251, shift-jis/sjis (932),
// gbk (936), euc-kr/uhc (949), big5 (950). 0 for a name it does not know.
std::uint32_t CueCodePageByName(const std::string& name);

// What the encoding is called in messages ("UTF-8", "Windows-1251", ...).
std::string CueEncodingName(const CueSheet& sheet);

// "mm:ss:ff" of a frame count.
std::string CueTimeText(std::int64_t frames);

// Blocks of a frame count at a sample rate, rounded to the nearest block (a frame is 588
// blocks at 44,100 Hz and 640 at 48,000 Hz exactly; at 32,000 Hz it is 426 2/3 and rounds).
std::int64_t CueFramesToBlocks(std::int64_t frames, std::int64_t sample_rate);

// ---- Tracks as block ranges of one file's image --------------------------

struct CueLayoutOptions {
  // A pregap (INDEX 00 to INDEX 01) starts its own track instead of ending the previous one.
  bool pregap_to_track = false;
};

struct CueRange {
  int number = 0;          // 0 for the hidden track before the first track
  int track = -1;          // index into CueSheet::tracks, -1 for the hidden track
  std::int64_t start = 0;  // blocks of the image, [start, finish)
  std::int64_t finish = 0;
  std::int64_t index01 = 0;  // where INDEX 01 lies (start for the hidden track)
  std::int64_t pregap = 0;   // blocks of INDEX 00 to INDEX 01 in the image
};

struct CueLayout {
  std::vector<CueRange> ranges;  // in image order; together they cover the image from the first start
  std::vector<CueMessage> warnings;
};

// The tracks of file `file` of the sheet over an image of `total_blocks` at `sample_rate`.
// Tracks that cannot be placed (no INDEX 01, a data track, an INDEX 01 not after the one
// before, or at or past the image's end) are left out with a warning; their audio stays with
// the track before. The hidden track (audio before the sheet's first INDEX 01) is range 0 when
// the image's first track is the sheet's first.
CueLayout LayOutTracks(const CueSheet& sheet, int file, std::int64_t sample_rate, std::int64_t total_blocks,
                       const CueLayoutOptions& options);

}  // namespace APE
