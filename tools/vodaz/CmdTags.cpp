// vodaz tags: list, edit, export and import the tags at the end of APE files as the plug-in
// does, and take out or put in the front cover picture.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "codec/APEStreamInfo.h"
#include "codec/APETagStore.h"
#include "codec/CodecErrors.h"
#include "codec/HandleFileIO.h"
#include "codec/LinkFile.h"
#include "codec/PictureType.h"
#include "platform/platform.h"
#include "tools/vodaz/Command.h"
#include "tools/vodaz/Json.h"
#include "tools/vodaz/OutputFile.h"
#include "tools/vodaz/TagItems.h"

namespace {

struct TagsOptions {
  std::vector<std::string> paths;
  std::vector<std::string> set;
  std::vector<std::string> remove;
  std::vector<std::string> show;
  std::string export_to;
  std::string import_from;
  std::string extract_cover;
  std::string set_cover;
  bool strip = false;
  bool no_split = false;
  bool json = false;
  vodaz_cli::OutputPolicy policy;

  bool edits() const { return strip || !set.empty() || !remove.empty() || !import_from.empty() || !set_cover.empty(); }
};

std::string TagForm(APE::CAPETagStore& store) {
  if (store.HasID3v1()) return "ID3v1 (" + vodaz_cli::Count(store.TagBytesAtEnd(), "byte") + ")";
  if (!store.HasAPE()) return "none";
  const int version = store.APEVersion();
  return std::string(version >= 2000 ? "APEv2" : (version == 1000 ? "APEv1" : "APE")) + " (version " +
         std::to_string(version) + ", " + vodaz_cli::Count(store.TagBytesAtEnd(), "byte") + ")";
}

// The item's text (values joined by "; "); false when it is not valid text.
bool ItemText(APE::CAPETagStore& store, const APE::CAPETagItem& item, std::string* text) {
  int capacity = 256;
  std::vector<char16_t> buffer(static_cast<std::size_t>(capacity));
  int result = store.GetItemText(item.GetKey().c_str(), buffer.data(), &capacity);
  if (result == APE::kErrorBadParameter) {
    buffer.assign(std::size_t(capacity), 0);
    result = store.GetItemText(item.GetKey().c_str(), buffer.data(), &capacity);
  }
  if (result != APE::kErrorSuccess) return false;
  *text = vodaz_cli::ToUtf8(buffer.data());
  return true;
}

vodaz_cli::BinaryValue Binary(const APE::CAPETagItem& item) {
  return vodaz_cli::SplitBinaryValue(item.GetKey(), item.GetValue(), static_cast<std::size_t>(item.GetValueSize()));
}

std::string ItemValue(APE::CAPETagStore& store, const APE::CAPETagItem& item) {
  if (item.GetType() == APE::kTagItemText) {
    std::string text;
    return ItemText(store, item, &text) ? text : "<invalid data>";
  }
  const vodaz_cli::BinaryValue binary = Binary(item);
  std::string text = "<binary: ";
  if (!binary.name.empty()) text += "\"" + binary.name + "\", ";
  text += vodaz_cli::Count(static_cast<std::int64_t>(binary.size), "byte");
  const std::string image = APE::PictureTypeName(APE::DetectPictureType(binary.data, binary.size));
  if (!image.empty()) text += ", " + image + " image";
  return text + ">";
}

void List(const std::string& path, APE::CAPETagStore& store, bool with_name) {
  if (with_name) std::printf("File: %s\n", vodaz_cli::Shown(path).c_str());
  std::printf("Tag: %s\n", TagForm(store).c_str());
  for (int i = 0; i < store.GetItemCount(); ++i) {
    const APE::CAPETagItem* item = store.GetItem(i);
    std::printf("%s: %s\n", vodaz_cli::Shown(vodaz_cli::ToUtf8(item->GetKey())).c_str(),
                vodaz_cli::Shown(ItemValue(store, *item)).c_str());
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
  out.Key("items").Array();
  for (int i = 0; i < store.GetItemCount(); ++i) {
    const APE::CAPETagItem& item = *store.GetItem(i);
    out.Object().Field("key", vodaz_cli::ToUtf8(item.GetKey()));
    std::string text;
    if (item.GetType() == APE::kTagItemText && ItemText(store, item, &text)) {
      out.Field("type", "text").Field("value", text);
    } else {
      const vodaz_cli::BinaryValue binary = Binary(item);
      out.Field("type", item.GetType() == APE::kTagItemText ? "invalid" : "binary");
      out.Field("size", static_cast<std::int64_t>(binary.size));
      if (!binary.name.empty()) out.Field("name", binary.name);
      const std::string image = APE::PictureTypeName(APE::DetectPictureType(binary.data, binary.size));
      if (!image.empty()) out.Field("image", image);
    }
    out.End();
  }
  out.Print();
}

// A whole file (or the standard input for "-"), at most `limit` bytes.
std::vector<std::uint8_t> ReadWhole(const std::string& path, std::int64_t limit) {
  std::vector<std::uint8_t> bytes;
  if (path == "-") {
    vxplat::SetBinaryMode(vxplat::StdStream::kIn);
    std::uint8_t chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) {
      bytes.insert(bytes.end(), chunk, chunk + got);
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
  if (size > limit) {
    vxplat::FileClose(file);
    throw vodaz_cli::FileError(path + ": too large (at most " + vodaz_cli::Count(limit, "byte") + ")");
  }
  bytes.resize(static_cast<std::size_t>(size > 0 ? size : 0));
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::uint32_t got = 0;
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
  if (has_stream || APE::ProbeLinkFile(vodaz_cli::FromUtf8(path).c_str()).found) return;
  throw vodaz_cli::FileError(path + ": not an APE, MAC or APL file; refusing to write a tag into it");
}

std::string BaseName(const std::string& path) {
  std::size_t base = path.size();
  while (base > 0 && path[base - 1] != '/' && !(vxplat::kPathSeparator == u'\\' && path[base - 1] == '\\')) --base;
  return path.substr(base);
}

void SetText(APE::CAPETagStore& store, const std::string& key, const std::string& value, bool split) {
  const std::u16string key16 = vodaz_cli::FromUtf8(key);
  const std::u16string value16 = vodaz_cli::FromUtf8(value);
  if (store.SetItemText(key16.c_str(), value16.c_str(), split) != APE::kErrorSuccess && !value.empty())
    throw vodaz_cli::FileError("cannot set \"" + key +
                               "\" (read-only item, a key that is not printable ASCII, or the tag is full)");
}

void Edit(const TagsOptions& o, APE::CAPETagStore& store) {
  if (o.strip) store.ClearItems();
  for (const std::string& key : o.remove) {
    const std::u16string key16 = vodaz_cli::FromUtf8(key);
    const int index = store.FindItem(key16.c_str());
    if (index < 0) throw vodaz_cli::FileError("no item \"" + key + "\"");
    if (store.RemoveItem(index) != APE::kErrorSuccess) throw vodaz_cli::FileError("cannot remove \"" + key + "\"");
  }
  if (!o.import_from.empty()) {
    const std::vector<std::uint8_t> bytes = ReadWhole(o.import_from, 64 << 20);
    const std::string text(bytes.begin(), bytes.end());
    std::size_t begin = 0;
    while (begin < text.size()) {
      std::size_t end = text.find('\n', begin);
      if (end == std::string::npos) end = text.size();
      std::string key, value;
      if (vodaz_cli::ParseImportLine(text.substr(begin, end - begin), &key, &value)) SetText(store, key, value, true);
      begin = end + 1;
    }
  }
  for (const std::string& assignment : o.set) {
    const std::size_t equals = assignment.find('=');
    if (equals == std::string::npos || equals == 0)
      throw vodaz_cli::FileError("--set needs KEY=VALUE, got \"" + assignment + "\"");
    SetText(store, assignment.substr(0, equals), assignment.substr(equals + 1), !o.no_split);
  }
  if (!o.set_cover.empty()) {
    const std::vector<std::uint8_t> picture = ReadWhole(o.set_cover, vodaz_cli::kMaxCoverBytes);
    if (picture.empty()) throw vodaz_cli::FileError(o.set_cover + ": the picture is empty");
    const std::string name = o.set_cover == "-" ? std::string("cover") : BaseName(o.set_cover);
    std::vector<std::uint8_t> value(name.begin(), name.end());
    value.push_back(0);
    value.insert(value.end(), picture.begin(), picture.end());
    if (value.size() > static_cast<std::size_t>(vodaz_cli::kMaxCoverBytes))
      throw vodaz_cli::FileError(o.set_cover + ": the picture is too large");
    if (store.SetItemBinary(vodaz_cli::kFrontCoverKey, value.data(), static_cast<std::int32_t>(value.size()),
                            APE::kTagItemBinary) != APE::kErrorSuccess)
      throw vodaz_cli::FileError("cannot set the cover (a read-only item, or the tag is full)");
  }
}

void Export(const TagsOptions& o, const std::string& path, APE::CAPETagStore& store) {
  std::string text;
  int skipped = 0;
  for (int i = 0; i < store.GetItemCount(); ++i) {
    const APE::CAPETagItem& item = *store.GetItem(i);
    std::string value;
    if (item.GetType() != APE::kTagItemText || !ItemText(store, item, &value)) {
      ++skipped;
      continue;
    }
    text += vodaz_cli::ExportLine(vodaz_cli::ToUtf8(item.GetKey()), value) + "\n";
  }
  vodaz_cli::OutputPolicy policy = o.policy;
  policy.text = true;
  vodaz_cli::OutputFile out(o.export_to, vodaz_cli::IdentifyInput(path), policy);
  out.Write(text.data(), text.size());
  out.Commit();
  if (skipped && vodaz_cli::CurrentVerbosity() != vodaz_cli::Verbosity::kQuiet)
    std::fprintf(stderr, "vodaz: %s: %s not exported (use --extract-cover for the cover)\n", path.c_str(),
                 vodaz_cli::Count(skipped, "binary item").c_str());
}

void ExtractCover(const TagsOptions& o, const std::string& path, APE::CAPETagStore& store) {
  const int index = store.FindItem(vodaz_cli::kFrontCoverKey);
  const APE::CAPETagItem* item = index < 0 ? nullptr : store.GetItem(index);
  if (!item || item->GetType() == APE::kTagItemText) throw vodaz_cli::FileError(path + ": no front cover picture");
  const vodaz_cli::BinaryValue binary = Binary(*item);
  if (binary.size == 0) throw vodaz_cli::FileError(path + ": the front cover item holds no picture");
  vodaz_cli::OutputFile out(o.extract_cover, vodaz_cli::IdentifyInput(path), o.policy);
  out.Write(binary.data, binary.size);
  out.Commit();
  if (vodaz_cli::CurrentVerbosity() == vodaz_cli::Verbosity::kVerbose)
    std::fprintf(stderr, "%s: cover \"%s\" (%s) written to %s\n", path.c_str(), binary.name.c_str(),
                 vodaz_cli::Count(static_cast<std::int64_t>(binary.size), "byte").c_str(), o.extract_cover.c_str());
}

// One file: list, show or edit. Throws FileError.
void TagsOne(const TagsOptions& o, const std::string& path, bool several) {
  const std::u16string name = vodaz_cli::FromUtf8(path);
  if (name.size() >= APE::kMaxIOName) throw vodaz_cli::FileError(path + ": the name is too long");
  if (const std::string reason = vodaz_cli::NotAFileReason(path); !reason.empty())
    throw vodaz_cli::FileError(path + ": " + reason);
  APE::CHandleFileIO file;
  if (file.Open(name.c_str(), !o.edits()) != APE::kIOSuccess)
    throw vodaz_cli::FileError(path + ": cannot open: " + vodaz_cli::OsReason());
  // Through the stream's header when there is one, so that no tag is looked for inside the
  // audio; a file without a readable header (a link file) is read as it is.
  int code = 0;
  APE::CAPEStreamInfo info(&file, nullptr, &code);
  std::unique_ptr<APE::CAPETagStore> plain;
  if (code != APE::kErrorSuccess) plain = std::make_unique<APE::CAPETagStore>(&file);
  APE::CAPETagStore& store = plain ? *plain : *info.tag_store();
  if (o.edits()) {
    RequireMonkeysAudio(path, code == APE::kErrorSuccess);
    if (file.IsReadOnly()) throw vodaz_cli::FileError(path + ": the file is read-only or cannot be written");
    Edit(o, store);
    if (store.HasUnloadedItems())
      throw vodaz_cli::FileError(path + ": the tag holds items that could not be read (a key with a control " +
                                 "character, or more than " + std::to_string(APE::kMaxTagItems) +
                                 " items); saving would delete them, so the file is unchanged");
    const int result = store.Save();
    if (result != APE::kErrorSuccess)
      throw vodaz_cli::FileError(path + ": saving the tag failed (" + vodaz_cli::CodecErrorText(result) +
                                 "); the file is unchanged");
    store.ReadTags();
  }
  bool listed = false;
  for (const std::string& key : o.show) {
    const std::u16string key16 = vodaz_cli::FromUtf8(key);
    const int index = store.FindItem(key16.c_str());
    if (index < 0) throw vodaz_cli::FileError(path + ": no item \"" + key + "\"");
    std::printf("%s%s\n", several ? vodaz_cli::Shown(path + ": ").c_str() : "",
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
  if (o.json)
    ListJson(path, store);
  else if (!listed && !(o.edits() && vodaz_cli::CurrentVerbosity() == vodaz_cli::Verbosity::kQuiet))
    List(path, store, several);
}

void Run(const TagsOptions& o) {
  if (o.paths.size() > 1 && (!o.export_to.empty() || !o.extract_cover.empty()))
    vodaz_cli::Fail("--export and --extract-cover write one file: give one input", vodaz_cli::kExitUsage);
  if (o.json && (!o.show.empty() || !o.export_to.empty() || !o.extract_cover.empty()))
    vodaz_cli::Fail("--json lists every item: not with --show, --export or --extract-cover", vodaz_cli::kExitUsage);
  if (o.import_from == "-" && o.set_cover == "-")
    vodaz_cli::Fail("the standard input can be read only once", vodaz_cli::kExitUsage);
  // A picture or export file being written is removed when interrupted.
  if (!o.export_to.empty() || !o.extract_cover.empty()) vxplat::CatchInterrupts();
  int failed = 0;
  bool first = true;
  for (const std::string& path : o.paths) {
    vodaz_cli::CheckInterrupt();
    if (!first && !o.json && o.show.empty()) std::printf("\n");
    first = false;
    try {
      TagsOne(o, path, o.paths.size() > 1);
    } catch (const vodaz_cli::FileError& e) {
      std::fflush(stdout);
      std::fprintf(stderr, "vodaz: %s\n", vodaz_cli::Shown(e.what(), true).c_str());
      ++failed;
    }
  }
  std::fflush(stdout);
  if (failed) throw CLI::RuntimeError(vodaz_cli::kExitFailed);
}

const bool registered =
    vodaz_cli::RegisterCommand("tags", "List or edit the APE/ID3v1 tags of files", [](CLI::App* cmd) {
      auto o = std::make_shared<TagsOptions>();
      cmd->add_option("FILE", o->paths, "The APE, MAC or APL files")->required();
      cmd->add_option("--set", o->set, "Set an item as text: KEY=VALUE (\"; \" separates values)");
      cmd->add_option("--remove", o->remove, "Remove the item KEY");
      cmd->add_flag("--strip", o->strip, "Remove every tag (applied before the other edits)");
      cmd->add_flag("--no-split", o->no_split, "Keep \";\" in --set values instead of separating values");
      cmd->add_option("--show", o->show, "Print only the value of the item KEY");
      cmd->add_option("--export", o->export_to,
                      "Write the text items to FILE (- for the standard output) as KEY=VALUE lines");
      cmd->add_option("--import", o->import_from, "Set the items of FILE (- for the standard input), KEY=VALUE lines");
      cmd->add_option("--extract-cover", o->extract_cover,
                      "Write the front cover picture to FILE (- for the standard output)");
      cmd->add_option("--set-cover", o->set_cover, "Store the picture FILE as the front cover");
      cmd->add_flag("--json", o->json, "One JSON object per file on the standard output");
      cmd->add_flag("-f,--force", o->policy.force,
                    "Replace an existing export or cover file; write a picture to a terminal");
      cmd->footer(
          "Edits run in this order: --strip, --remove, --import, --set, --set-cover. Export files are UTF-8,\n"
          "one KEY=VALUE a line, several values joined by \"; \" as listed; \\\\, \\n and \\r stand for a backslash,\n"
          "a line break and a carriage return in a value; lines starting with # are skipped on import.");
      cmd->callback([o] { Run(*o); });
    });

}  // namespace
