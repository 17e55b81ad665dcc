// vodaz replaygain: measures the loudness of files (ReplayGain 2.0: BS.1770 integrated
// loudness against -18 LUFS) and writes the track and album gains and peaks into their tags,
// the items the player reads.
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codec/APEStreamInfo.h"
#include "codec/APETagStore.h"
#include "codec/CodecErrors.h"
#include "codec/HandleFileIO.h"
#include "codec/LinkFile.h"
#include "platform/folders.h"
#include "platform/platform.h"
#include "tools/vodaz/Command.h"
#include "tools/vodaz/CueSource.h"
#include "tools/vodaz/CueSplit.h"
#include "tools/vodaz/Jobs.h"
#include "tools/vodaz/Json.h"
#include "tools/vodaz/LoudnessMeter.h"
#include "tools/vodaz/LoudnessScan.h"
#include "tools/vodaz/Progress.h"

namespace {

using vodaz_cli::FileError;

// Measures each input's loudness and stores the resulting gains and peaks as tag items. A first
// pass reads the tags, forms the albums and marks what can be skipped; a second measures the
// inputs in order and finishes an album when its last member is reached, because its gain needs
// the loudness blocks of all its files together. A failure is kept as text with its input, so the
// other inputs go on, but an input that fails marks the album it belongs to, and then no file of
// that album is written. Removing the items takes a separate, simpler loop over the same entries.
constexpr char16_t kTrackGain[] = u"replaygain_track_gain";
constexpr char16_t kTrackPeak[] = u"replaygain_track_peak";
constexpr char16_t kAlbumGain[] = u"replaygain_album_gain";
constexpr char16_t kAlbumPeak[] = u"replaygain_album_peak";
// Older taggers' items, which the player reads before the ones above.
constexpr char16_t kOldTrackGain[] = u"Replay Gain (radio)";
constexpr char16_t kOldTrackPeak[] = u"Peak Level";

// How inputs are gathered into albums. It has no say with --cue, where Prepare takes the album
// named in each Entry instead.
enum class Grouping { kAll, kNone, kFolder, kTag };

// Filled by the option parser and read by the callback. GainRun keeps only a reference to it, so
// it has to outlive the run.
struct GainOptions {
  std::vector<std::string> paths;
  bool dry_run = false;
  bool remove = false;
  bool force = false;
  bool json = false;
  // Chooses which of the two measured peaks is stored, for tracks and albums alike. The gain comes
  // from the loudness alone.
  bool true_peak = false;
  // Accepts a scan with failed frames, but not one that stopped before its last block: that one
  // fails either way.
  bool allow_damaged = false;
  bool no_album = false;
  bool by_folder = false;
  bool by_tag = false;
  bool cue = false;
  // Empty means the folder of each image.
  std::string links_dir;
  vodaz_cli::CueOptions cue_options;
  int jobs = vodaz_cli::DefaultJobs();

  // The parser lets at most one of the three flags be given, so the order of these tests settles
  // no conflict; with none set, all inputs form one album.
  Grouping grouping() const {
    return no_album ? Grouping::kNone : by_folder ? Grouping::kFolder : by_tag ? Grouping::kTag : Grouping::kAll;
  }
};

// What is measured: a file, and with --cue the album it belongs to (its image).
struct Entry {
  // With an error set this is the input as the user gave it, not a link file.
  std::string path;
  std::string album;  // --cue: the image ("" with --no-album)
  // When not empty, the file is never opened: Prepare and RemoveGains throw this text at once, so
  // that it is reported like any other failure.
  std::string error;  // --cue: the image's links could not be found
};

// ---- The tag of an input ----

// The tag a file's gains go into: a link file's own, or the stream's (found through its
// header, so that no tag is looked for inside the audio).
class TagOfFile {
 public:
  // Leaves either plain_ or info_ set, or throws. The checks that need no open file come first, so
  // that a folder or an overlong name gets its own message and not a vague failure to open.
  TagOfFile(const std::string& path, bool write) {
    const std::u16string name = vodaz_cli::FromUtf8(path);
    if (name.size() >= APE::kMaxIOName) throw FileError("the name is too long");
    if (const std::string reason = vodaz_cli::NotAFileReason(path); !reason.empty()) throw FileError(reason);
    // Before the file is opened for writing (Windows would refuse a second opener).
    is_link_ = APE::ProbeLinkFile(name.c_str()).found;
    if (write) {
      // The operating system's reason when the file cannot be written (the tag's own open
      // falls back to reading).
      const vxplat::FileHandle probe = vxplat::FileOpen(name.c_str(), vxplat::kAccessRead | vxplat::kAccessWrite,
                                                        vxplat::kShareRead, vxplat::FileDisposition::kOpenExisting);
      // The reason is asked for right after the failed call, before another system call can
      // replace it.
      if (probe == vxplat::kInvalidFile) throw FileError("cannot be written: " + vodaz_cli::OsReason());
      // The probe shares the file for reading only. Left open, it would make Windows refuse the
      // open for writing below.
      vxplat::FileClose(probe);
    }
    if (file_.Open(name.c_str(), !write) != APE::kIOSuccess) throw FileError("cannot open: " + vodaz_cli::OsReason());
    // The open above can succeed by falling back to reading, so success alone does not prove that
    // a save will work.
    if (write && file_.IsReadOnly()) throw FileError("cannot be written: the file is read-only");
    // A link file has no audio header to go through, so its tag is read straight from the file.
    if (is_link_) {
      plain_ = std::make_unique<APE::CAPETagStore>(&file_);
      return;
    }
    int code = 0;
    info_ = std::make_unique<APE::CAPEStreamInfo>(&file_, nullptr, &code);
    if (code != APE::kErrorSuccess) throw FileError("not a Monkey's Audio file, or its header is invalid");
  }

