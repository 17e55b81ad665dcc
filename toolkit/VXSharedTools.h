// The host's shared modules inside this module: loading them from the installation, their
// entry points, the services the rest of the system borrows from them, and shut-down.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "toolkit/VXString.h"
#include "toolkit/VXTextSearch.h"
#include "vo_daz/IVXTools.h"

// The host modules the loader holds.
enum class VXHostModule { kTools, kReader, kPlayer, kImageApp, kTelevision };
inline constexpr int kVXHostModuleCount = 5;

inline constexpr const char16_t* kVXReaderLibraryName = u"VXReader.dll";
// The flag bit of VXLoadLibrary that also logs a failure through the tools library.
inline constexpr std::uint32_t kVXLoadLogFailure = 0x80000000u;

// The loader's state: one per module, reset at static initialisation.
class CVXSharedToolsHelper {
 public:
  struct Slot {
    vxplat::ModuleHandle module = nullptr;
    void* object = nullptr;  // what the entry point returned
    void* state = nullptr;   // the value passed to the initialise calls, passed back at shut-down
  };

  Slot slots[kVXHostModuleCount];
  vxplat::ModuleHandle owner = nullptr;         // this module (null: found from an address in it)
  bool shut_down = false;                       // nothing loads again
  bool terminating = false;                     // the process ends: no calls into other modules
  VXTextSearchFunction saved_search = nullptr;  // the search in use before the tools library's

  Slot& operator[](VXHostModule which) { return slots[static_cast<int>(which)]; }
};

// The tools library's file name (kept scrambled in the module).
VXString VXToolsLibraryName();
// The module handle the host modules are told about.
void VXSetSharedModuleOwner(vxplat::ModuleHandle module);
vxplat::ModuleHandle VXSharedModuleOwner();
// The process is ending: shut-down makes no calls into other modules.
void VXSetProcessTerminating();

// Where a module is looked for, in order: an absolute name as it is; else the module folder
// and its x64 subfolder; without a module folder, this module's folder and then the
// program folder (never the system's search path). A folder without its final separator
// gets one.
std::vector<VXString> VXModuleLoadCandidates(const VXString& name, const VXString& module_folder,
                                             const VXString& own_folder, const VXString& program_folder);

// Releases what *module holds, then loads name; false leaves *module null. A failure is
// reported on the standard error with the system's reason, and with kVXLoadLogFailure in
// flags also to the tools library's log.
bool VXLoadLibrary(vxplat::ModuleHandle* module, const VXString& name, std::uint32_t flags);
// VXLoadLibrary of each candidate in turn until one loads. The failures are reported only
// when none loads (then every one of them): a module found in its second place is no error.
bool VXLoadFirstModule(vxplat::ModuleHandle* module, const std::vector<VXString>& candidates, std::uint32_t flags);
// Loads the module into its slot and calls its entry point; true when the slot holds it.
bool LoadSharedModule(VXHostModule which, const VXString& name);
// Loads and starts the tools library; shows the "Critical Error" box on failure.
bool StartSharedTools(const VXString& module_name);
// Releases every host module in order; notify tells the tools library this module goes.
void ShutDownSharedModules(bool notify);

IVXTools* GetToolsObject(bool load);
// The tools library's services (loaded first when needed); null without them.
IVXReader* VXGetToolsReader(const char16_t* path);
IVXSettingsSection* VXGetSettingsSection(const char16_t* name);
IVXToolsLog* VXGetToolsLog();
void VXNotifyInstallPathKnown();
// The reader library's services (loaded first when needed); null without them.
IVXReader* CreateGenericReader(const char16_t* path);
IVXReader* CreateFromMemoryReader(IVXReader* source);
