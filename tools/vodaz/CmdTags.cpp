// vodaz tags: list, edit, export and import the tags at the end of APE files as the plug-in
// does, and take out or put in the front cover picture.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "codec/APEStreamInfo.h"
#include "codec/APETagStore.h"
#include "codec/CodecErrors.h"
#include "codec/Decompressor.h"
#include "codec/HandleFileIO.h"
#include "codec/LinkFile.h"
#include "codec/PictureType.h"
#include "platform/platform.h"
#include "platform/utf.h"
#include "tools/vodaz/Command.h"
#include "tools/vodaz/CueTags.h"
#include "tools/vodaz/Json.h"
#include "tools/vodaz/OutputFile.h"
#include "tools/vodaz/TagItems.h"

namespace {

// Lists the tags at the end of audio files or changes them, then prints, exports or extracts from
// what the file holds. The options are checked first and the import file and cover picture are
// read into memory once, all before a tagged file is opened. Each input then goes through the same
// path: open, find the tag store, apply the edits in memory, save, read the tag again, and show
// it. Nothing reaches the disk before the save, so an edit refused on the way leaves the file
// alone. Errors are caught for each input, so one bad file does not stop the rest.
struct TagsOptions {
  std::vector<std::string> paths;
  std::vector<std::string> set;
  std::vector<std::string> remove;
  std::vector<std::string> show;
  std::string export_to;
  std::string import_from;
  std::string extract_cover;
  std::string set_cover;
  std::string cover_type = "front";  // --type: which picture --set-cover and --extract-cover mean
  std::string set_cuesheet;
  std::string extract_cuesheet;
  std::string cue_encoding;
  bool strip = false;
  bool no_split = false;
  bool merge_stacked = false;
  bool drop_stacked = false;
  bool json = false;
  bool preserve_modtime = false;
  vodaz_cli::OutputPolicy policy;
  vodaz_cli::ImportedText imported;  // --import's file, read once for every input

