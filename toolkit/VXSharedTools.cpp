#include "toolkit/VXSharedTools.h"

#include <array>
#include <atomic>
#include <mutex>

#include "toolkit/CInstallationLocator.h"
#include "toolkit/VXProcessBlock.h"
#include "toolkit/VXProcessLife.h"

namespace {

// Constant-initialised, so static constructors elsewhere can already use it. Loaded modules are
// handed its address.
constinit CVXSharedToolsHelper g_helper;

// Made on first use and never destroyed: shut-down may run after static destruction.
std::recursive_mutex& LoaderLock() {
  // Recursive because the loader re-enters itself: GetToolsObject calls LoadSharedModule, and a
  // failed load may call GetToolsObject to find the log.
  static auto* lock = VXKeepForProcessLife(new std::recursive_mutex);
  return *lock;
}

// The tools library's name, scrambled so that it does not stand in the module as text.
constexpr char16_t kScramble = 0x2B5A;
// Each unit is XORed with a key that grows by 7 per index, and the same XOR restores it: 'V'
// (0x56) with 0x2B5A gives 0x2B0C at index 0. The terminator is left out.
constexpr std::array<char16_t, 11> Scrambled(const char16_t (&text)[12]) {
  std::array<char16_t, 11> out{};
  for (std::size_t i = 0; i < 11; ++i) out[i] = static_cast<char16_t>(text[i] ^ (kScramble + 7 * i));
  return out;
}
constexpr std::array<char16_t, 11> kToolsName = Scrambled(u"VXTools.dll");

// The tools object for calls that must not wait for the loader's lock (the locator, under
// its own lock, tells the tools library the installation path).
std::atomic<IVXTools*> g_published_tools{nullptr};

// The search the strings borrow while the tools library is loaded.
// Strings on any thread read it; the loader sets it under its lock.
std::atomic<IVXTextSearch*> g_tools_search{nullptr};
std::int32_t ToolsTextSearch(const char16_t* text, const char16_t* sought, std::int32_t mode) {
  // Read once, so that the null test and the call use the same pointer even if the loader clears
  // it in between.
  IVXTextSearch* search = g_tools_search.load(std::memory_order_acquire);
  return search ? search->Find(text, sought, mode) : VXFoldingTextSearch(text, sought, mode);
}

vxplat::ModuleHandle Owner() {
  // With no owner set, the module containing this very function is taken.
  return g_helper.owner ? g_helper.owner : vxplat::ModuleOfAddress(reinterpret_cast<const void*>(&Owner));
}

bool IsAbsolute(const VXString& name) {
  const char16_t* n = name.c_str();
#if !defined(_WIN32)
  if (n[0] == u'/') return true;
#endif
  // "C:\a" and "\\host\a" are absolute; "C:a" and "C:/a" are not. The tests stop at the first
  // mismatch, so nothing past the terminator of a short name is read.
  return (n[0] && n[1] == u':' && n[2] == u'\\') || (n[0] == u'\\' && n[1] == u'\\');
}

template <class F>
F Symbol(vxplat::ModuleHandle module, const char* name) {
  return reinterpret_cast<F>(vxplat::ModuleSymbol(module, name));
}

void Release(CVXSharedToolsHelper::Slot& slot) {
  vxplat::ModuleFree(slot.module);
  slot = {};
}

// The entry point of the module just loaded into its slot; false releases it.
bool Enter(VXHostModule which, CVXSharedToolsHelper::Slot& slot) {
  // Set before any entry point runs, because the calls below pass it on.
  slot.state = &g_helper;
  switch (which) {
    case VXHostModule::kTools: {
      auto entry = Symbol<VXGetToolsFunction>(slot.module, "GetVXToolsDLL");
      auto* tools = entry ? entry(kVXToolsInterfaceVersion) : nullptr;
      if (!tools) return false;
      slot.object = tools;
      tools->Attach(slot.state, Owner());
      // The release store pairs with the acquire load in VXNotifyInstallPathKnown: a thread that
      // sees the pointer also sees what was written before it.
      g_published_tools.store(tools, std::memory_order_release);
      if (IVXTextSearch* search = tools->GetTextSearch()) {
        g_tools_search.store(search, std::memory_order_release);
        // The previous search must be saved before ours replaces it, or RestoreTextSearch would
        // put ToolsTextSearch back.
        g_helper.saved_search = VXGetTextSearch();
        VXSetTextSearch(&ToolsTextSearch);
      }
      return true;
    }
    case VXHostModule::kReader: {
      auto init = Symbol<VXReaderInitFunction>(slot.module, "VXReaderInitialize");
      void* reader = init ? init(slot.state) : nullptr;
      if (!reader) return false;
      slot.object = reader;
      // The disc part is optional: a library without this export still counts as loaded.
      if (auto disc = Symbol<VXReaderInitFunction>(slot.module, "VXDiscInitialize")) disc(slot.state);
      return true;
    }
    case VXHostModule::kPlayer:
    case VXHostModule::kImageApp:
    case VXHostModule::kTelevision: {
      static const char* const kEntries[] = {"GetVXPlayerDLL", "GetVXImageAppDLL", "GetVXTelevisionDLL"};
      // The index is the distance from kPlayer, so these three enumerators must stay consecutive
      // and in the order of kEntries.
      auto entry = Symbol<VXProductEntryFunction>(
          slot.module, kEntries[static_cast<int>(which) - static_cast<int>(VXHostModule::kPlayer)]);
      auto* product = entry ? static_cast<IVXProductModule*>(entry(kVXToolsInterfaceVersion)) : nullptr;
      if (!product) return false;
      slot.object = product;
      product->Attach(slot.state);
      return true;
    }
  }
  return false;
}

void RestoreTextSearch() {
  // Without a borrowed search nothing was saved, and the current one must stay.
  if (!g_tools_search.load()) return;
  VXSetTextSearch(g_helper.saved_search);
  g_tools_search.store(nullptr);
  g_helper.saved_search = nullptr;
}

}  // namespace