  // Valid once the constructor has finished, when exactly one of the two owners is set. The
  // reference must not be kept longer than this object.
  APE::CAPETagStore& store() { return plain_ ? *plain_ : *info_->tag_store(); }

  bool Has(const char16_t* key) { return store().FindItem(key) >= 0; }

  // Tries a buffer of 256 units first. When that is too small, the call is relied on to leave the
  // needed size in capacity, and the second try uses it. A missing item, a failed read and an
  // empty value all give "", so callers can't tell them apart.
  std::string Text(const char16_t* key) {
    const int index = store().FindItem(key);
    if (index < 0) return "";
    int capacity = 256;
    std::vector<char16_t> buffer(static_cast<std::size_t>(capacity));
    int result = store().GetItemText(key, buffer.data(), &capacity);
    if (result == APE::kErrorBadParameter) {
      buffer.assign(static_cast<std::size_t>(capacity), 0);
      result = store().GetItemText(key, buffer.data(), &capacity);
    }
    return result == APE::kErrorSuccess ? vodaz_cli::ToUtf8(buffer.data()) : "";
  }

  // Saves the items, or says why not; the file is left as it was on failure.
  void Save() {
    // Checked before the save, because a save writes back what was loaded and would lose the rest.
    if (store().HasUnloadedItems())
      throw FileError("the tag holds items that could not be read (a key with a control character, or more than " +
                      std::to_string(APE::kMaxTagItems) +
                      " items); saving would delete them, so the file is unchanged");
    const int result = store().Save();
    if (result != APE::kErrorSuccess) {
      // Fetched before the message is put together, since the calls that build it could change the
      // system's last error.
      const std::string reason = vodaz_cli::OsReason();
      throw FileError("saving the tag failed (" + vodaz_cli::CodecErrorText(result) + ": " + reason +
                      "); the file is unchanged");
    }
  }