  // Decides whether a file is opened for writing and locked, and whether its times are kept. A new
  // option that changes the tag has to be added here, or its file would be opened for reading
  // only.
  bool edits() const {
    return strip || !set.empty() || !remove.empty() || !import_from.empty() || !set_cover.empty() || merge_stacked ||
           drop_stacked || !set_cuesheet.empty();
  }
};

// ID3v1 is tested first, as it has no APE version to ask for. From 2000 up the form is APEv2 and
// exactly 1000 is APEv1; another version below 2000 is called just APE, with its number behind it.
std::string TagForm(APE::CAPETagStore& store) {
  if (store.HasID3v1()) return "ID3v1 (" + vodaz_cli::Count(store.TagBytesAtEnd(), "byte") + ")";
  if (!store.HasAPE()) return "none";
  const int version = store.APEVersion();
  return std::string(version >= 2000 ? "APEv2" : (version == 1000 ? "APEv1" : "APE")) + " (version " +
         std::to_string(version) + ", " + vodaz_cli::Count(store.TagBytesAtEnd(), "byte") + ")";
}

// Whether the store reads the item as text: a text item, or any item of an APEv1 tag.
bool IsText(APE::CAPETagStore& store, const APE::CAPETagItem& item) {
  return item.GetType() == APE::kTagItemText || (store.HasAPE() && store.APEVersion() < 2000);
}

// A text item's values in UTF-8, exactly as stored: an APEv1 tag's text (the ANSI code page) is
// converted, and bytes of an APEv2 value that are not UTF-8 are kept for the caller to escape.
std::vector<std::string> ItemValues(APE::CAPETagStore& store, const APE::CAPETagItem& item) {
  std::vector<std::string> values =
      vodaz_cli::ItemValues(item.GetValue(), static_cast<std::size_t>(item.GetValueSize()));
  if (store.HasAPE() && store.APEVersion() < 2000)
    for (std::string& value : values) {
      // One UTF-16 unit for each byte is enough room, since no ANSI code page gives more; the
      // resize after it cuts the text to what was really converted. An ID3v1 tag has no APE
      // version and does not come this way.
      std::u16string wide(value.size(), u'\0');
      wide.resize(vxplat::AnsiToUtf16(value.data(), value.size(), wide.data(), wide.size()));
      value = vodaz_cli::ToUtf8(wide);
    }
  return values;
}

// {"A", "B"} gives "A; B". A single value "A; B" looks the same, which is why the JSON output also
// lists the values one by one.
std::string Joined(const std::vector<std::string>& values) {
  std::string text;
  for (std::size_t i = 0; i < values.size(); ++i) text += (i ? "; " : "") + values[i];
  return text;
}

// Splits a binary value into the file name in front of its first zero byte and the data after it,
// the layout in which Edit stores a cover.
vodaz_cli::BinaryValue Binary(const APE::CAPETagItem& item) {
  return vodaz_cli::SplitBinaryValue(item.GetKey(), item.GetValue(), static_cast<std::size_t>(item.GetValueSize()));
}

// For display only: a binary item is described by its name, size and picture type, and its bytes
// are never printed.
std::string ItemValue(APE::CAPETagStore& store, const APE::CAPETagItem& item) {
  if (IsText(store, item)) return Joined(ItemValues(store, item));
  const vodaz_cli::BinaryValue binary = Binary(item);
  std::string text = "<binary: ";
  if (!binary.name.empty()) text += "\"" + binary.name + "\", ";
  text += vodaz_cli::Count(static_cast<std::int64_t>(binary.size), "byte");
  // Empty when the first bytes match no known picture; the type is then left out and not guessed
  // from the name.
  const std::string image = APE::PictureTypeName(APE::DetectPictureType(binary.data, binary.size));
  if (!image.empty()) text += ", " + image + " image";
  return text + ">";
}

const char* kUnreadItems = "the tag holds items that could not be read; they are not shown";

// Whether a listing of several lines was printed, which the next one is set apart from.
bool g_listed = false;

// Tags in front of the one read are not shown; say that they are there.
std::string StackedNote(APE::CAPETagStore& store) {
  // An empty result means there is nothing to say, and List then prints no line for it.
  const int stacked = store.StackedTagCount();
  if (stacked == 0) return "";
  return vodaz_cli::Count(stacked, "earlier tag") + " in front of this one, not shown (an edit needs " +
         "--merge-stacked or --drop-stacked)";
}

void List(const std::string& path, APE::CAPETagStore& store, bool with_name) {
  // The blank line goes in front of the second and later listings, so that none is left over at
  // the start or the end.
  if (g_listed) vodaz_cli::Out("\n");
  g_listed = true;
  if (with_name) vodaz_cli::Out("File: %s\n", vodaz_cli::Shown(path).c_str());
  vodaz_cli::Out("Tag: %s\n", TagForm(store).c_str());
  if (const std::string note = StackedNote(store); !note.empty()) vodaz_cli::Out("Stacked: %s\n", note.c_str());
  for (int i = 0; i < store.GetItemCount(); ++i) {
    const APE::CAPETagItem* item = store.GetItem(i);
    vodaz_cli::Out("%s: %s\n", vodaz_cli::Shown(vodaz_cli::ToUtf8(item->GetKey())).c_str(),
                   vodaz_cli::Shown(ItemValue(store, *item)).c_str());
  }
  if (store.HasUnloadedItems()) {
    // Brings out the listing before the note on the error stream, so that the two appear in order
    // on a terminal.
    std::fflush(stdout);
    vodaz_cli::Err("vodaz: %s: %s\n", vodaz_cli::Shown(path, true).c_str(), kUnreadItems);
  }
}

void ListJson(const std::string& path, APE::CAPETagStore& store) {
  vodaz_cli::JsonWriter out;
  out.Field("file", path).Key("tag");
  if (store.HasID3v1())
    out.String("ID3v1");
  else if (store.HasAPE())
    out.String(store.APEVersion() >= 2000 ? "APEv2" : "APEv1");
  else
    out.Null();
  out.Field("stacked_tags", static_cast<std::int64_t>(store.StackedTagCount()));
  out.Key("items").Array();
  for (int i = 0; i < store.GetItemCount(); ++i) {
    const APE::CAPETagItem& item = *store.GetItem(i);
    out.Object().Field("key", vodaz_cli::ToUtf8(item.GetKey()));
    if (IsText(store, item)) {
      const std::vector<std::string> values = ItemValues(store, item);
      // The joined text is for reading. The array after it keeps the exact values, even when one
      // of them contains a semicolon.
      out.Field("type", "text").Field("value", Joined(values)).Key("values").Array();
      for (const std::string& value : values) out.String(value);
      out.End();
    } else {
      const vodaz_cli::BinaryValue binary = Binary(item);
      out.Field("type", "binary");
      out.Field("size", static_cast<std::int64_t>(binary.size));
      if (!binary.name.empty()) out.Field("name", binary.name);
      const std::string image = APE::PictureTypeName(APE::DetectPictureType(binary.data, binary.size));
      if (!image.empty()) out.Field("image", image);
    }
    out.End();
  }
  // This first End closes the items array; the object of each item was closed inside the loop.
  out.End().Flag("unread_items", store.HasUnloadedItems());
  out.Print();
}

// A whole file (or the standard input for "-"), at most `limit` bytes.
std::vector<std::uint8_t> ReadWhole(const std::string& path, std::int64_t limit) {
  std::vector<std::uint8_t> bytes;
  if (path == "-") {
    // In text mode Windows would change line ends and stop at a Ctrl-Z byte, which would ruin a
    // picture.
    vxplat::SetBinaryMode(vxplat::StdStream::kIn);
    std::uint8_t chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) {
      bytes.insert(bytes.end(), chunk, chunk + got);
      // The length of the input is not known beforehand, so it is checked after each chunk. Memory
      // goes past the limit by at most one chunk of 65536 bytes. Exactly `limit` bytes are still
      // accepted.
      if (static_cast<std::int64_t>(bytes.size()) > limit)
        throw vodaz_cli::FileError("the standard input is too large");
    }
    return bytes;
  }
  const std::u16string name = vodaz_cli::FromUtf8(path);
  const vxplat::FileHandle file =
      vxplat::FileOpen(name.c_str(), vxplat::kAccessRead, vxplat::kShareRead, vxplat::FileDisposition::kOpenExisting);
  if (file == vxplat::kInvalidFile) throw vodaz_cli::FileError(path + ": cannot open: " + vodaz_cli::OsReason());
  const std::int64_t size = vxplat::FileGetSize(file);
  // Checked before the buffer is made, so a huge file given by mistake costs no memory.
  if (size > limit) {
    vxplat::FileClose(file);
    throw vodaz_cli::FileError(path + ": too large (at most " + vodaz_cli::Count(limit, "byte") + ")");
  }
  // A negative size counts as an empty file, since converted to size_t it would ask for an
  // enormous buffer.
  bytes.resize(static_cast<std::size_t>(size > 0 ? size : 0));
  std::size_t done = 0;
  // A read may bring fewer bytes than asked for, so it is repeated from where the last one ended.
  while (done < bytes.size()) {
    std::uint32_t got = 0;
    // Stops at an error and also at an early end of the file, which would otherwise loop for ever.
    // Both leave done short, and the check after the close reports that.
    if (!vxplat::FileRead(file, bytes.data() + done, static_cast<std::uint32_t>(bytes.size() - done), &got) || got == 0)
      break;
    done += got;
  }
  vxplat::FileClose(file);
  if (done != bytes.size()) throw vodaz_cli::FileError(path + ": reading failed: " + vodaz_cli::OsReason());
  return bytes;
}

