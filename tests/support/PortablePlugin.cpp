/*
 * Builds the shared plug-in on the first call to Plugin() and checks on each call that it is
 * loaded before returning it.
 */
#include "tests/support/PortablePlugin.h"

#include <cstdio>
#include <cstdlib>

namespace vxtest {

PortablePlugin::PortablePlugin() {
  std::string ignored;  // error() keeps the system's reason
  Load(Path(), &ignored);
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
