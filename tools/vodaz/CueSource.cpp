/*
 * Finds the CUE sheet that belongs to an input, parses it and ties its FILE entries to APE images
 * on disk. LoadCue drives this in one of two directions: a sheet given by name leads to its images
 * through ResolveFile, and an image leads to its sheet through its tag or a file beside it, then
 * to its own FILE entry through FileForImage. Both directions end in Measure, which reads the
 * stream's properties and lays out the tracks. Errors travel as FileError, while a FILE line
 * without a usable image becomes an entry in `problems` as long as another image is found. LinksTo
 * works apart from this and looks up link files by the image they point to.
 */
#include "tools/vodaz/CueSource.h"

#include <algorithm>

#include "codec/APETagStore.h"
#include "codec/LinkFile.h"
#include "platform/folders.h"
#include "platform/platform.h"
#include "tools/vodaz/Command.h"
#include "tools/vodaz/CueSplit.h"
#include "tools/vodaz/DecoderOpen.h"

namespace vodaz_cli {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Changes ASCII letters only. The bytes of multi-byte UTF-8 characters are all 0x80 or above, so
// they pass through intact.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// The lower-case last extension with its dot: "CD.1.APE" gives ".ape". A leading dot starts a
// name, not an extension, so a file called just ".cue" has none and does not count as a sheet.
std::string ExtensionOf(const std::string& name) {
  const std::string base = BaseName(name);
  const std::size_t dot = base.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string() : Lower(base.substr(dot));
}

bool IsImageName(const std::string& name) {
  const std::string ext = ExtensionOf(name);
  return ext == ".ape" || ext == ".mac";
}

// FileIdentify can succeed for a path where nothing exists and report that through the kind, so
// both the result and the kind are tested.
bool IsRegularFile(const std::string& path) {
  vxplat::FileIdentity identity;
  return vxplat::FileIdentify(FromUtf8(path).c_str(), &identity) && identity.kind == vxplat::FileKind::kRegular;
}

// The folder's entries with one of the names (compared without regard to ASCII case, as
// Windows does), or every APE image when `names` is empty.
std::vector<std::string> FindInFolder(const std::string& folder, const std::vector<std::string>& names) {
  // `names` must already be in lower case, since only the folder's entry is lowered for the
  // comparison. The results carry the entry's real spelling, which matters on a file system that
  // distinguishes case.
  std::vector<std::u16string> entries;
  std::vector<std::string> found;
  if (!vxplat::ListFolder(FromUtf8(folder).c_str(), &entries)) return found;
  for (const std::u16string& entry : entries) {
    const std::string name = ToUtf8(entry);
    const bool wanted =
        names.empty() ? IsImageName(name) : std::find(names.begin(), names.end(), Lower(name)) != names.end();
    if (wanted && IsRegularFile(folder + name)) found.push_back(folder + name);
  }
  // Sorted so that the list of candidates in a message does not depend on the order in which the
  // system lists the folder.
  std::sort(found.begin(), found.end());
  return found;
}

// The image a FILE line names, beside the sheet; "" when none is found (`note` says why).
std::string ResolveFile(const std::string& folder, const std::string& sheet_path, const std::u16string& file_name,
                        bool only_file, std::string* note) {
  // Only the name: a FILE line does not choose a folder.
  const std::string name = BaseName(ToUtf8(file_name));
  // Happens for a FILE value that ends in a separator, such as "rips\".
  if (name.empty()) return "";
  const std::string exact = folder + name;
  if (IsImageName(name) && IsRegularFile(exact)) return exact;
  // The sheet names the rip's WAV (or FLAC ...) file: the APE image of that name, or of the sheet's.
  std::vector<std::string> names;
  // For FILE "Disc.wav" in Album.cue the candidates are disc.ape, disc.mac, album.ape and
  // album.mac. When both stems agree, the check below leaves two names instead of four.
  for (const std::string& stem : {StemOf(name), BaseName(StemOf(sheet_path))})
    for (const char* ext : {".ape", ".mac"}) {
      const std::string candidate = Lower(stem + ext);
      if (std::find(names.begin(), names.end(), candidate) == names.end()) names.push_back(candidate);
    }
  std::vector<std::string> found = FindInFolder(folder, names);
  // With several FILE lines a lone image could belong to any of them, so this wider search is kept
  // to sheets with one.
  if (found.empty() && only_file) found = FindInFolder(folder, {});
  if (found.size() == 1) {
    *note = "the sheet names " + name + (IsRegularFile(exact) ? ", which is not an APE image" : ", which is missing") +
            ": using " + BaseName(found[0]);
    return found[0];
  }
  // No guess is made between several candidates, for instance Disc.ape and Album.ape: the empty
  // result makes LoadCue list the line as a problem.
  if (found.size() > 1) {
    *note = "the sheet names " + name + ", which is missing, and several images could be it:";
    for (const std::string& f : found) *note += " " + BaseName(f);
    return "";
  }
  if (IsRegularFile(exact)) return exact;  // the open says what it is
  *note = "the sheet names " + name + ", which is missing, and no APE image beside the sheet is it";
  return "";
}

// The sheet's FILE entry for an image holding or beside it: the only one, or the one with the
// image's base name.
int FileForImage(const APE::CueSheet& sheet, const std::string& image) {
  // The name is not compared here, so an image that was renamed, or whose sheet still names the
  // WAV file it was made from, is matched all the same.
  if (sheet.files.size() == 1) return 0;
  // Extensions and ASCII case are ignored: "CD1.wav" matches cd1.ape. The first match wins, and -1
  // stands for no match, which the caller must turn into an error before using it as an index.
  const std::string stem = Lower(StemOf(BaseName(image)));
  for (std::size_t i = 0; i < sheet.files.size(); ++i)
    if (Lower(StemOf(BaseName(ToUtf8(sheet.files[i].name)))) == stem) return static_cast<int>(i);
  return -1;
}

// Needs `path` and `file` set beforehand, because the layout is made for that one FILE entry. The
// stream is opened just long enough to read its properties.
void Measure(CueImage* image, const APE::CueLayoutOptions& layout, const APE::CueSheet& sheet) {
  OpenedApe opened;
  std::string error;
  if (!OpenStream(image->path, &opened, &error)) throw FileError(image->path + ": " + error);
  if (opened.is_link) throw FileError(image->path + ": is a link file, not an image");
  image->sample_rate = opened.info->QueryInfo(APE::kInfoSampleRate);
  image->total_blocks = opened.info->QueryInfo(APE::kInfoTotalBlocks);
  // Besides the layout, WarnAbout divides by this rate, so no image with a rate of zero may get
  // into a LoadedCue.
  if (image->sample_rate <= 0) throw FileError(image->path + ": the stream has no sample rate");
  image->layout = APE::LayOutTracks(sheet, image->file, image->sample_rate, image->total_blocks, layout);
}

APE::CueSheet ParseOrFail(const std::string& bytes, const APE::CueTextOptions& text, const std::string& origin) {
  APE::CueSheet sheet;
  APE::CueMessage error;
  if (!APE::ParseCueSheet(bytes.data(), bytes.size(), text, &sheet, &error))
    throw FileError(origin + (error.line > 0 ? ", line " + std::to_string(error.line) : std::string()) + ": " +
                    error.text);
  return sheet;
}

}  // namespace