// Tags are written only into the files they belong to.
void RequireMonkeysAudio(const std::string& path, bool has_stream) {
  // The file is probed for being a link only when it has no readable stream header. A text or
  // picture named by mistake is neither, and so gets no tag.
  if (has_stream || APE::ProbeLinkFile(vodaz_cli::FromUtf8(path).c_str()).found) return;
  throw vodaz_cli::FileError("not an APE, MAC or APL file; refusing to write a tag into it");
}

// "art/front.png" gives "front.png", and a path without a separator is returned whole. As in the
// other path code, a backslash counts only where it is the platform's separator.
std::string BaseName(const std::string& path) {
  std::size_t base = path.size();
  while (base > 0 && path[base - 1] != '/' && !(vxplat::kPathSeparator == u'\\' && path[base - 1] == '\\')) --base;
  return path.substr(base);
}

// With split on, a semicolon in the value separates several values. A refusal by the store is
// reported only when there was a value to set, so KEY= for an item the file doesn't have is no
// error.
void SetText(APE::CAPETagStore& store, const std::string& key, const std::string& value, bool split) {
  const std::u16string key16 = vodaz_cli::FromUtf8(key);
  const std::u16string value16 = vodaz_cli::FromUtf8(value);
  if (store.SetItemText(key16.c_str(), value16.c_str(), split) != APE::kErrorSuccess && !value.empty())
    throw vodaz_cli::FileError("cannot set \"" + key + "\" (a read-only item, or the tag is full)");
}

// An imported item: its values joined by zero bytes, as stored. A single empty value removes it.
void SetValues(APE::CAPETagStore& store, const vodaz_cli::ImportedItem& item) {
  std::string bytes;
  // {"A", "B"} becomes three bytes: A, zero, B. Such a value has to go in with its length, through
  // the binary call with the text type, because a zero-terminated string would end after the first
  // value.
  for (std::size_t i = 0; i < item.values.size(); ++i)
    bytes += (i ? std::string(1, '\0') : std::string()) + item.values[i];
  const std::u16string key16 = vodaz_cli::FromUtf8(item.key);
  if (store.SetItemBinary(key16.c_str(), bytes.data(), static_cast<std::int32_t>(bytes.size()), APE::kTagItemText) !=
      APE::kErrorSuccess)
    throw vodaz_cli::FileError("cannot set \"" + item.key + "\" (a read-only item, or the tag is full)");
}

// The picture an edit stores, read once before the tag file is locked (the standard input can
// be read only once, and no save should wait on it).
struct EditInputs {
  // Stays empty when --set-cover is not given. All inputs of the run share it.
  std::vector<std::uint8_t> cover;
};

