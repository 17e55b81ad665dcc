// vodaz cue: the tracks a CUE sheet gives a whole-disc image (without decoding any audio), and
// with --links one APL link file per track, tagged with the track's texts, for the player.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "codec/APETagStore.h"
#include "codec/LinkFile.h"
#include "codec/MemoryIO.h"
#include "platform/folders.h"
#include "platform/platform.h"
#include "tools/vodaz/Command.h"
#include "tools/vodaz/CueSplit.h"
#include "tools/vodaz/Json.h"
#include "tools/vodaz/OutputFile.h"

namespace {

using vodaz_cli::ToUtf8;

// The values of one run of the command. The option parser fills them, and Run() then resolves the
// cue part in place, which is why it takes the struct by non-const reference.
struct CueCommand {
  std::vector<std::string> inputs;
  bool json = false;
  bool links = false;
  bool hidden_track = false;
  std::string output_dir;
  bool force = false;
  vodaz_cli::CueOptions cue;
};

// Multiplies before dividing to keep the fraction of a second: 66150 blocks at 44100 Hz give 1500
// ms. The result is rounded down, and an unknown rate gives 0 instead of a division by zero.
std::int64_t Ms(std::int64_t blocks, std::int64_t rate) { return rate > 0 ? blocks * 1000 / rate : 0; }
// The CD time of a block position (exact at 44.1 and 48 kHz; below the position elsewhere).
std::string CdTime(std::int64_t blocks, std::int64_t rate) {
  // At 44100 Hz one CD frame, 1/75 s, is 588 blocks, so block 1000 is shown as frame 1.
  return APE::CueTimeText(rate > 0 ? blocks * APE::kCueFramesPerSecond / rate : 0);
}

// Returns null for a range with a negative track index, the audio before the first track. Callers
// use that null as their test for the hidden track. The pointer leads into the sheet and lasts
// only as long as the sheet does.
const APE::CueTrack* TrackOf(const APE::CueSheet& sheet, const APE::CueRange& range) {
  return range.track >= 0 ? &sheet.tracks[static_cast<std::size_t>(range.track)] : nullptr;
}

// Takes a pointer because Rem() gives null for a remark the sheet lacks. An absent and an empty
// text both print no line.
void DiscText(const std::string& label, const std::u16string* value) {
  if (value && !value->empty()) vodaz_cli::Out("%-11s %s\n", label.c_str(), vodaz_cli::Shown(ToUtf8(*value)).c_str());
}

void PrintList(const vodaz_cli::LoadedCue& loaded) {
  const APE::CueSheet& sheet = loaded.sheet;
  vodaz_cli::Out("Sheet:      %s (%s)\n", vodaz_cli::Shown(loaded.origin).c_str(), APE::CueEncodingName(sheet).c_str());
  DiscText("Title:", &sheet.title);
  DiscText("Performer:", &sheet.performer);
  DiscText("Songwriter:", &sheet.songwriter);
  DiscText("Catalog:", &sheet.catalog);
  DiscText("Genre:", sheet.Rem("GENRE"));
  DiscText("Date:", sheet.Rem("DATE"));
  DiscText("Disc ID:", sheet.Rem("DISCID"));
  for (const vodaz_cli::CueImage& image : loaded.images) {
    vodaz_cli::Out("Image:      %s (%lld Hz, %s)\n", vodaz_cli::Shown(image.path).c_str(),
                   static_cast<long long>(image.sample_rate),
                   vodaz_cli::Duration(Ms(image.total_blocks, image.sample_rate)).c_str());
    vodaz_cli::Out("  #  start     start        length       pregap    title / performer / ISRC\n");
    // The ranges are printed, not the sheet's tracks, so the hidden audio gets its own row and
    // each track appears under the image that holds it.
    for (const APE::CueRange& r : image.layout.ranges) {
      const APE::CueTrack* t = TrackOf(sheet, r);
      // A hidden range has no track to take texts from, so t must be tested before each use.
      std::string text = t ? ToUtf8(t->title) : "(hidden track)";
      if (t && !t->performer.empty()) text += " / " + ToUtf8(t->performer);
      if (t && !t->isrc.empty()) text += " / " + ToUtf8(t->isrc);
      vodaz_cli::Out(" %02d  %s  %s  %s  %s  %s\n", r.number, CdTime(r.start, image.sample_rate).c_str(),
                     vodaz_cli::Duration(Ms(r.start, image.sample_rate)).c_str(),
                     vodaz_cli::Duration(Ms(r.finish - r.start, image.sample_rate)).c_str(),
                     CdTime(r.pregap, image.sample_rate).c_str(), vodaz_cli::Shown(text).c_str());
    }
  }
}

// Keeps absent and empty apart, unlike the printed list: a missing remark becomes null, an empty
// title becomes "".
void TextField(vodaz_cli::JsonWriter& out, const char* key, const std::u16string* value) {
  out.Key(key);
  if (value)
    out.String(ToUtf8(*value));
  else
    out.Null();
}

void PrintJson(const vodaz_cli::LoadedCue& loaded) {
  const APE::CueSheet& sheet = loaded.sheet;
  vodaz_cli::JsonWriter out;
  out.Field("file", loaded.input);
  out.Key("sheet");
  // An embedded sheet has no path of its own, so the key is null and the flag after it tells why.
  if (loaded.embedded)
    out.Null();
  else
    out.String(loaded.sheet_path);
  out.Flag("embedded", loaded.embedded).Field("encoding", APE::CueEncodingName(sheet));
  TextField(out, "title", &sheet.title);
  TextField(out, "performer", &sheet.performer);
  TextField(out, "songwriter", &sheet.songwriter);
  TextField(out, "catalog", &sheet.catalog);
  TextField(out, "genre", sheet.Rem("GENRE"));
  TextField(out, "date", sheet.Rem("DATE"));
  TextField(out, "discid", sheet.Rem("DISCID"));
  TextField(out, "comment", sheet.Rem("COMMENT"));
  // Each Array() and Object() needs its own End(), in reverse order. Leaving one out would put the
  // keys that follow into the wrong level.
  out.Key("images").Array();
  for (const vodaz_cli::CueImage& image : loaded.images) {
    out.Object().Field("image", image.path).Field("file", ToUtf8(sheet.files[image.file].name));
    out.Field("sample_rate", image.sample_rate).Field("total_blocks", image.total_blocks);
    out.Field("length_ms", Ms(image.total_blocks, image.sample_rate));
    // The key appears only when there is a note, so readers must treat it as optional.
    if (!image.note.empty()) out.Field("note", image.note);
    out.Key("tracks").Array();
    for (const APE::CueRange& r : image.layout.ranges) {
      const APE::CueTrack* t = TrackOf(sheet, r);
      // A hidden range has the number and position keys only. The texts and flags are left out,
      // not set to null.
      out.Object().Field("number", r.number).Flag("hidden", t == nullptr);
      out.Field("start", CdTime(r.start, image.sample_rate)).Field("start_ms", Ms(r.start, image.sample_rate));
      out.Field("start_block", r.start).Field("finish_block", r.finish);
      out.Field("length_ms", Ms(r.finish - r.start, image.sample_rate));
      out.Field("pregap", CdTime(r.pregap, image.sample_rate)).Field("pregap_blocks", r.pregap);
      if (t) {
        out.Field("title", ToUtf8(t->title)).Field("performer", ToUtf8(t->performer));
        out.Field("songwriter", ToUtf8(t->songwriter)).Field("isrc", ToUtf8(t->isrc));
        out.Key("flags").Array();
        for (const std::string& flag : t->flags) out.String(flag);
        out.End();
      }
      out.End();
    }
    // Closes the track array first, then the image's object.
    out.End().End();
  }
  out.End();
  out.Key("warnings").Array();
  // Gathers messages from the sheet, the loading and each image's layout in one list of the same
  // shape, so a reader needs no separate cases.
  const auto warning = [&out](int line, const std::string& text) {
    out.Object().Field("line", line).Field("text", text).End();
  };
  for (const APE::CueMessage& m : sheet.warnings) warning(m.line, m.text);
  for (const std::string& problem : loaded.problems) warning(0, problem);  // its line is in its text
  for (const vodaz_cli::CueImage& image : loaded.images)
    for (const APE::CueMessage& m : image.layout.warnings) warning(m.line, m.text);
  out.End();
  out.Print();
}

// ---- Link files --------------------------------------------------------------

std::u16string Full(const std::string& path) { return vxplat::FullPath(vodaz_cli::FromUtf8(path).c_str()); }

// Skips empty values, so the tag gets no items without text.
void SetText(APE::CAPETagStore& store, const char16_t* key, const std::u16string& value) {
  if (!value.empty()) store.SetItemText(key, value.c_str());
}

// Adds the null test for remarks that the sheet may lack.
void SetRem(APE::CAPETagStore& store, const char16_t* key, const std::u16string* value) {
  if (value) SetText(store, key, *value);
}

// The link file's bytes: the four lines the plug-in reads, then an APE tag with the track's texts.
std::vector<std::uint8_t> LinkBytes(const vodaz_cli::LoadedCue& loaded, const APE::CueRange& range,
                                    const std::string& image_name) {
  // The positions are block numbers and not times, so the link loses nothing to rounding. The
  // lines end in CR LF, the last one included, so the tag starts on a fresh line.
  const std::string text = "[Monkey's Audio Image Link File]\r\nImage File=" + image_name +
                           "\r\nStart Block=" + std::to_string(range.start) +
                           "\r\nFinish Block=" + std::to_string(range.finish) + "\r\n";
  // The tag store works on the same memory file that holds the text, so after Save() its bytes are
  // the complete link file and no temporary file is needed.
  APE::CMemoryIO io(text.data(), text.size());
  APE::CAPETagStore store(&io);
  const APE::CueSheet& sheet = loaded.sheet;
  const APE::CueTrack* track = TrackOf(sheet, range);
  const vodaz_cli::TrackNameFields fields = vodaz_cli::FieldsOf(sheet, range);
  SetText(store, u"Title", vodaz_cli::FromUtf8(fields.title));
  SetText(store, u"Artist", vodaz_cli::FromUtf8(fields.performer));
  SetText(store, u"Album", sheet.title);
  SetText(store, u"Album Artist", sheet.performer);
  // The total is the last track's number and not the count of tracks: on a sheet with tracks 5 to
  // 7, track 6 is tagged 6/7. A sheet without tracks gives 0.
  const int total = sheet.tracks.empty() ? 0 : sheet.tracks.back().number;
  SetText(store, u"Track", vodaz_cli::FromUtf8(std::to_string(range.number) + "/" + std::to_string(total)));
  SetRem(store, u"Year", sheet.Rem("DATE"));
  SetRem(store, u"Genre", sheet.Rem("GENRE"));
  // DISCNUMBER 1 with TOTALDISCS 2 gives "1/2", and without a total just "1". A total without a
  // disc number is not written.
  if (const std::u16string* disc = sheet.Rem("DISCNUMBER")) {
    std::u16string value = *disc;
    if (const std::u16string* discs = sheet.Rem("TOTALDISCS")) value += u"/" + *discs;
    SetText(store, u"Disc", value);
  }
  SetRem(store, u"replaygain_album_gain", sheet.Rem("REPLAYGAIN_ALBUM_GAIN"));
  SetRem(store, u"replaygain_album_peak", sheet.Rem("REPLAYGAIN_ALBUM_PEAK"));
  // These items come from the track itself, so the hidden range goes without them. Only the
  // composer falls back to the sheet, when the track names no songwriter.
  if (track) {
    SetText(store, u"ISRC", track->isrc);
    SetText(store, u"Composer", track->songwriter.empty() ? sheet.songwriter : track->songwriter);
    SetRem(store, u"replaygain_track_gain", APE::FindRem(track->rem, "REPLAYGAIN_TRACK_GAIN"));
    SetRem(store, u"replaygain_track_peak", APE::FindRem(track->rem, "REPLAYGAIN_TRACK_PEAK"));
  }
  // The error is caught in WriteLinks(), so it costs this one link and not the rest.
  if (store.Save() != 0) throw vodaz_cli::FileError("the link's tag could not be made");
  return io.bytes();
}

// How the link names the image: its bare name when both share a folder (the plug-in looks
// beside the link), else the image's full path.
std::string ImageNameFor(const std::string& link_folder, const std::string& image) {
  // An empty folder means the current one, and "." gives FullPath() something to resolve.
  const std::u16string link_dir = Full(link_folder.empty() ? "." : link_folder);
  const std::u16string image_full = Full(image);
  // Without a full path the link could not name an image in another folder, so this track fails
  // instead of getting a link that leads nowhere.
  if (image_full.empty()) throw vodaz_cli::FileError(image + ": cannot find its full path: " + vodaz_cli::OsReason());
  const std::u16string image_dir = Full(vodaz_cli::FolderOf(image).empty() ? "." : vodaz_cli::FolderOf(image));
  // The folders are compared as exact text. One folder spelled in two ways therefore counts as
  // two, and the link then holds the full path, which still names the image.
  if (!link_dir.empty() && link_dir == image_dir) return vodaz_cli::BaseName(image);
  return ToUtf8(image_full);
}

// Works track by track: an error is printed, the result becomes false and the next track is tried,
// so links already written stay.
bool WriteLinks(const vodaz_cli::LoadedCue& loaded, const CueCommand& c) {
  bool ok = true;
  const std::vector<vodaz_cli::ChosenTrack> chosen =
      vodaz_cli::ChooseTracks(loaded, {}, c.hidden_track, c.cue.name_format, ".apl");
  for (const vodaz_cli::ChosenTrack& track : chosen) {
    const vodaz_cli::CueImage& image = loaded.images[track.image];
    // Without --output-dir each link goes beside its own image, so a sheet with images in several
    // folders spreads its links over them.
    const std::string folder = c.output_dir.empty() ? vodaz_cli::FolderOf(image.path) : c.output_dir;
    try {
      vxplat::FileIdentity image_identity;
      vxplat::FileIdentify(vodaz_cli::FromUtf8(image.path).c_str(), &image_identity);
      const std::string image_name = ImageNameFor(folder, image.path);
      // Both lengths are checked because they differ outside ASCII: an é is one UTF-16 unit but
      // two bytes in UTF-8. The check comes before anything is written.
      if (vodaz_cli::FromUtf8(image_name).size() >= static_cast<std::size_t>(APE::kMaxIOName) ||
          image_name.size() >= 527)
        throw vodaz_cli::FileError(image.path + ": the image's path is too long for a link file");
      // A link already there for this track (by an earlier run, under another name when a
      // title changed) is updated; so is one of ours under the track's name.
      std::string target = vodaz_cli::JoinPath(folder, track.name);
      bool ours = false;
      const std::vector<vodaz_cli::TrackLink> existing = vodaz_cli::LinksTo(folder, image_identity);
      // An earlier link is recognised by its start and finish blocks, not by its name, so a
      // changed title updates the old file instead of adding a second one. If several match, the
      // last one found is taken.
      for (const vodaz_cli::TrackLink& link : existing)
        if (link.start == track.range.start && link.finish == track.range.finish) {
          target = link.path;
          ours = true;
        }
      // Also accepts a link to this image that has the target's name but other blocks, as when the
      // sheet's times were changed since. Without this the update would need --force.
      for (const vodaz_cli::TrackLink& link : existing) ours |= link.path == target;
      vodaz_cli::OutputPolicy policy;
      // Any other file under that name is replaced only when the user asked for it with --force.
      policy.force = ours || c.force;
      policy.text = true;
      // Built before the output file is opened, so a tag that cannot be made leaves an existing
      // link unchanged.
      const std::vector<std::uint8_t> bytes = LinkBytes(loaded, track.range, image_name);
      vodaz_cli::OutputFile out(target, vodaz_cli::IdentifyInput(image.path), policy);
      out.Write(bytes.data(), bytes.size());
      out.Commit();
      // Comes after Commit(), so a link is reported only once it is complete.
      if (vodaz_cli::CurrentVerbosity() != vodaz_cli::Verbosity::kQuiet)
        vodaz_cli::Out("%s %s\n", ours ? "updated" : "wrote", vodaz_cli::Shown(target).c_str());
    } catch (const vodaz_cli::FileError& e) {
      vodaz_cli::Err("vodaz: %s\n", vodaz_cli::Shown(e.what(), true).c_str());
      ok = false;
    }
  }
  return ok;
}

void Run(CueCommand& c) {
  vodaz_cli::ResolveCueOptions(&c.cue);
  // These options have no effect on a listing, so they are refused instead of being silently
  // ignored.
  if (!c.links && (!c.output_dir.empty() || c.force || c.hidden_track))
    vodaz_cli::Fail("--output-dir, --force and --with-hidden-track go with --links", vodaz_cli::kExitUsage);
  int failed = 0;
  bool first = true;
  // A failed input is counted and the loop goes on, so one bad file does not hide the results of
  // the others. The exit code reports the failure at the end.
  for (const std::string& input : c.inputs) {
    try {
      const vodaz_cli::LoadedCue loaded = vodaz_cli::LoadCue(input, c.cue.text, c.cue.layout);
      vodaz_cli::WarnAbout(loaded);
      if (c.links) {
        // Counts the input once, however many of its links failed.
        if (!WriteLinks(loaded, c)) ++failed;
        continue;
      }
      // Puts an empty line between two lists but not before the first. An input that fails to load
      // never gets here, so it leaves first unchanged. JSON output gets no separator.
      if (!first && !c.json) vodaz_cli::Out("\n");
      first = false;
      if (c.json)
        PrintJson(loaded);
      else
        PrintList(loaded);
    } catch (const vodaz_cli::FileError& e) {
      vodaz_cli::Err("vodaz: %s\n", vodaz_cli::Shown(e.what(), true).c_str());
      // A failed input gets an object too, with just file and error, so a reader of the JSON still
      // finds an answer for it.
      if (c.json) vodaz_cli::JsonWriter().Field("file", input).Field("error", e.what()).Print();
      ++failed;
    }
  }
  // Writes out what is still buffered before the exception ends the command.
  std::fflush(stdout);
  if (failed) throw CLI::RuntimeError(vodaz_cli::kExitFailed);
}

// The initialiser of this constant registers the command during static initialisation, before main
// runs, so no list elsewhere in this file has to name it.
const bool registered = vodaz_cli::RegisterCommand(
    "cue", "List the tracks a CUE sheet gives a disc image, or write a link file per track", [](CLI::App* cmd) {
      // The options keep references to these fields and are filled after this function has
      // returned, so the struct cannot be a local. The callback's copy of the pointer keeps it
      // alive until the command has run.
      auto c = std::make_shared<CueCommand>();
      cmd->add_option("FILE", c->inputs, "Images (APE, MAC) with a sheet, or CUE sheets")->required();
      cmd->add_flag("--json", c->json, "One JSON object per input on the standard output");
      cmd->add_flag("--links", c->links, "Write one APL link file per track, tagged with the track's texts");
      cmd->add_option("-d,--output-dir", c->output_dir, "With --links: the folder for the link files");
      cmd->add_flag("-f,--force", c->force, "With --links: replace files that are not our links to the image");
      cmd->add_flag("--with-hidden-track", c->hidden_track, "With --links: a link for the audio before track 1 too");
      vodaz_cli::AddCueOptions(cmd, &c->cue, true);
      cmd->footer(
          "An image's sheet is its tag item Cuesheet, else NAME.cue, else NAME.ape.cue beside it. A sheet\n"
          "names its images by FILE; a missing one is replaced by the one APE image of that base name (or\n"
          "the sheet's, or the only one in the folder) and said. Listing reads no audio. --links names the\n"
          "files as decode --split does and updates the links of an earlier run instead of adding more.");
      // Runs after parsing, when the fields hold the user's values.
      cmd->callback([c] { Run(*c); });
    });

}  // namespace