// Both separators count on every platform, since a FILE line may hold a Windows path. A path
// ending in a separator gives "".
std::string BaseName(const std::string& path) {
  std::size_t base = path.size();
  while (base > 0 && !IsSeparator(path[base - 1])) --base;
  return path.substr(base);
}

// Keeps the folder: "rips/CD.ape" gives "rips/CD". A dot inside the folder part, as in
// "disc.1/CD", or at the start of the name does not count, and the text comes back unchanged.
std::string StemOf(const std::string& name) {
  const std::size_t base = name.size() - BaseName(name).size();
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos || dot <= base ? name : name.substr(0, dot);
}

std::string FolderOf(const std::string& path) { return path.substr(0, path.size() - BaseName(path).size()); }

bool IsSheetName(const std::string& path) { return ExtensionOf(path) == ".cue"; }

// A file above the size limit is not an error here: reading stops once the limit is passed, and
// the bytes returned are then more than kMaxCueSheetBytes.
std::string ReadSheetFile(const std::string& path) {
  // Asked before the open, because opening a FIFO can itself wait for a writer.
  if (std::string reason = NotAFileReason(path); !reason.empty()) throw FileError(path + ": " + reason);
  const vxplat::FileHandle file =
      vxplat::FileOpen(FromUtf8(path).c_str(), vxplat::kAccessRead, vxplat::kShareRead | vxplat::kShareWrite,
                       vxplat::FileDisposition::kOpenExisting);
  if (file == vxplat::kInvalidFile) throw FileError(path + ": cannot open: " + OsReason());
  std::string bytes;
  char chunk[65536];
  for (;;) {
    std::uint32_t got = 0;
    if (!vxplat::FileRead(file, chunk, sizeof chunk, &got)) {
      // Taken before the close, which could replace the system's last error.
      const std::string reason = OsReason();
      vxplat::FileClose(file);
      throw FileError(path + ": read failed: " + reason);
    }
    if (got == 0) break;
    bytes.append(chunk, got);
    // Only as much as a sheet can be, plus one byte to tell that it is more.
    if (bytes.size() > APE::kMaxCueSheetBytes) break;
  }
  vxplat::FileClose(file);
  return bytes;
}

// False covers every case without a usable text item, including an image that cannot be opened.
// LoadCue then tries the sheets beside the image and opens the image again if it needs the reason.
bool ReadEmbeddedSheet(const std::string& image, std::string* bytes) {
  OpenedApe opened;
  std::string error;
  if (!OpenStream(image, &opened, &error) || opened.is_link || !opened.info->tag_store()) return false;
  APE::CAPETagStore& store = *opened.info->tag_store();
  const int index = store.FindItem(kCuesheetKey);
  const APE::CAPETagItem* item = store.GetItem(index);
  if (!item || item->GetType() != APE::kTagItemText) return false;
  // Copied by its size, without relying on a terminating zero, and before `opened` and the tag it
  // holds go away.
  bytes->assign(reinterpret_cast<const char*>(item->GetValue()), static_cast<std::size_t>(item->GetValueSize()));
  return true;
}