 private:
  // Declared before the two objects that hold its address, so that it is destroyed after them.
  APE::CHandleFileIO file_;
  // Set for a file with an audio header; it owns the tag store that store() returns.
  std::unique_ptr<APE::CAPEStreamInfo> info_;
  // Set for a link file only.
  std::unique_ptr<APE::CAPETagStore> plain_;
  bool is_link_ = false;
};

// Throws when the store refuses the item. The false turns off the splitting of a value at
// semicolons. Only the store in memory changes: the file stays as it is until Save.
void SetItem(APE::CAPETagStore& store, const char16_t* key, const std::string& value) {
  const std::u16string value16 = vodaz_cli::FromUtf8(value);
  // Replaces an item of the same key in any case, keeping its place.
  if (store.SetItemText(key, value16.c_str(), false) != APE::kErrorSuccess)
    throw FileError("cannot set \"" + vodaz_cli::ToUtf8(key) + "\" (a read-only item, or the tag is full)");
}

// Removes every item of `key` (in any case); the number removed.
int RemoveAll(APE::CAPETagStore& store, const char16_t* key) {
  int removed = 0;
  // Searches from the start after each removal, because the indexes of the remaining items may
  // have moved. Two items of one key take three searches and give 2. A refused removal has to
  // throw, or the same item would be found for ever.
  for (int index; (index = store.FindItem(key)) >= 0; ++removed)
    if (store.RemoveItem(index) != APE::kErrorSuccess)
      throw FileError("cannot remove \"" + vodaz_cli::ToUtf8(key) + "\"");
  return removed;
}

// ---- The inputs ----

struct Values {
  double loudness = 0;  // LUFS
  double gain = 0;      // dB
  double peak = 0;      // full scale 1.0
};

// What is known of one file, from Prepare to the end of its album. The scan's fields mean
// something only when scanned is true. An error can still be added after a good scan, when writing
// the tag fails.
struct Input {
  std::string path;
  std::string error;  // the input failed
  bool skipped = false;
  int album = -1;  // index into the albums, -1 for track gain only
  // Each is true only when both the gain and the peak are there; half a pair counts as missing.
  bool has_track = false, has_album = false;
  // Also the key that joins inputs: equal texts mean the same album, and an empty one means no
  // album.
  std::string album_key;  // the group's name in messages
  // The scan.
  bool scanned = false;
  // No block passed the gate, so there is no loudness, and the gain in track must not be used.
  bool silent = false;
  Values track;
  // Kept after the track's own gain is known, because the album's gate runs over the blocks of all
  // its files. The album gain is not an average of track gains.
  std::vector<double> blocks;
  // Set for failed scans too, and added to the summary.
  std::int64_t audio_ms = 0;
};

struct Album {
  std::string name;
  // Indexes into inputs_, not pointers, since that vector still grows while albums are formed.
  // They are added in ascending order, so the last one is the input that ends the album.
  std::vector<std::size_t> members;
  // Set by the failure of one member, and enough to keep the tags of all members unwritten.
  bool failed = false;
  // Stays false when the members were skipped, when one failed and when all are silent.
  bool measured = false;
  Values values;
};

// Cuts the path after its last separator, then drops that separator unless it is all that is left.
// "a/b.ape" gives "a", "/b.ape" gives "/" and "b.ape" gives ".". A backslash separates only where
// it is the platform's separator, as elsewhere it may be part of a name.
std::string FolderOf(const std::string& path) {
  std::size_t end = path.size();
  while (end > 0 && path[end - 1] != '/' && !(vxplat::kPathSeparator == u'\\' && path[end - 1] == '\\')) --end;
  return end == 0 ? "." : path.substr(0, end > 1 ? end - 1 : end);
}

// With the reference at -18 LUFS, a file at -10.5 LUFS gets -7.5 dB and one at -23 LUFS gets +5
// dB.
Values ValuesOf(double loudness, double peak) {
  return Values{loudness, vodaz_cli::kReplayGainReference - loudness, peak};
}

// Standard output is flushed first, so that on a shared terminal the error comes after the results
// printed before it.
void PrintError(const std::string& path, const std::string& error) {
  std::fflush(stdout);
  vodaz_cli::Err("vodaz: %s\n", vodaz_cli::Shown(path + ": " + error, true).c_str());
}

bool Quiet() { return vodaz_cli::CurrentVerbosity() == vodaz_cli::Verbosity::kQuiet; }

// ---- Whole-disc images: the link files of their tracks ----

// The link files in `folder` that name the image and give one of its tracks' ranges, in track
// order: those `vodaz cue --links` wrote (the same rule it uses to find them again).
std::vector<std::string> TrackLinks(const std::string& folder, const vodaz_cli::CueImage& image,
                                    std::vector<int>* missing) {
  // Links are matched by the identity of the file they lead to, not by the spelling of its path.
  vxplat::FileIdentity identity;
  if (!vxplat::FileIdentify(vodaz_cli::FromUtf8(image.path).c_str(), &identity))
    throw FileError(image.path + ": cannot open: " + vodaz_cli::OsReason());
  const std::vector<vodaz_cli::TrackLink> existing = vodaz_cli::LinksTo(folder, identity);
  std::vector<std::string> links;
  // A link belongs to a track only when both ends of its range are equal to the sheet's. Going
  // through the ranges, not the links, gives the result in track order whatever order the folder
  // was read in. The numbers of tracks without a link are added to missing.
  for (const APE::CueRange& range : image.layout.ranges) {
    std::string found;
    for (const vodaz_cli::TrackLink& link : existing)
      if (link.start == range.start && link.finish == range.finish) {
        // The first match is taken, so two links for the same range don't put a track into the
        // album twice.
        found = link.path;
        break;
      }
    if (found.empty())
      missing->push_back(range.number);
    else
      links.push_back(found);
  }
  return links;
}

// --cue: each image's track links, one album per image.
std::vector<Entry> CueEntries(const GainOptions& o) {
  std::vector<Entry> entries;
  for (const std::string& input : o.paths) {
    try {
      const vodaz_cli::LoadedCue loaded = vodaz_cli::LoadCue(input, o.cue_options.text, o.cue_options.layout);
      // Any problem with the sheet fails the whole input; only the first is reported.
      for (const std::string& problem : loaded.problems) throw FileError(problem);
      for (const vodaz_cli::CueImage& image : loaded.images) {
        std::string folder = o.links_dir.empty() ? vodaz_cli::FolderOf(image.path) : o.links_dir;
        // A link names its image relative to its own folder, which Windows finds by backslashes.
        const char separator = vxplat::kPathSeparator == u'\\' ? '\\' : '/';
        std::replace(folder.begin(), folder.end(), '/', separator);
        // An empty folder stays empty and so means the current one; a separator added to it would
        // name the root.
        if (!folder.empty() && folder.back() != separator) folder += separator;
        std::vector<int> missing;
        const std::vector<std::string> links = TrackLinks(folder, image, &missing);
        std::string tracks;
        for (int number : missing) tracks += (tracks.empty() ? "" : ", ") + std::to_string(number);
        // A hidden track without a link is usual (vodaz cue --links leaves it out).
        const bool only_hidden = missing.size() == 1 && missing[0] == 0;
        if (!missing.empty() && !only_hidden)
          throw FileError((image.path == input ? std::string() : image.path + ": ") + "no link file for track " +
                          tracks + " in " + (folder.empty() ? std::string(".") : folder) +
                          " (vodaz cue --links writes them); nothing of the image is measured");
        // Reached only when no track but the hidden one lacks a link, so an image adds all its
        // links or none.
        for (const std::string& link : links) entries.push_back({link, o.no_album ? "" : image.path, ""});
      }
    } catch (const FileError& e) {
      // The failure becomes an entry of its own, so later inputs still run. Links already added
      // for earlier images of the same sheet stay in the list.
      entries.push_back({input, o.no_album ? "" : input, e.what()});
    }
  }
  return entries;
}

// ---- --remove ----

void RemoveGains(const GainOptions& o, const std::vector<Entry>& entries) {
  vodaz_cli::Summary summary;
  for (const Entry& entry : entries) {
    const std::string& path = entry.path;
    // Asked between files, so that an interrupt noticed here doesn't fall in the middle of a save.
    vodaz_cli::CheckInterrupt();
    int removed = 0;
    std::string error;
    try {
      if (!entry.error.empty()) throw FileError(entry.error);
      // A dry run opens the file for reading only, so it does not find out whether the file could
      // be written.
      TagOfFile tag(path, !o.dry_run);
      // The older taggers' items are not in this list and stay in the tag.
      for (const char16_t* key : {kTrackGain, kTrackPeak, kAlbumGain, kAlbumPeak})
        removed += RemoveAll(tag.store(), key);
      // A file that had none of the items is not saved, and so is not touched.
      if (removed > 0 && !o.dry_run) tag.Save();
    } catch (const FileError& e) {
      error = e.what();
    }
    if (o.json) {
      vodaz_cli::JsonWriter out;
      out.Field("file", path);
      if (error.empty())
        out.Field("removed", std::int64_t{removed}).Flag("written", removed > 0 && !o.dry_run);
      else
        out.Field("error", error);
      out.Print();
    } else if (error.empty() && !Quiet()) {
      vodaz_cli::Out("%s: %s\n", vodaz_cli::Shown(path).c_str(),
                     removed == 0 ? "no ReplayGain items"
                     : o.dry_run  ? ("would remove " + vodaz_cli::Count(removed, "item")).c_str()
                                  : ("removed " + vodaz_cli::Count(removed, "item")).c_str());
    }
    if (!error.empty()) PrintError(path, error);
    summary.Add(error.empty(), 0);
  }
  std::fflush(stdout);
  // The exit code is set only after every entry has had its turn.
  if (summary.failed()) throw CLI::RuntimeError(vodaz_cli::kExitFailed);
}

// ---- Scanning and writing ----

class GainRun {
 public:
  // Takes over the entries but only refers to the options.
  GainRun(const GainOptions& o, std::vector<Entry> entries) : o_(o), entries_(std::move(entries)) {}