EditInputs ReadEditInputs(const TagsOptions& o) {
  EditInputs in;
  if (!o.set_cover.empty()) in.cover = ReadWhole(o.set_cover, vodaz_cli::kMaxCoverBytes);
  return in;
}

// What a failed save did to the file, in the message.
std::string SaveFailure(const APE::TagSaveReport& report) {
  using State = APE::TagSaveState;
  std::string reason = report.reason;
  // Uses the system error noted by the save itself, since putting the file back may have replaced
  // the last one.
  if (report.os_error) reason += ": " + vodaz_cli::OsReason(report.os_error);
  switch (report.state) {
    case State::kRefused:
      // Someone else changed the tag after it was read here. Running the edit again starts from
      // that newer tag, so the message suggests it.
      if (report.result == APE::kErrorTagChanged)
        return "not saved: " + reason + " (run the edit again); the file is unchanged";
      return "not saved: " + reason + "; the file is unchanged";
    case State::kUnchanged:
    case State::kSaved:
      return "saving the tag failed: " + reason + "; the file is unchanged";
    case State::kOldTagWithLeftovers:
      // The two cases with leftovers differ in which tag a reader finds now, the old or the new
      // one, so each has a message of its own.
      return "saving the tag failed: " + reason + "; the file still holds the old tag, followed by " +
             vodaz_cli::Count(report.leftover_bytes, "byte") + " left over from the save (the next save removes them)";
    case State::kNewTagWithLeftovers:
      return "saving the tag failed: " + reason + "; the new tag is in the file, but " +
             vodaz_cli::Count(report.leftover_bytes, "byte") +
             " left over from the save follow it (the next save removes them)";
    case State::kUnknown:
      // Falls to the last return, the only message that does not promise a usable state of the
      // file.
      break;
  }
  return "saving the tag failed: " + reason + "; the file could not be put back as it was";
}

// Changes only the store in memory; TagsOne saves it. A throw halfway therefore leaves the file
// untouched. The order of the steps decides conflicts: with TITLE=A in the import file and --set
// TITLE=B, the tag ends up with B.
void Edit(const TagsOptions& o, const EditInputs& inputs, APE::CAPETagStore& store) {
  // Comes first, so that --strip together with --set leaves just the new items.
  if (o.strip) store.ClearItems();
  // An absent item is no error: the file then lacks it, as asked.
  for (const std::string& key : o.remove) {
    const std::u16string key16 = vodaz_cli::FromUtf8(key);
    // A negative index means the item is absent, and it must not reach RemoveItem.
    const int index = store.FindItem(key16.c_str());
    if (index >= 0 && store.RemoveItem(index) != APE::kErrorSuccess)
      throw vodaz_cli::FileError("cannot remove \"" + key + "\"");
  }
  for (const vodaz_cli::ImportedItem& item : o.imported.items) SetValues(store, item);
  for (const std::string& assignment : o.set) {
    // CheckUsage has already refused an assignment without a key or an equals sign. The first sign
    // separates, so Comment=a=b sets Comment to "a=b".
    const std::size_t equals = assignment.find('=');
    SetText(store, assignment.substr(0, equals), assignment.substr(equals + 1), !o.no_split);
  }
  if (!o.set_cover.empty()) {
    const std::vector<std::uint8_t>& picture = inputs.cover;
    // Tested before the type check, so that --force cannot store a cover without any bytes.
    if (picture.empty()) throw vodaz_cli::FileError(o.set_cover + ": the picture is empty");
    // A wrong file given by mistake (a text, the audio) would be shown as a broken cover.
    if (APE::DetectPictureType(picture.data(), picture.size()) == APE::PictureType::kNone && !o.policy.force)
      throw vodaz_cli::FileError(o.set_cover +
                                 ": not a picture (PNG, JPEG, GIF, BMP or WebP by its first bytes); --force "
                                 "stores it anyway");
    // The standard input has no file name, so a fixed one stands in the item.
    const std::string name = o.set_cover == "-" ? std::string("cover") : BaseName(o.set_cover);
    std::vector<std::uint8_t> value(name.begin(), name.end());
    // The value is the name, a zero byte and then the picture. "a.png" with a picture of 1000
    // bytes makes 5 + 1 + 1000 = 1006 bytes.
    value.push_back(0);
    value.insert(value.end(), picture.begin(), picture.end());
    // Reading limited the picture alone. The name and the zero byte come on top, so a picture just
    // under the limit can still be refused here.
    if (value.size() > static_cast<std::size_t>(vodaz_cli::kMaxCoverBytes))
      throw vodaz_cli::FileError(o.set_cover + ": the picture is too large");
    const std::u16string key = vodaz_cli::FromUtf8(vodaz_cli::CoverKey(o.cover_type));
    if (store.SetItemBinary(key.c_str(), value.data(), static_cast<std::int32_t>(value.size()), APE::kTagItemBinary) !=
        APE::kErrorSuccess)
      throw vodaz_cli::FileError("cannot set the " + o.cover_type + " picture (a read-only item, or the tag is full)");
  }
}