VXString VXToolsLibraryName() {
  // Zero-filled with one unit more than the name, which leaves the terminator in place.
  char16_t name[12] = {};
  for (std::size_t i = 0; i < 11; ++i) name[i] = static_cast<char16_t>(kToolsName[i] ^ (kScramble + 7 * i));
  return VXString(static_cast<const char16_t*>(name));
}

void VXSetSharedModuleOwner(vxplat::ModuleHandle module) { g_helper.owner = module; }
vxplat::ModuleHandle VXSharedModuleOwner() { return Owner(); }
// Has to be called before ShutDownSharedModules, which reads the flag to choose its path.
void VXSetProcessTerminating() { g_helper.terminating = true; }

std::vector<VXString> VXModuleLoadCandidates(const VXString& name, const VXString& module_folder,
                                             const VXString& own_folder, const VXString& program_folder) {
  if (IsAbsolute(name)) return {name};
  if (!module_folder.IsEmpty())
    return {VXJoinPath(module_folder, name.c_str()), VXJoinPath(VXJoinPath(module_folder, u"x64"), name.c_str())};
  std::vector<VXString> candidates;
  if (!own_folder.IsEmpty()) candidates.push_back(VXJoinPath(own_folder, name.c_str()));
  if (!program_folder.IsEmpty() && VXString::CompareNoCase(program_folder.c_str(), own_folder.c_str()) != 0)
    candidates.push_back(VXJoinPath(program_folder, name.c_str()));
  return candidates;
}