  void Run() {
    // Has to run first: everything below works on the inputs and albums it fills in.
    Prepare();
    std::vector<std::string> to_scan;
    // Where each input stands in the pool's list, which leaves out failed and skipped ones. For A,
    // a skipped B, and C, the list is {A, C} and this holds {0, 0, 1}; B's 0 is never used.
    std::vector<std::size_t> scan_index(inputs_.size(), 0);
    for (std::size_t i = 0; i < inputs_.size(); ++i)
      if (inputs_[i].error.empty() && !inputs_[i].skipped) {
        scan_index[i] = to_scan.size();
        to_scan.push_back(inputs_[i].path);
      }
    std::optional<vodaz_cli::ScanPool> pool;
    // With one job there is no pool, and Measure scans each file itself when its turn comes.
    if (o_.jobs > 1 && !to_scan.empty()) pool.emplace(to_scan, o_.jobs, o_.true_peak);
    // Which input ends each album: the album is finished there.
    std::vector<int> last_of(inputs_.size(), -1);
    // An album is created together with its first member, so back() is valid. Members 0 and 2 of
    // album 0 give last_of[2] = 0. Albums may interleave, as each ends at its own last member.
    for (std::size_t a = 0; a < albums_.size(); ++a) last_of[albums_[a].members.back()] = static_cast<int>(a);
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
      vodaz_cli::CheckInterrupt();
      Input& input = inputs_[i];
      if (input.error.empty() && !input.skipped) Measure(input, pool ? &*pool : nullptr, scan_index[i]);
      // Covers failures from Prepare as well as from the scan, so that errors appear in the order
      // of the inputs.
      if (!input.error.empty()) {
        PrintError(input.path, input.error);
        // Must be set before the album's last member is finished, as Finish decides by it whether
        // to write.
        if (input.album >= 0) albums_[static_cast<std::size_t>(input.album)].failed = true;
      }
      // Without an album there is nothing to wait for, so the tag is written right after the scan.
      if (input.album < 0) {
        Finish({i}, nullptr);
      } else if (last_of[i] >= 0) {
        Album& album = albums_[static_cast<std::size_t>(last_of[i])];
        Finish(album.members, &album);
      }
    }
    std::fflush(stdout);
    if (o_.dry_run && !o_.json && !Quiet()) vodaz_cli::Err("vodaz: dry run: no file was changed\n");
    summary_.Finish("scanned", true);
  }