void Export(const TagsOptions& o, const std::string& path, APE::CAPETagStore& store) {
  std::string text;
  int skipped = 0;
  for (int i = 0; i < store.GetItemCount(); ++i) {
    const APE::CAPETagItem& item = *store.GetItem(i);
    if (!IsText(store, item)) {
      // Binary items have no form as a KEY=VALUE line; they are counted for the note at the end.
      ++skipped;
      continue;
    }
    // One line per value, as other taggers write several values of one field.
    for (const std::string& value : ItemValues(store, item))
      text += vodaz_cli::ExportLine(vodaz_cli::ToUtf8(item.GetKey()), value) + "\n";
  }
  // A copy, because the options are shared by the whole run and text mode must not carry over to a
  // cover written with the same policy.
  vodaz_cli::OutputPolicy policy = o.policy;
  policy.text = true;
  vodaz_cli::OutputFile out(o.export_to, vodaz_cli::IdentifyInput(path), policy);
  out.Write(text.data(), text.size());
  // Comes after all the text has been written, as the last step that completes the output file.
  out.Commit();
  // Goes to the error stream, since the standard output may be carrying the export itself.
  if (skipped && vodaz_cli::CurrentVerbosity() != vodaz_cli::Verbosity::kQuiet)
    vodaz_cli::Err("vodaz: %s: %s not exported (use --extract-cover for the cover)\n",
                   vodaz_cli::Shown(path, true).c_str(), vodaz_cli::Count(skipped, "binary item").c_str());
}

void ExtractCover(const TagsOptions& o, const std::string& path, APE::CAPETagStore& store) {
  const std::u16string key = vodaz_cli::FromUtf8(vodaz_cli::CoverKey(o.cover_type));
  const int index = store.FindItem(key.c_str());
  const APE::CAPETagItem* item = index < 0 ? nullptr : store.GetItem(index);
  // All items of an APEv1 tag are read as text, so a cover is found only in an APEv2 tag.
  if (!item || IsText(store, *item)) throw vodaz_cli::FileError("no " + o.cover_type + " cover picture");
  const vodaz_cli::BinaryValue binary = Binary(*item);
  // An item can hold a name and nothing after it; no empty output file is made for that.
  if (binary.size == 0) throw vodaz_cli::FileError("the " + o.cover_type + " cover item holds no picture");
  vodaz_cli::OutputFile out(o.extract_cover, vodaz_cli::IdentifyInput(path), o.policy);
  out.Write(binary.data, binary.size);
  out.Commit();
  // On the error stream, because with "-" the picture itself goes to the standard output.
  if (vodaz_cli::CurrentVerbosity() == vodaz_cli::Verbosity::kVerbose)
    vodaz_cli::Err("%s: cover \"%s\" (%s) written to %s\n", vodaz_cli::Shown(path, true).c_str(),
                   vodaz_cli::Shown(binary.name, true).c_str(),
                   vodaz_cli::Count(static_cast<std::int64_t>(binary.size), "byte").c_str(),
                   vodaz_cli::Shown(o.extract_cover, true).c_str());
}

