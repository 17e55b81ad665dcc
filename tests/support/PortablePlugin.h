// The plug-in as a host loads it: from the portable host folder, its exports found by name,
// through the stand-in player's loader. Programs that use it run from the portable folder
// (where Portable.dat makes it the installation), so the plug-in finds the stand-in host
// modules there.
#pragma once

#include <string>

#include "host/player/Player.h"

namespace vxtest {

class PortablePlugin : public vxhost::CPluginLibrary {
 public:
  // Loads the plug-in from the folder of this program; loaded() tells whether it loaded, and
  // error() why not.
  PortablePlugin();

  const vxplat::ModuleError& error() const { return load_error(); }
  // The plug-in's path inside the portable folder.
  static std::u16string Path() { return InstalledPath(); }
};

// One load for the whole program, as a host keeps its plug-ins; aborts when the plug-in does
// not load, since no test of it could run.
PortablePlugin& Plugin();

}  // namespace vxtest