 private:
  // Reads what each input's tag holds, forms the albums and decides what is skipped.
  void Prepare() {
    // From an album's key to its index in albums_, which stays valid while that vector grows.
    std::map<std::string, std::size_t> album_by_key;
    for (const Entry& entry : entries_) {
      const std::string& path = entry.path;
      Input input;
      input.path = path;
      try {
        if (!entry.error.empty()) throw FileError(entry.error);
        TagOfFile tag(path, false);
        input.has_track = tag.Has(kTrackGain) && tag.Has(kTrackPeak);
        input.has_album = tag.Has(kAlbumGain) && tag.Has(kAlbumPeak);
        // With --cue the tag is not asked for a grouping; the key is set from the entry after the
        // switch.
        switch (o_.cue ? Grouping::kNone : o_.grouping()) {
          case Grouping::kAll:
            input.album_key = "album";
            break;
          case Grouping::kNone:
            break;
          case Grouping::kFolder:
            input.album_key = FolderOf(path);
            break;
          case Grouping::kTag: {
            const std::string album = tag.Text(u"Album");
            std::string artist = tag.Text(u"Album Artist");
            // A second spelling used by some taggers, tried only when the first gives nothing.
            if (artist.empty()) artist = tag.Text(u"ALBUMARTIST");
            // Files without an album name get track gains only.
            if (!album.empty()) input.album_key = artist.empty() ? album : album + " / " + artist;
            break;
          }
        }
        if (o_.cue) input.album_key = entry.album;
      } catch (const FileError& e) {
        input.error = e.what();
        if (o_.cue) input.album_key = entry.album;
      }
      if (!input.album_key.empty()) {
        // The size of albums_ is the index a new album is about to get. When the key is already
        // known, emplace changes nothing and returns the existing index.
        auto [at, added] = album_by_key.emplace(input.album_key, albums_.size());
        if (added) albums_.push_back(Album{input.album_key, {}});
        input.album = static_cast<int>(at->second);
        // The index this input gets from the push_back below, so nothing else may be added to
        // inputs_ in between.
        albums_[at->second].members.push_back(inputs_.size());
      }
      inputs_.push_back(std::move(input));
    }
    if (o_.force) return;
    for (Album& album : albums_) {
      // An album is skipped as a whole or not at all, since its gain needs the blocks of every
      // file. One new file among ten tagged ones has all eleven scanned.
      bool tagged = true;
      for (std::size_t m : album.members)
        tagged = tagged && inputs_[m].error.empty() && inputs_[m].has_track && inputs_[m].has_album;
      if (tagged)
        for (std::size_t m : album.members) inputs_[m].skipped = true;
    }
    // An input outside an album needs only its track items; album items it may hold are not looked
    // at.
    for (Input& input : inputs_)
      if (input.album < 0 && input.error.empty() && input.has_track) input.skipped = true;
  }