// One file: list, show or edit. Throws FileError (a message without the file's name).
void TagsOne(const TagsOptions& o, const EditInputs& inputs, const std::string& path, bool several) {
  // After the checks of the name the steps have a fixed order: open, lock, read the tag, edit,
  // save, read again, show. The options that show or extract thus see the tag as it was saved,
  // also when they are given together with an edit.
  const std::u16string name = vodaz_cli::FromUtf8(path);
  if (name.size() >= APE::kMaxIOName) throw vodaz_cli::FileError("the name is too long");
  if (const std::string reason = vodaz_cli::NotAFileReason(path); !reason.empty()) throw vodaz_cli::FileError(reason);
  APE::CHandleFileIO file;
  // Without an edit the file is opened for reading only, so listing works on files that cannot be
  // written.
  if (file.Open(name.c_str(), !o.edits()) != APE::kIOSuccess)
    throw vodaz_cli::FileError("cannot open: " + vodaz_cli::OsReason());
  // An edit holds the file's save lock from reading the tag to saving it, so that its
  // operations apply to the tag another save (of this tool or of the player) left, never to
  // one that is about to be replaced.
  if (o.edits() && !file.IsReadOnly()) file.Lock();
  // Through the stream's header when there is one, so that no tag is looked for inside the
  // audio; a file without a readable header (a link file) is read as it is.
  int code = 0;
  // Declared after the file it reads from, so that it is destroyed before it.
  APE::CAPEStreamInfo info(&file, nullptr, &code);
  std::unique_ptr<APE::CAPETagStore> plain;
  if (code != APE::kErrorSuccess) plain = std::make_unique<APE::CAPETagStore>(&file);
  // A stream before 3.98 whose terminating data read like a tag: its last frame tells.
  if (code == APE::kErrorSuccess)
    if (const std::int64_t end = APE::OlderLayoutAudioEnd(&file); end >= 0) info.tag_store()->SetAudioEnd(end);
  // The stream's own store when its header was readable, else the plain one. All code below works
  // on this reference alone.
  APE::CAPETagStore& store = plain ? *plain : *info.tag_store();
  if (o.edits()) {
    // The first check of an edit, so a wrong file is named as such before anything about its tags
    // is reported.
    RequireMonkeysAudio(path, code == APE::kErrorSuccess);
    if (file.IsReadOnly()) throw vodaz_cli::FileError("the file is read-only or cannot be written");
    // Merging has to come before the edits, so that --remove and --set also act on items that came
    // from the earlier tags.
    if (o.merge_stacked && store.MergeStackedTags() != APE::kErrorSuccess)
      throw vodaz_cli::FileError(
          "the earlier tags cannot be merged (they hold items that cannot be read, or more than " +
          std::to_string(APE::kMaxTagItems) + " items together); the file is unchanged");
    if (o.drop_stacked) store.DropStackedTags();
    // Stops an edit given neither option. A plain listing does not come here and only mentions the
    // earlier tags.
    if (const int stacked = store.StackedTagCount(); stacked > 0)
      throw vodaz_cli::FileError(vodaz_cli::Count(stacked, "earlier tag") +
                                 " in front of the tag; saving would delete them, so the file is unchanged (give " +
                                 "--merge-stacked to keep their items, or --drop-stacked)");
    Edit(o, inputs, store);
    // Runs after Edit, so this sheet replaces a Cuesheet item that --import or --set has just put
    // in.
    if (!o.set_cuesheet.empty()) {
      APE::CueTextOptions text;
      // Without --cue-encoding the options keep their default code page.
      if (!o.cue_encoding.empty()) text.code_page = APE::CueCodePageByName(o.cue_encoding);
      vodaz_cli::StoreCuesheet(store, o.set_cuesheet, path, text);
    }
    // Asked just before the save, once all the edits have been made to the store.
    if (store.HasUnloadedItems())
      throw vodaz_cli::FileError(
          "the tag holds items that could not be read (a key with a control character, or "
          "more than " +
          std::to_string(APE::kMaxTagItems) + " items); saving would delete them, so the file is unchanged");
    if (store.Save() != APE::kErrorSuccess) throw vodaz_cli::FileError(SaveFailure(store.LastSaveReport()));
    // Drops the items in memory for those in the file, so that what is shown below is what was
    // really stored.
    store.ReadTags();
  }
  // Becomes true once an option has produced output of its own; the full list is then left out.
  bool listed = false;
  for (const std::string& key : o.show) {
    const std::u16string key16 = vodaz_cli::FromUtf8(key);
    const int index = store.FindItem(key16.c_str());
    // Ends the work on this file and counts it as failed. Values of keys named earlier have been
    // printed by then, and an edit given with --show is already saved.
    if (index < 0) throw vodaz_cli::FileError("no item \"" + key + "\"");
    // The path is put in front only when there are several inputs, so that with one file a script
    // gets the bare value.
    vodaz_cli::Out("%s%s\n", several ? vodaz_cli::Shown(path + ": ").c_str() : "",
                   vodaz_cli::Shown(ItemValue(store, *store.GetItem(index))).c_str());
    listed = true;
  }
  if (!o.export_to.empty()) {
    Export(o, path, store);
    listed = true;
  }
  if (!o.extract_cover.empty()) {
    ExtractCover(o, path, store);
    listed = true;
  }
  if (!o.extract_cuesheet.empty()) {
    vodaz_cli::ExtractCuesheet(store, path, o.extract_cuesheet, o.policy);
    listed = true;
  }
  // The full list is what is printed when nothing else was. After an edit it shows the new tag,
  // unless the run is quiet.
  if (o.json)
    ListJson(path, store);
  else if (!listed && !(o.edits() && vodaz_cli::CurrentVerbosity() == vodaz_cli::Verbosity::kQuiet))
    List(path, store, several);
}