namespace {

// VXLoadLibrary without its report, which it gives back (empty when the module loaded).
bool LoadQuietly(vxplat::ModuleHandle* module, const VXString& name, std::uint32_t flags, VXString* report) {
  vxplat::ModuleFree(*module);
  *module = nullptr;
  report->Empty();
  if (name.IsEmpty()) return false;
  vxplat::ModuleError error;
  *module = vxplat::ModuleLoad(name.c_str(), flags & ~kVXLoadLogFailure, &error);
  if (*module) return true;
  if (flags & kVXLoadLogFailure) {
    if (IVXToolsLog* log = GetToolsObject(false) ? VXGetToolsLog() : nullptr) {
      VXString line;
      line.Format(u"Loading %s failed, error: %d", name, error.code);
      log->Write(u"VXLoadLibrary", line.c_str());
    }
  }
  report->Format(u"\n\nERROR in VXLoadLibrary: error=%d, file=%s: %s\n\n", error.code, name, error.text.c_str());
  return false;
}

}  // namespace

bool VXLoadLibrary(vxplat::ModuleHandle* module, const VXString& name, std::uint32_t flags) {
  VXString report;
  if (LoadQuietly(module, name, flags, &report)) return true;
  // The standard output may carry a host program's data: failures go to the standard error.
  if (!report.IsEmpty()) vxplat::WriteStdErr(report.c_str());
  return false;
}

bool VXLoadFirstModule(vxplat::ModuleHandle* module, const std::vector<VXString>& candidates, std::uint32_t flags) {
  VXString reports, report;
  for (const VXString& candidate : candidates) {
    if (LoadQuietly(module, candidate, flags, &report)) return true;
    reports += report;
  }
  if (!reports.IsEmpty()) vxplat::WriteStdErr(reports.c_str());
  return false;
}

bool LoadSharedModule(VXHostModule which, const VXString& name) {
  std::lock_guard<std::recursive_mutex> guard(LoaderLock());
  CVXSharedToolsHelper::Slot& slot = g_helper[which];
  if (slot.module) return true;
  if (g_helper.shut_down) return false;
  // The process's own path, not the block's field, which is empty for a path too long for it.
  const VXString program = VXFolderOf(VXString(vxplat::ModulePath(nullptr).c_str()));
  const VXString own = VXFolderOf(VXString(vxplat::ModulePath(Owner()).c_str()));
  VXLoadFirstModule(&slot.module, VXModuleLoadCandidates(name, GetModuleFolder(), own, program),
                    vxplat::kLoadWithAlteredSearchPath);
  if (slot.module && !Enter(which, slot)) Release(slot);
  return slot.module != nullptr;
}

bool StartSharedTools(const VXString& module_name) {
  // Tools that are already loaded are only asked for their startup object; Start is not called
  // again.
  if (IVXTools* tools = GetToolsObject(false)) return tools->GetStartup(0, module_name.c_str()) != nullptr;
  LoadSharedModule(VXHostModule::kTools, VXToolsLibraryName());
  VXString error;
  if (IVXTools* tools = GetToolsObject(false)) {
    auto* startup = static_cast<IVXToolsStartup*>(tools->GetStartup(1, module_name.c_str()));
    VXBStr reason = nullptr;
    const bool started = startup && startup->Start(module_name.c_str(), &reason);
    // The reason is copied and then freed here, whether or not the start succeeded.
    if (reason) {
      error = VXString(static_cast<const char16_t*>(reason));
      vxplat::SysStringFree(reason);
    }
    if (started) {
      tools->StartupComplete(0);
      return true;
    }
    if (error.IsEmpty()) error = u"Unknown error loading product information";
  } else {
    error = u"Failed to load VXTools";
  }
  VXString text;
  text.Format(
      u"The following module has failed to load:\r\n%s\r\n\r\nIt has reported the following error:\r\n\r\n%s\r\n\r\n"
      u"Please reinstall the latest version of the program.",
      vxplat::ModulePath(Owner()).c_str(), error);
  vxplat::ShowMessageBox(u"Critical Error", text.c_str());
  return false;
}