  // Fills in the scan's fields or sets error, and writes nothing. The index is used only with a
  // pool.
  void Measure(Input& input, vodaz_cli::ScanPool* pool, std::size_t index) {
    const std::string label = "scanning " + input.path;
    vodaz_cli::TrackScan scan = pool ? pool->Scan(index, label) : vodaz_cli::ScanPath(input.path, o_.true_peak, label);
    input.audio_ms = scan.audio_ms();
    if (!scan.opened) {
      input.error = scan.error;
      return;
    }
    // The block count is compared as well, so a scan that ended early without an error code also
    // fails.
    if (scan.decode_error != 0 || scan.done_blocks != scan.total_blocks) {
      input.error = "decoding stopped: " + vodaz_cli::CodecErrorText(scan.decode_error) + " (" +
                    std::to_string(scan.done_blocks) + " of " + vodaz_cli::Count(scan.total_blocks, "block") +
                    " decoded); the file is left as it was";
      return;
    }
    if (scan.damaged && !o_.allow_damaged) {
      std::string frames = vodaz_cli::Count(scan.failed_frame_count, "frame") +
                           (scan.failed_frame_count == 1 ? " failed its check:" : " failed their check:");
      for (std::int64_t f : scan.failed_frames) frames += " " + std::to_string(f);
      // The list can be shorter than the count; the dots say that there are more frames than the
      // numbers shown.
      if (scan.failed_frame_count > static_cast<std::int64_t>(scan.failed_frames.size())) frames += " ...";
      input.error = frames + "; the file is left as it was (--allow-damaged measures it with silence for them)";
      return;
    }
    input.scanned = true;
    double loudness = 0;
    // False means that no block passed the gate. The loudness is then no measurement, and the
    // values made from it below are kept out of the output and the tags by checks of silent.
    input.silent = !vodaz_cli::GatedLoudness({&scan.measure.blocks}, &loudness);
    input.track = ValuesOf(loudness, o_.true_peak ? scan.measure.true_peak : scan.measure.sample_peak);
    // Moved only now, since the loudness above is computed from these blocks.
    input.blocks = std::move(scan.measure.blocks);
    if (o_.json || Quiet()) return;
    if (input.silent)
      vodaz_cli::Out("%s: silent (no 400 ms block above -70 LUFS): no gain items\n",
                     vodaz_cli::Shown(input.path).c_str());
    else
      vodaz_cli::Out("%s: track gain %s, peak %s (%s LUFS)%s\n", vodaz_cli::Shown(input.path).c_str(),
                     vodaz_cli::GainText(input.track.gain).c_str(), vodaz_cli::PeakText(input.track.peak).c_str(),
                     vodaz_cli::LufsText(input.track.loudness).c_str(),
                     scan.damaged ? " (damaged frames as silence)" : "");
  }