// Misuses of the options, found before any file is touched: exit 2.
void CheckUsage(const TagsOptions& o) {
  const auto usage = [](const std::string& message) { vodaz_cli::Fail(message, vodaz_cli::kExitUsage); };
  // Each input would write to the same output file, and the last one would win.
  if (o.paths.size() > 1 && (!o.export_to.empty() || !o.extract_cover.empty() || !o.extract_cuesheet.empty()))
    usage("--export, --extract-cover and --extract-cuesheet write one file: give one input");
  // The lookup gives 0 for an unknown name. TagsOne uses the result without testing it again, so
  // the name has to be refused here.
  if (!o.cue_encoding.empty() && APE::CueCodePageByName(o.cue_encoding) == 0)
    usage("--cue-encoding: `" + o.cue_encoding + "` is not a code page we know");
  // Both would write to the standard output, or leave out the list that --json promises.
  if (o.json && (!o.show.empty() || !o.export_to.empty() || !o.extract_cover.empty()))
    usage("--json lists every item: not with --show, --export or --extract-cover");
  // Both options would read the same stream, and the second would find it at its end.
  if (o.import_from == "-" && o.set_cover == "-") usage("the standard input can be read only once");
  // An empty key means an unknown type. This is checked even when no option that uses the type is
  // given.
  if (vodaz_cli::CoverKey(o.cover_type).empty()) {
    std::string known;
    for (std::size_t i = 0; i < vodaz_cli::kCoverTypeCount; ++i)
      known += std::string(i ? ", " : "") + vodaz_cli::kCoverTypes[i];
    usage("--type: no picture \"" + o.cover_type + "\"; the format knows " + known);
  }
  if (o.merge_stacked && o.drop_stacked) usage("--merge-stacked and --drop-stacked exclude each other");
  for (const std::string& assignment : o.set) {
    const std::size_t equals = assignment.find('=');
    // "=x" has an empty key and is refused just like "x", which has no sign at all. Edit relies on
    // this when it splits the text.
    if (equals == std::string::npos || equals == 0) usage("--set needs KEY=VALUE, got \"" + assignment + "\"");
    if (!vodaz_cli::ValidKey(assignment.substr(0, equals)))
      usage("--set: the key \"" + assignment.substr(0, equals) + "\" is not printable ASCII");
    // Tests the value together with the key, as both are converted to UTF-16 later.
    if (!vxplat::IsValidUtf8(assignment)) usage("--set: \"" + assignment + "\" is not UTF-8");
  }
}

// Takes the options by non-const reference because the parsed import is stored in them for all
// inputs.
void Run(TagsOptions& o) {
  CheckUsage(o);
  if (!o.import_from.empty()) {
    std::vector<std::uint8_t> bytes;
    try {
      // The limit is 64 << 20 = 67108864 bytes, or 64 MiB.
      bytes = ReadWhole(o.import_from, 64 << 20);
    } catch (const vodaz_cli::FileError& e) {
      // An import file that cannot be read or parsed ends the whole run. It is common to all
      // inputs, so going on would give each of them an incomplete edit.
      vodaz_cli::Fail(e.what());
    }
    try {
      o.imported = vodaz_cli::ParseImport(std::string(bytes.begin(), bytes.end()), !o.no_split);
    } catch (const vodaz_cli::FileError& e) {
      vodaz_cli::Fail((o.import_from == "-" ? std::string("the standard input") : o.import_from) + ": " + e.what() +
                      "; no file was changed");
    }
    // ParseImport sets this flag when it had to fall back. The user is told because text in
    // another code page would come out as wrong letters.
    if (o.imported.ansi && vodaz_cli::CurrentVerbosity() != vodaz_cli::Verbosity::kQuiet)
      vodaz_cli::Err("vodaz: %s: not UTF-8; read in the ANSI code page (%u)\n",
                     vodaz_cli::Shown(o.import_from, true).c_str(), static_cast<unsigned>(vxplat::AnsiCodePage()));
  }
  EditInputs inputs;
  try {
    // Read before the loop, so a missing picture stops the run while all the files are still
    // unchanged.
    inputs = ReadEditInputs(o);
  } catch (const vodaz_cli::FileError& e) {
    vodaz_cli::Fail(e.what());
  }
  // A picture or export file being written is removed when interrupted.
  if (!o.export_to.empty() || !o.extract_cover.empty() || !o.extract_cuesheet.empty()) vxplat::CatchInterrupts();
  int failed = 0;
  for (const std::string& path : o.paths) {
    vodaz_cli::CheckInterrupt();
    // The times are put back once the file is closed (Windows may stamp it at the close).
    vxplat::FileTimes times;
    const std::u16string name = vodaz_cli::FromUtf8(path);
    // True only when the times were really read; otherwise times holds nothing that could be put
    // back.
    const bool keep_times = o.preserve_modtime && o.edits() && vxplat::FileGetTimes(name.c_str(), &times);
    try {
      // The file object is local to TagsOne, so the file is closed once this returns.
      TagsOne(o, inputs, path, o.paths.size() > 1);
      // The input counts as failed although its tag is saved, because the user asked for both.
      if (keep_times && !vxplat::FileSetTimes(name.c_str(), times))
        throw vodaz_cli::FileError("the tag is saved, but its times could not be kept: " + vodaz_cli::OsReason());
    } catch (const vodaz_cli::FileError& e) {
      // A failed edit leaves the file as it was: so do its times.
      if (keep_times) vxplat::FileSetTimes(name.c_str(), times);
      std::fflush(stdout);
      vodaz_cli::Err("vodaz: %s: %s\n", vodaz_cli::Shown(path, true).c_str(), vodaz_cli::Shown(e.what(), true).c_str());
      // The loop goes on with the next input; the exit code after it tells that at least one
      // failed.
      ++failed;
    }
  }
  std::fflush(stdout);
  if (failed) throw CLI::RuntimeError(vodaz_cli::kExitFailed);
}