LoadedCue LoadCue(const std::string& input, const APE::CueTextOptions& text, const APE::CueLayoutOptions& layout) {
  LoadedCue loaded;
  loaded.input = input;
  // Everything below works from a path: the neighbouring files are derived from it and the image
  // is opened by it.
  if (input == "-") throw FileError("the standard input: give the image or the sheet by name");
  if (IsSheetName(input)) {
    loaded.sheet_path = input;
    loaded.origin = input;
    loaded.sheet = ParseOrFail(ReadSheetFile(input), text, input);
    const std::string folder = FolderOf(input);
    for (std::size_t f = 0; f < loaded.sheet.files.size(); ++f) {
      CueImage image;
      image.file = static_cast<int>(f);
      image.path = ResolveFile(folder, input, loaded.sheet.files[f].name, loaded.sheet.files.size() == 1, &image.note);
      if (image.path.empty()) {
        loaded.problems.push_back(input + ", line " + std::to_string(loaded.sheet.files[f].line) + ": " + image.note);
        continue;
      }
      // Two FILE lines that come to one image would split it twice.
      bool repeated = false;
      // FILE "a.wav" and FILE "a.flac" can both resolve to a.ape. The first keeps the image and
      // the later one becomes a problem.
      for (const CueImage& other : loaded.images) repeated |= other.path == image.path;
      if (repeated) {
        loaded.problems.push_back(input + ", line " + std::to_string(loaded.sheet.files[f].line) + ": " + image.note +
                                  ", which an earlier FILE line already names");
        continue;
      }
      // An image that was found but cannot be read throws and ends the whole load, unlike a FILE
      // line without an image, which is noted and passed over.
      Measure(&image, layout, loaded.sheet);
      loaded.images.push_back(std::move(image));
    }
    if (loaded.images.empty()) throw FileError(loaded.problems.empty() ? input + ": no image" : loaded.problems[0]);
    return loaded;
  }

  std::string bytes;
  // The tag comes before any sheet file. If its text does not parse, the error is final and no
  // file beside the image is tried.
  if (ReadEmbeddedSheet(input, &bytes)) {
    loaded.embedded = true;
    loaded.origin = "the tag item Cuesheet of " + input;
    loaded.sheet = ParseOrFail(bytes, text, loaded.origin);
  } else {
    const std::string stem = StemOf(input);
    // For X.ape this tries X.cue, then X.ape.cue. The first regular file is taken, even if parsing
    // it then fails.
    for (const std::string& candidate : {stem + ".cue", input + ".cue"}) {
      if (!IsRegularFile(candidate)) continue;
      loaded.sheet_path = candidate;
      loaded.origin = candidate;
      loaded.sheet = ParseOrFail(ReadSheetFile(candidate), text, candidate);
      break;
    }
    if (loaded.origin.empty()) {
      // Say why when it is not an image at all.
      OpenedApe opened;
      std::string error;
      if (!OpenStream(input, &opened, &error)) throw FileError(input + ": " + error);
      throw FileError(input + ": no CUE sheet: neither a tag item Cuesheet nor " + BaseName(stem) + ".cue or " +
                      BaseName(input) + ".cue beside it");
    }
  }
  CueImage image;
  image.path = input;
  image.file = FileForImage(loaded.sheet, input);
  if (image.file < 0)
    throw FileError(loaded.origin + ": the sheet names " + std::to_string(loaded.sheet.files.size()) +
                    " files and none of them is " + BaseName(input));
  Measure(&image, layout, loaded.sheet);
  loaded.images.push_back(std::move(image));
  return loaded;
}

std::vector<TrackLink> LinksTo(const std::string& folder, const vxplat::FileIdentity& image) {
  std::vector<TrackLink> links;
  std::vector<std::u16string> names;
  // An empty folder has to be listed as ".", while JoinPath below still gets the empty text, so
  // the paths returned are bare names.
  vxplat::ListFolder(FromUtf8(folder.empty() ? "." : folder).c_str(), &names);
  std::sort(names.begin(), names.end());
  for (const std::u16string& name : names) {
    const std::string utf8 = ToUtf8(name);
    // Without this check `size() - 4` would wrap round for a shorter name and substr would throw.
    if (utf8.size() < 4) continue;
    std::string extension = utf8.substr(utf8.size() - 4);
    for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (extension != ".apl") continue;
    const std::string path = JoinPath(folder, utf8);
    const APE::APELinkRecord record = APE::ProbeLinkFile(FromUtf8(path).c_str());
    vxplat::FileIdentity other;
    // A name or path that was cut could point at another file, so such a link is passed over. The
    // images are compared by file identity, not by text, so a different spelling of the same path
    // still matches.
    if (!record.found || record.name_cut || record.path_cut || !vxplat::FileIdentify(record.image_path, &other) ||
        !vxplat::SameFile(other, image))
      continue;
    links.push_back({path, record.start_block, record.finish_block});
  }
  return links;
}

}  // namespace vodaz_cli