  // The inputs of one album (or one input without album) are measured: the album's values,
  // then the tags.
  void Finish(const std::vector<std::size_t>& members, Album* album) {
    if (album && !album->failed) {
      std::vector<const std::vector<double>*> lists;
      double peak = 0;
      bool any = false;
      for (std::size_t m : members) {
        const Input& input = inputs_[m];
        // In an album without a failure, either all members were skipped or all were scanned. For
        // a skipped album any stays false and no gain is computed.
        if (!input.scanned) continue;
        any = true;
        // A silent member takes part too: its blocks go through the common gate and its peak
        // counts.
        lists.push_back(&input.blocks);
        peak = std::max(peak, input.track.peak);
      }
      double loudness = 0;
      // False when the whole album is silent; measured then stays false.
      if (any && vodaz_cli::GatedLoudness(lists, &loudness)) {
        album->measured = true;
        album->values = ValuesOf(loudness, peak);
        if (!o_.json && !Quiet())
          vodaz_cli::Out(
              "album%s (%s): gain %s, peak %s (%s LUFS)\n",
              o_.grouping() == Grouping::kAll && !o_.cue ? "" : (" " + vodaz_cli::Shown(album->name)).c_str(),
              vodaz_cli::Count(static_cast<std::int64_t>(members.size()), "file").c_str(),
              vodaz_cli::GainText(album->values.gain).c_str(), vodaz_cli::PeakText(album->values.peak).c_str(),
              vodaz_cli::LufsText(album->values.loudness).c_str());
      }
    }
    if (album && album->failed) {
      bool scanned = false;
      for (std::size_t m : members) scanned = scanned || inputs_[m].scanned;
      // If no member was scanned, each failure has been reported already and there is no gain
      // whose loss needs explaining.
      if (scanned)
        PrintError(o_.grouping() == Grouping::kAll && !o_.cue ? std::string("album") : "album " + album->name,
                   "not written: a file of the album failed, so its album gain would be wrong");
    }
    for (std::size_t m : members) {
      Input& input = inputs_[m];
      bool written = false;
      // A failed album holds back the track gains of its good members as well, so they are
      // measured again next time.
      if (input.scanned && !input.silent && !(album && album->failed)) {
        try {
          if (!o_.dry_run) Write(input, album && album->measured ? &album->values : nullptr);
          // Reached only when Write did not throw, and stays false in a dry run.
          written = !o_.dry_run;
        } catch (const FileError& e) {
          // Kept with the input so that the JSON and the summary show it. The album is not marked
          // as failed here, so its other members are still written.
          input.error = e.what();
          PrintError(input.path, input.error);
        }
      } else if (input.skipped && !o_.json && !Quiet()) {
        vodaz_cli::Out("%s: skipped: it has its ReplayGain items (--force measures it again)\n",
                       vodaz_cli::Shown(input.path).c_str());
      }
      if (written && vodaz_cli::CurrentVerbosity() == vodaz_cli::Verbosity::kVerbose)
        vodaz_cli::Out("%s: written\n", vodaz_cli::Shown(input.path).c_str());
      // The objects of an album's files come out together, once the album is finished.
      if (o_.json) PrintJson(input, album, written);
      // Skipped inputs are left out of the summary.
      if (!input.skipped) summary_.Add(input.error.empty(), input.audio_ms);
    }
  }

  void Write(const Input& input, const Values* album) {
    // Opens the file anew and reads its tag again, since the one Prepare read was closed long
    // before.
    TagOfFile tag(input.path, true);
    APE::CAPETagStore& store = tag.store();
    const std::string gain = vodaz_cli::GainText(input.track.gain);
    const std::string peak = vodaz_cli::PeakText(input.track.peak);
    SetItem(store, kTrackGain, gain);
    SetItem(store, kTrackPeak, peak);
    // Null for an input without an album. Album items already in the tag are then left as they
    // are.
    if (album) {
      SetItem(store, kAlbumGain, vodaz_cli::GainText(album->gain));
      SetItem(store, kAlbumPeak, vodaz_cli::PeakText(album->peak));
    }
    // The player shows these before the items above: they must not keep an old gain.
    if (tag.Has(kOldTrackGain)) SetItem(store, kOldTrackGain, gain);
    // The older items are brought up to date only where they exist, never added. Each is tested
    // alone, because a file may have just one of them.
    if (tag.Has(kOldTrackPeak)) SetItem(store, kOldTrackPeak, peak);
    // A single save after all the items, so a refused item throws before the file is changed.
    tag.Save();
  }

  void PrintJson(const Input& input, const Album* album, bool written) {
    vodaz_cli::JsonWriter out;
    out.Field("file", input.path);
    // A failed input gives an object with its name and the error only.
    if (!input.error.empty()) {
      out.Field("error", input.error);
      out.Print();
      return;
    }
    // The values as the items hold them (two decimals for dB and LUFS, six for peaks).
    const auto number = [&](const char* key, const std::string& text) { out.Key(key).NumberText(text); };
    out.Flag("skipped", input.skipped);
    if (input.scanned) {
      out.Flag("silent", input.silent);
      if (!input.silent) {
        // Gains use the LUFS form here, not the tag's, because a JSON number takes no unit.
        number("track_gain", vodaz_cli::LufsText(input.track.gain));
        number("track_peak", vodaz_cli::PeakText(input.track.peak));
        number("track_loudness", vodaz_cli::LufsText(input.track.loudness));
      }
      // A silent file gets no album values even if its album has them, as none are written into
      // it.
      if (album && album->measured && !input.silent) {
        number("album_gain", vodaz_cli::LufsText(album->values.gain));
        number("album_peak", vodaz_cli::PeakText(album->values.peak));
        number("album_loudness", vodaz_cli::LufsText(album->values.loudness));
      }
    }
    // False for a skipped or silent file and in a dry run.
    out.Flag("written", written);
    out.Print();
  }