// An option that takes exactly one value each time it is given, so that the files after it
// stay files.
template <typename T>
CLI::Option* OneValue(CLI::App* cmd, const char* name, T& target, const char* help) {
  // By default a list option takes all the words that follow, so in "--remove Title a.ape" the
  // file would become a second key. take_all at the call sites then keeps the values of every
  // repetition.
  return cmd->add_option(name, target, help)->type_size(1)->expected(1)->allow_extra_args(false);
}

// Registers the command before main runs. The name does not clash with other files' because it is
// in an unnamed namespace.
const bool registered =
    vodaz_cli::RegisterCommand("tags", "List or edit the APE/ID3v1 tags of files", [](CLI::App* cmd) {
      // The callback holds a share of it, so the targets given to the parser are still alive when
      // the command line is read and the command runs.
      auto o = std::make_shared<TagsOptions>();
      cmd->add_option("FILE", o->paths, "The APE, MAC or APL files")->required();
      OneValue(cmd, "--set", o->set, "Set an item as text: KEY=VALUE (\"; \" separates values; repeatable)")
          ->take_all();
      OneValue(cmd, "--remove", o->remove, "Remove the item KEY (repeatable; an absent item is no error)")->take_all();
      cmd->add_flag("--strip", o->strip, "Remove every tag (applied before the other edits)");
      cmd->add_flag("--no-split", o->no_split, "Keep \";\" in --set and --import values instead of separating values");
      OneValue(cmd, "--show", o->show, "Print only the value of the item KEY (repeatable)")->take_all();
      OneValue(cmd, "--export", o->export_to,
               "Write the text items to FILE (- for the standard output) as KEY=VALUE lines");
      OneValue(cmd, "--import", o->import_from, "Set the items of FILE (- for the standard input), KEY=VALUE lines");
      OneValue(cmd, "--extract-cover", o->extract_cover,
               "Write the front cover picture (or --type's) to FILE (- for the standard output)");
      OneValue(cmd, "--set-cover", o->set_cover,
               "Store the picture FILE as the front cover (or --type's); anything but PNG, JPEG, GIF, BMP or WebP "
               "only with --force");
      OneValue(cmd, "--type", o->cover_type,
               "The picture --set-cover and --extract-cover mean: front (the default), back, artist, media, ... "
               "(the item \"Cover Art (TYPE)\")");
      cmd->add_flag("--merge-stacked", o->merge_stacked,
                    "Keep the items of earlier tags in front of the tag (the tag's own win), saving one tag");
      cmd->add_flag("--drop-stacked", o->drop_stacked, "Delete earlier tags in front of the tag with the save");
      OneValue(cmd, "--set-cuesheet", o->set_cuesheet,
               "Store the CUE sheet FILE as the text item Cuesheet (UTF-8, its FILE line naming the image)");
      OneValue(cmd, "--extract-cuesheet", o->extract_cuesheet,
               "Write the item Cuesheet to FILE (- for the standard output)");
      OneValue(cmd, "--cue-encoding", o->cue_encoding, "The code page of a --set-cuesheet sheet that is not UTF-8");
      cmd->add_flag("--json", o->json, "One JSON object per file on the standard output");
      cmd->add_flag("--preserve-modtime", o->preserve_modtime,
                    "Keep the edited files' modification and access times as they were");
      cmd->add_flag("-f,--force", o->policy.force,
                    "Replace an existing export or cover file; write a picture to a terminal; store a --set-cover "
                    "file that is not a picture");
      cmd->footer(
          "Edits run in this order: --strip, --remove, --import, --set, --set-cover, --set-cuesheet. Export\n"
          "files are UTF-8, one KEY=VALUE line per value (a repeated key gives an item several values). In a\n"
          "value \\\\, \\n, \\r and \\; stand for a backslash, a line break, a carriage return and a \";\" that\n"
          "separates nothing; in a key \\\\ and \\= for a backslash and \"=\", and a leading \\# for \"#\". Lines\n"
          "starting with # are skipped on import.");
      cmd->callback([o] { Run(*o); });
    });

}  // namespace
