#include "toolkit/CInstallationLocator.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "toolkit/VXProcessBlock.h"
#include "toolkit/VXProcessLife.h"
#include "toolkit/VXSharedTools.h"

namespace {

// Made on first use and never destroyed, like the locator it guards.
std::mutex& LocatorLock() {
  static auto* lock = VXKeepForProcessLife(new std::mutex);
  return *lock;
}
// Initialised at compile time, so a call from another static initialiser finds a valid null here.
constinit std::atomic<CInstallationLocator*> g_locator{nullptr};

bool IsSeparator(char16_t unit) { return unit == vxplat::kPathSeparator || unit == u'\\' || unit == u'/'; }

VXString FromStd(const std::u16string& text) { return VXString(text.c_str(), static_cast<std::int32_t>(text.size())); }

// A value that cannot be read gives an empty text, which callers treat like an empty value.
// Discovery passes a null name to get the key's default value.
VXString ReadText(const VXString& key, const char16_t* name) {
  std::u16string value;
  if (!vxplat::RegistryReadText(key.c_str(), name, &value)) return VXString();
  return FromStd(value);
}

// This module: the toolkit is linked into each module that uses it.
vxplat::ModuleHandle ThisModule() { return vxplat::ModuleOfAddress(reinterpret_cast<const void*>(&ThisModule)); }

void StoreWord(unsigned char* block, std::size_t offset, const void* value, std::size_t bytes) {
  // Copying bytes puts no alignment demand on the offset.
  std::memcpy(block + offset, value, bytes);
}

}  // namespace

VXString VXFolderOf(const VXString& path) {
  // Here i is a length, not an index, so the separator found is kept: C:\App\a.exe stops at i = 7
  // and gives C:\App\.
  for (std::int32_t i = path.GetLength(); i > 0; --i)
    if (IsSeparator(path[i - 1])) return path.Left(i);
  return VXString();
}

VXString VXJoinPath(const VXString& folder, const char16_t* name) {
  if (folder.IsEmpty()) return VXString(name);
  if (IsSeparator(folder[folder.GetLength() - 1])) return folder + name;
  const char16_t separator[2] = {vxplat::kPathSeparator, 0};
  return folder + separator + name;
}

bool VXIsFolderPrefix(const VXString& path, const VXString& folder) {
  const std::int32_t n = path.GetLength();
  // An empty path would otherwise count as a prefix of every folder.
  if (n == 0 || n > folder.GetLength()) return false;
  if (VXString::CompareNoCase(path.c_str(), folder.c_str(), n) != 0) return false;
  return n == folder.GetLength() || IsSeparator(path[n - 1]) || IsSeparator(folder[n]);
}

void VXStorePathField(unsigned char* block, std::size_t offset, const char16_t* text) {
  char16_t field[kVXPathField] = {};
  std::size_t n = 0;
  while (text && text[n]) ++n;
  // Strictly less leaves room for the final zero: 259 units fit, 260 are stored as empty. The
  // whole field is written below, so no rest of a longer earlier text remains.
  if (n < kVXPathField) std::memcpy(field, text, n * sizeof(char16_t));
  std::memcpy(block + offset, field, sizeof field);
}

VXString VXReadPathField(const unsigned char* block, std::size_t offset) {
  char16_t field[kVXPathField];
  std::memcpy(field, block + offset, sizeof field);
  // Ends the text even if the field was filled to its last unit.
  field[kVXPathField - 1] = 0;
  return VXString(static_cast<const char16_t*>(field));
}

VXString VXProcessBlockName() {
  VXString name;
  // Modules that agree on the version and run in the same process arrive at the same name, and so
  // at the same block.
  name.Format(kVXProcessBlockNameFormat, kVXProcessBlockVersion, vxplat::ProcessId());
  return name;
}

VXDiscoveryResult VXDiscoverInstallation(const VXDiscoveryInput& input) {
  VXDiscoveryResult result;
  const VXString marker = VXJoinPath(input.program_folder, kVXPortableMarker);
  if (!input.program_folder.IsEmpty() && vxplat::FileExists(marker.c_str())) {
    result.folder = input.program_folder;
    result.portable = true;
    return result;
  }

  const char16_t x64[] = {vxplat::kPathSeparator, u'x', u'6', u'4', vxplat::kPathSeparator, 0};
  const std::int32_t length = input.module_folder.GetLength();
  const bool in_x64 = length >= 5 && VXString::CompareNoCase(input.module_folder.c_str() + length - 5, x64) == 0;
  const VXString key = in_x64 ? kVXInstallationsKeyWow : kVXInstallationsKey;
  const VXString default_name = ReadText(key, nullptr);

  VXString candidate, program_match, module_match;
  std::u16string subkey;
  for (std::uint32_t index = 0; vxplat::RegistryEnumSubkey(key.c_str(), index, &subkey); ++index) {
    const VXString name = FromStd(subkey);
    const VXString path = ReadText(key + u"\\" + name, u"Path");
    if (path.IsEmpty()) continue;
    if (!input.installation_name.IsEmpty()) {
      if (VXString::CompareNoCase(name.c_str(), input.installation_name.c_str()) == 0) {
        candidate = path;
        break;
      }
      continue;
    }
    // The program's installation first: the process's other modules come from it. This
    // module's folder decides only when no record holds the program.
    if (VXIsFolderPrefix(path, input.program_folder)) {
      program_match = path;
      break;
    }
    if (module_match.IsEmpty() && VXIsFolderPrefix(path, input.module_folder)) module_match = path;
    if (!default_name.IsEmpty() && VXString::CompareNoCase(name.c_str(), default_name.c_str()) == 0) candidate = path;
  }
  result.folder = !program_match.IsEmpty() ? program_match : !module_match.IsEmpty() ? module_match : candidate;
  return result;
}