  // A reference to the caller's options, not a copy.
  const GainOptions& o_;
  const std::vector<Entry> entries_;
  // In the order of entries_; album members and last_of refer to it by index.
  std::vector<Input> inputs_;
  std::vector<Album> albums_;
  vodaz_cli::Summary summary_;
};

// Initialised before main runs, which is how the command gets registered. The value itself serves
// only to make the call happen.
const bool registered = vodaz_cli::RegisterCommand(
    "replaygain", "Measure loudness and write ReplayGain 2.0 track and album gains into the tags", [](CLI::App* cmd) {
      // Shared with the callback, which runs after this function has returned, when the command
      // line has been parsed.
      auto o = std::make_shared<GainOptions>();
      cmd->add_option("FILE", o->paths, "The APE, MAC or APL files")->required();
      cmd->add_flag("-n,--dry-run", o->dry_run, "Measure and print, but write nothing");
      cmd->add_flag("--remove", o->remove, "Remove the four ReplayGain items instead of measuring");
      cmd->add_flag("-f,--force", o->force, "Measure files that already carry their ReplayGain items too");
      cmd->add_flag("--json", o->json, "One JSON object per file on the standard output");
      cmd->add_flag("--true-peak", o->true_peak, "Peaks of the 4x oversampled signal instead of the samples");
      cmd->add_flag("--allow-damaged", o->allow_damaged,
                    "Measure a file with damaged frames (as silence for them) instead of leaving it");
      auto* none = cmd->add_flag("--no-album", o->no_album, "Track gains only");
      auto* folder = cmd->add_flag("--album-by-folder", o->by_folder, "The files of each folder form an album");
      auto* tag = cmd->add_flag("--album-by-tag", o->by_tag,
                                "Files with the same Album and Album Artist (else Album) form an album");
      none->excludes(folder, tag);
      folder->excludes(tag);
      cmd->add_flag("--cue", o->cue,
                    "FILE names whole-disc images (or CUE sheets): measure the tracks through the link files "
                    "vodaz cue --links wrote, one album per image");
      cmd->add_option("--links-dir", o->links_dir, "--cue: the folder of the link files (default: the image's)");
      vodaz_cli::AddCueOptions(cmd, &o->cue_options, false);
      vodaz_cli::AddJobsOption(cmd, &o->jobs);
      cmd->footer(
          "The files given together form one album unless --no-album, --album-by-folder or --album-by-tag.\n"
          "Loudness is BS.1770 integrated loudness (gates at -70 LUFS and -10 LU); gain = -18 LUFS - loudness.\n"
          "Items written: replaygain_track_gain, replaygain_track_peak, replaygain_album_gain,\n"
          "replaygain_album_peak (and Replay Gain (radio), Peak Level where the file has them). An album is\n"
          "written only when every file of it was measured; a silent file gets no items; a file with damaged\n"
          "frames is left as it was unless --allow-damaged. With -j N above 1, threads measure the frames of\n"
          "each file and the next files ahead; the results are exactly those of -j 1.");
      cmd->callback([o] {
        for (const std::string& path : o->paths)
          if (path == "-")
            vodaz_cli::Fail("the standard input cannot be tagged: give the files' names", vodaz_cli::kExitUsage);
        if (o->cue) {
          // Tested by hand because --cue still goes with --no-album, which measures the tracks of
          // an image without an album gain.
          if (o->by_folder || o->by_tag)
            vodaz_cli::Fail("--cue makes each image's tracks an album: not with --album-by-folder or --album-by-tag",
                            vodaz_cli::kExitUsage);
          vodaz_cli::ResolveCueOptions(&o->cue_options);
        } else if (!o->links_dir.empty()) {
          vodaz_cli::Fail("--links-dir goes with --cue", vodaz_cli::kExitUsage);
        }
        vxplat::CatchInterrupts();
        std::vector<Entry> entries;
        if (o->cue) {
          entries = CueEntries(*o);
        } else {
          for (const std::string& path : o->paths) entries.push_back({path, "", ""});
        }
        // Comes after the entries are made, so --remove works on the link files of --cue too.
        if (o->remove) {
          RemoveGains(*o, entries);
          return;
        }
        GainRun(*o, std::move(entries)).Run();
      });
    });

}  // namespace
