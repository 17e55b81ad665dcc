/*
 * Loads the plug-in from a path relative to the running program and looks up its four exports by
 * name. The shared instance is created on first use and ends the program if loading failed, so its
 * callers can use the function pointers without testing for a load failure.
 */
#include "tests/support/PortablePlugin.h"

#include <cstdio>
#include <cstdlib>

#include "platform/utf.h"

#ifndef VODAZ_PORTABLE_PLUGIN
#define VODAZ_PORTABLE_PLUGIN ""
#endif

namespace vxtest {

std::u16string PortablePlugin::Path() {
  std::u16string folder = vxplat::ModulePath(nullptr);
  // Keeps the trailing separator. Without any separator, npos + 1 wraps to 0 and the folder
  // becomes empty.
  folder.erase(folder.find_last_of(u"\\/") + 1);
  std::u16string relative = vxplat::Utf8ToWide(VODAZ_PORTABLE_PLUGIN);
  for (char16_t& c : relative)
    if (c == u'/') c = vxplat::kPathSeparator;
  return folder + relative;
}

PortablePlugin::PortablePlugin() {
  module_ = vxplat::ModuleLoad(Path().c_str(), vxplat::kLoadWithAlteredSearchPath, &error_);
  // After a failed load the four function pointers stay null.
  if (!module_) return;
  FillWaveFormatEx = reinterpret_cast<decltype(FillWaveFormatEx)>(vxplat::ModuleSymbol(module_, "FillWaveFormatEx"));
  FillWaveHeader = reinterpret_cast<decltype(FillWaveHeader)>(vxplat::ModuleSymbol(module_, "FillWaveHeader"));
  GetInputSource = reinterpret_cast<decltype(GetInputSource)>(vxplat::ModuleSymbol(module_, "GetInputSource"));
  GetFileInfo = reinterpret_cast<decltype(GetFileInfo)>(vxplat::ModuleSymbol(module_, "GetFileInfo"));
}

void PortablePlugin::Unload() {
  // The function pointers keep their old values, so they must not be called after this.
  vxplat::ModuleFree(module_);
  module_ = nullptr;
}

PortablePlugin& Plugin() {
  static PortablePlugin plugin;
  if (!plugin.loaded()) {
    std::fprintf(stderr, "the plug-in does not load from the portable folder\n");
    std::abort();
  }
  return plugin;
}

}  // namespace vxtest
