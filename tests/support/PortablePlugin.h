// The plug-in as a host loads it: from the portable host folder, its exports found by name.
// Programs that use it run from the portable folder (where Portable.dat makes it the
// installation), so the plug-in finds the stand-in host modules there.
#pragma once

#include <string>

#include "platform/platform.h"
#include "vo_daz/vo_daz.h"

namespace vxtest {

class PortablePlugin {
 public:
  // Loads the plug-in from the folder of this program; loaded() tells whether it loaded.
  PortablePlugin();
  ~PortablePlugin() { Unload(); }
  PortablePlugin(const PortablePlugin&) = delete;
  PortablePlugin& operator=(const PortablePlugin&) = delete;

  bool loaded() const { return module_ != nullptr; }
  const vxplat::ModuleError& error() const { return error_; }
  void Unload();

  decltype(&::FillWaveFormatEx) FillWaveFormatEx = nullptr;
  decltype(&::FillWaveHeader) FillWaveHeader = nullptr;
  decltype(&::GetInputSource) GetInputSource = nullptr;
  decltype(&::GetFileInfo) GetFileInfo = nullptr;

  // The plug-in's path inside the portable folder.
  static std::u16string Path();

 private:
  vxplat::ModuleHandle module_ = nullptr;
  vxplat::ModuleError error_;
};

// One load for the whole program, as a host keeps its plug-ins; aborts when the plug-in does
// not load, since no test of it could run.
PortablePlugin& Plugin();

}  // namespace vxtest