void ShutDownSharedModules(bool notify) {
  std::lock_guard<std::recursive_mutex> guard(LoaderLock());
  // Set first, so that a module calling back while it is being unloaded cannot cause a new load.
  g_helper.shut_down = true;
  if (g_helper.terminating) {
    // The other modules may be gone already: forget them without a call.
    RestoreTextSearch();
    g_published_tools.store(nullptr);
    for (auto& slot : g_helper.slots) slot = {};
    return;
  }
  auto& tools = g_helper[VXHostModule::kTools];
  if (notify && tools.object) static_cast<IVXTools*>(tools.object)->ModuleUnloading(Owner());

  auto& reader = g_helper[VXHostModule::kReader];
  if (reader.module) {
    // The disc part ends while the product modules are still loaded; the reader itself follows
    // after them, and the tools library goes last.
    if (auto disc = Symbol<VXReaderUninitFunction>(reader.module, "VXDiscUninitialize")) disc(reader.state);
  }
  for (VXHostModule product : {VXHostModule::kPlayer, VXHostModule::kImageApp, VXHostModule::kTelevision}) {
    if (g_helper[product].module) Release(g_helper[product]);
  }
  if (reader.module) {
    if (auto uninit = Symbol<VXReaderUninitFunction>(reader.module, "VXReaderUninitialize")) uninit(reader.state);
    Release(reader);
  }
  if (tools.module) {
    // Strings and VXNotifyInstallPathKnown must lose their pointers into the library before it is
    // detached and freed.
    RestoreTextSearch();
    g_published_tools.store(nullptr);
    if (tools.object) static_cast<IVXTools*>(tools.object)->Detach(notify, Owner());
    Release(tools);
  }
}

IVXTools* GetToolsObject(bool load) {
  std::lock_guard<std::recursive_mutex> guard(LoaderLock());
  auto& tools = g_helper[VXHostModule::kTools];
  if (!tools.object && load) LoadSharedModule(VXHostModule::kTools, VXToolsLibraryName());
  return static_cast<IVXTools*>(tools.object);
}

IVXReader* VXGetToolsReader(const char16_t* path) {
  IVXTools* tools = GetToolsObject(true);
  return tools ? tools->GetReaderForPath(path) : nullptr;
}

IVXSettingsSection* VXGetSettingsSection(const char16_t* name) {
  IVXTools* tools = GetToolsObject(true);
  return tools ? tools->GetSettingsSection(name, 0) : nullptr;
}

IVXToolsLog* VXGetToolsLog() {
  IVXTools* tools = GetToolsObject(true);
  return tools ? tools->GetLog(0) : nullptr;
}

void VXNotifyInstallPathKnown() {
  // Takes no loader lock: LoadSharedModule holds it while asking the locator for paths, so waiting
  // here under the locator's own lock could deadlock. Without loaded tools nothing happens.
  if (IVXTools* tools = g_published_tools.load(std::memory_order_acquire)) tools->InstallPathKnown();
}

namespace {
template <class F>
F ReaderLibraryExport(const char* name) {
  // Held across load and lookup, so that a shut-down on another thread cannot release the library
  // in between.
  std::lock_guard<std::recursive_mutex> guard(LoaderLock());
  if (!LoadSharedModule(VXHostModule::kReader, kVXReaderLibraryName)) return nullptr;
  return Symbol<F>(g_helper[VXHostModule::kReader].module, name);
}
}  // namespace

IVXReader* CreateGenericReader(const char16_t* path) {
  auto create = ReaderLibraryExport<VXCreateGenericReaderFunction>("CreateGenericReaderDLL");
  return create ? create(path) : nullptr;
}

IVXReader* CreateFromMemoryReader(IVXReader* source) {
  auto create = ReaderLibraryExport<VXCreateFromMemoryReaderFunction>("CreateFromMemoryReaderDLL");
  // A null source gives null, though the reader library may have been loaded by then.
  return create && source ? create(source) : nullptr;
}
