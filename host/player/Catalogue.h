// The stand-in player's catalogue and edit commands: every property and the summary of a
// file, fields set, committed, tags stripped, through the plug-in's GetFileInfo only.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/player/Player.h"

namespace vxhost {

// The properties the player asks for: the stream's, then the tag fields it knows.
inline constexpr const char16_t* kCatalogueProperties[] = {
    u"Bitrate",  u"Duration", u"Sample Rate", u"Bit Depth",    u"Channels",     u"Compression", u"Support Tag Writing",
    u"Name",     u"Artist",   u"Album",       u"Album Artist", u"Comment",      u"Genre",       u"Year",
    u"Track #",  u"Notes",    u"Lyrics",      u"Tool Name",    u"Tool Version", u"Replay Gain", u"Peak Level",
    u"Composer", u"Keywords", u"Rating",      u"Image File",
};

struct CatalogueOptions {
  std::u16string path;
  bool properties = false;                                        // read every property and the summary
  std::vector<std::pair<std::u16string, std::u16string>> fields;  // set in this order
  bool strip = false;                                             // remove every tag (after the fields)
};

struct CatalogueReport {
  bool opened = false;
  std::vector<std::pair<std::u16string, std::u16string>> properties;  // the answered ones
  std::u16string summary;
  std::vector<std::u16string> refused;  // fields the plug-in did not take
  std::int32_t strip_result = 0;
  std::int32_t close_result = 0;
  std::string error;
};

// Exit codes of Catalogue (beside those of Play).
enum CatalogueResult : int { kCatalogued = 0, kNotOpened = 1, kNotSaved = 3 };

int Catalogue(const CPluginLibrary& plugin, const CatalogueOptions& options, CatalogueReport* report);

}  // namespace vxhost
