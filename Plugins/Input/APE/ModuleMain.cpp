// The module object and what drives it: the Windows library entry point, or on POSIX an
// ELF constructor and destructor (dlopen cannot be refused, so the exports refuse instead).
#include "ModuleMain.h"

#include "platform/platform.h"
#include "toolkit/VXApp.h"
#include "toolkit/VXSharedTools.h"
#include "toolkit/VXStringManager.h"

namespace {

// Static initialisation, in this order: the module object (which becomes the current
// application), then the string manager. The loader's state is constant-initialised
// before either; the locks of the singletons are made when first used.
VXDllApp g_app;
[[maybe_unused]] VXStringGlobals* const g_string_manager = GetStringManager();

}  // namespace

bool VXPluginStarted() { return g_app.Started(); }

#if defined(_WIN32)

extern "C" int __stdcall DllMain(void* module, unsigned long reason, void* reserved) {
  VXApp* app = VXGetCurrentApp();
  if (!app) return 0;
  // A reserved argument on detach: the process ends, and the other modules may be gone.
  if (reason == kVXProcessDetach && reserved) g_app.SetProcessTerminating();
  return static_cast<unsigned char>(app->OnDllMain(module, static_cast<std::uint32_t>(reason)));
}

#else

namespace {

// At exit() the static objects of every library are destroyed before the libraries' ELF
// destructors run; at dlclose the ELF destructor runs first. This flag tells them apart.
bool g_statics_destroyed = false;
struct StaticsSentinel {
  ~StaticsSentinel() { g_statics_destroyed = true; }
} g_statics_sentinel;

struct ModuleAttach {
  ModuleAttach() {
    if (VXApp* app = VXGetCurrentApp())
      app->OnDllMain(vxplat::ModuleOfAddress(reinterpret_cast<const void*>(&VXPluginStarted)), kVXProcessAttach);
  }
} g_module_attach;

__attribute__((destructor)) void ModuleDetach() {
  // The process is exiting: the module object is gone and so may be the host's modules.
  if (g_statics_destroyed) {
    VXSetProcessTerminating();
    return;
  }
  if (VXApp* app = VXGetCurrentApp()) app->OnDllMain(app->Module(), kVXProcessDetach);
}

}  // namespace

#endif