CInstallationLocator::CInstallationLocator(const VXString& block_name, std::int32_t wait_pauses) {
  if (!memory_.Open(block_name)) return;
  if (memory_.Created()) {
    InitialiseBlock();
    // The first toolkit user of a process removes the blocks of ended processes (a process
    // killed on POSIX leaves its block behind).
    std::int32_t open = block_name.GetLength();
    while (open > 0 && block_name[open - 1] != u'(') --open;
    if (open > 0) vxplat::SharedMemoryRemoveStale(block_name.Left(open).c_str());
    return;
  }
  // Another module made it: read it as it is, without discovery, once its creator has set the
  // flag (its last store). Two modules that both set it up could clear fields the other had
  // already published.
  std::atomic_ref<unsigned char> flag(memory_.Address()[vxblock::kInitialised]);
  for (std::int32_t pause = 0; flag.load(std::memory_order_acquire) == 0; ++pause) {
    if (pause >= wait_pauses) {
      InitialiseBlock();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

VXString CInstallationLocator::Field(std::size_t offset) const {
  return Block() ? VXReadPathField(Block(), offset) : VXString();
}

bool CInstallationLocator::IsPortable() const { return Block() && Block()[vxblock::kPortable] != 0; }

// Never clears the block: a new one is all zeros, and one taken over from a creator that did
// not finish may already be read by a module that waited less.
void CInstallationLocator::InitialiseBlock() {
  unsigned char* block = memory_.Address();
  VXStorePathField(block, vxblock::kProcessPath, FromStd(vxplat::ModulePath(nullptr)).c_str());
  Discover(VXString(), true);
  const std::uint32_t thread = vxplat::ThreadId();
  StoreWord(block, vxblock::kThreadId, &thread, 4);
  const std::int64_t value = -2147483647;
  StoreWord(block, vxblock::kSignedValue, &value, 8);

  VXString app_data;
  if (IsPortable()) {
    app_data = VXJoinPath(Field(vxblock::kInstallFolder), u"Application Data");
  } else {
    app_data = FromStd(vxplat::AppDataFolder());
  }
  VXStorePathField(block, vxblock::kAppDataFolder, app_data.c_str());
  const std::int32_t minus_one = -1;
  StoreWord(block, vxblock::kMinusOne, &minus_one, 4);
  std::atomic_ref<std::int32_t>(*reinterpret_cast<std::int32_t*>(block + vxblock::kNinetyNine)).exchange(99);
  initialised_here_ = true;
  // Last, so that a module that sees the flag also sees every field.
  std::atomic_ref<unsigned char>(block[vxblock::kInitialised]).store(1, std::memory_order_release);
}

void CInstallationLocator::Discover(const VXString& installation_name, bool set_folders) {
  unsigned char* block = memory_.Address();
  if (!block) return;
  VXDiscoveryInput input;
  input.module_folder = VXFolderOf(FromStd(vxplat::ModulePath(ThisModule())));
  // The process's own path: the block's field is empty for a path too long for it, which
  // would miss a portable installation's marker and take the registered installation instead.
  input.program_folder = VXFolderOf(FromStd(vxplat::ModulePath(nullptr)));
  input.installation_name = installation_name;
  const VXDiscoveryResult found = VXDiscoverInstallation(input);
  if (found.portable) block[vxblock::kPortable] = 1;

  VXStorePathField(block, vxblock::kInstallFolder, found.folder.c_str());
  if (set_folders) {
    VXStorePathField(block, vxblock::kSecondFolder, found.folder.c_str());
    VXStorePathField(block, vxblock::kModuleFolder, found.folder.c_str());
  }
  VXNotifyInstallPathKnown();
  VXString line;
  // The folder found, also when it is too long for the block's field (which then stays empty).
  line.Format(u"Zandrel install path (process: %d): %s\r\n", vxplat::ProcessId(), found.folder);
  vxplat::DebugOutput(line.c_str());
}

CInstallationLocator* GetInstallationLocator() {
  if (CInstallationLocator* locator = g_locator.load(std::memory_order_acquire)) return locator;
  std::lock_guard<std::mutex> guard(LocatorLock());
  // Another thread may have made the locator while this one waited. The lock already orders the
  // two, so a relaxed load is enough.
  CInstallationLocator* locator = g_locator.load(std::memory_order_relaxed);
  if (!locator) {
    // Never destroyed: the block stays mapped until the process ends.
    locator = VXKeepForProcessLife(new CInstallationLocator(VXProcessBlockName()));
    g_locator.store(locator, std::memory_order_release);
  }
  return locator;
}

// Whichever getter is called first also runs the whole set-up.
VXString GetInstallPath() { return GetInstallationLocator()->Field(vxblock::kInstallFolder); }
VXString GetModuleFolder() { return GetInstallationLocator()->Field(vxblock::kModuleFolder); }
VXString GetAppDataFolder() { return GetInstallationLocator()->Field(vxblock::kAppDataFolder); }
