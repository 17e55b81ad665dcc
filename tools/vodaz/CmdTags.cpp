// vodaz tags: list, edit and remove the tags at the end of an APE file as the plug-in does.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "codec/APETagStore.h"
#include "codec/CodecErrors.h"
#include "codec/HandleFileIO.h"
#include "tools/vodaz/Command.h"

namespace {

struct TagsOptions {
  std::string path;
  std::vector<std::string> set;
  std::vector<std::string> remove;
  bool strip = false;
  bool no_split = false;
};

std::string TagForm(APE::CAPETagStore& store) {
  char text[96];
  if (store.HasID3v1()) {
    std::snprintf(text, sizeof(text), "ID3v1 (%d bytes)", store.TagBytesAtEnd());
  } else if (store.HasAPE()) {
    const int version = store.APEVersion();
    std::snprintf(text, sizeof(text), "%s (version %d, %d bytes)",
                  version >= 2000 ? "APEv2" : (version == 1000 ? "APEv1" : "APE"), version, store.TagBytesAtEnd());
  } else {
    return "none";
  }
  return text;
}

std::string ItemValue(APE::CAPETagStore& store, const APE::CAPETagItem& item) {
  if (item.GetType() != APE::kTagItemText)
    return "<binary, " + std::to_string(item.GetValueSize()) + " bytes>";
  int capacity = 256;
  std::vector<char16_t> buffer(static_cast<std::size_t>(capacity));
  int result = store.GetItemText(item.GetKey().c_str(), buffer.data(), &capacity);
  if (result == APE::kErrorBadParameter) {
    buffer.assign(std::size_t(capacity), 0);
    result = store.GetItemText(item.GetKey().c_str(), buffer.data(), &capacity);
  }
  if (result != APE::kErrorSuccess) return "<invalid data>";
  return vodaz_cli::ToUtf8(buffer.data());
}

void List(APE::CAPETagStore& store) {
  std::printf("Tag: %s\n", TagForm(store).c_str());
  for (int i = 0; i < store.GetItemCount(); ++i) {
    const APE::CAPETagItem* item = store.GetItem(i);
    std::printf("%s: %s\n", vodaz_cli::Shown(vodaz_cli::ToUtf8(item->GetKey())).c_str(),
                vodaz_cli::Shown(ItemValue(store, *item)).c_str());
  }
}

void Run(const TagsOptions& o) {
  const std::u16string name = vodaz_cli::FromUtf8(o.path);
  if (name.size() >= APE::kMaxIOName) vodaz_cli::Fail(o.path + ": name too long");
  if (const std::string reason = vodaz_cli::NotAFileReason(o.path); !reason.empty())
    vodaz_cli::Fail(o.path + ": " + reason);
  APE::CHandleFileIO file;
  if (file.Open(name.c_str(), false) != APE::kIOSuccess) vodaz_cli::Fail(o.path + ": cannot open the file");
  APE::CAPETagStore store(&file);
  const bool edit = o.strip || !o.set.empty() || !o.remove.empty();
  if (!edit) {
    List(store);
    return;
  }
  if (file.IsReadOnly()) vodaz_cli::Fail(o.path + ": the file cannot be written");

  if (o.strip) store.ClearItems();
  for (const std::string& key : o.remove) {
    const std::u16string key16 = vodaz_cli::FromUtf8(key);
    const int index = store.FindItem(key16.c_str());
    if (index < 0) vodaz_cli::Fail("no item \"" + key + "\"");
    if (store.RemoveItem(index) != APE::kErrorSuccess) vodaz_cli::Fail("cannot remove \"" + key + "\"");
  }
  for (const std::string& assignment : o.set) {
    const std::size_t equals = assignment.find('=');
    if (equals == std::string::npos || equals == 0) vodaz_cli::Fail("--set needs KEY=VALUE, got \"" + assignment + "\"");
    const std::u16string key = vodaz_cli::FromUtf8(assignment.substr(0, equals));
    const std::u16string value = vodaz_cli::FromUtf8(assignment.substr(equals + 1));
    if (store.SetItemText(key.c_str(), value.c_str(), !o.no_split) != APE::kErrorSuccess && !value.empty())
      vodaz_cli::Fail("cannot set \"" + assignment.substr(0, equals) +
                      "\" (read-only item, a key that is not printable ASCII, or the tag is full)");
  }
  const int result = store.Save();
  if (result != APE::kErrorSuccess) vodaz_cli::Fail(o.path + ": saving the tag failed (error " + std::to_string(result) + "); the file is unchanged");
  store.ReadTags();
  List(store);
}

const bool registered = vodaz_cli::RegisterCommand("tags", "List or edit the APE/ID3v1 tags of a file", [](CLI::App* cmd) {
  auto options = std::make_shared<TagsOptions>();
  cmd->add_option("FILE", options->path, "The APE file")->required();
  cmd->add_option("--set", options->set, "Set an item as text: KEY=VALUE (\"; \" separates values)");
  cmd->add_option("--remove", options->remove, "Remove the item KEY");
  cmd->add_flag("--strip", options->strip, "Remove every tag (applied before --set)");
  cmd->add_flag("--no-split", options->no_split, "Keep \";\" in --set values instead of separating values");
  cmd->callback([options] { Run(*options); });
});

}  // namespace
