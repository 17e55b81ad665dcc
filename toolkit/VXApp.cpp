/*
 * Takes a module from load to unload. OnDllMain counts attaches: the first splits the command line
 * and calls InitInstance, the last detach calls ExitInstance. RunWithInstance instead calls both
 * around Run. VXDllApp adds the character tables, the random seed and the shared modules, and
 * reports itself started only once these are ready.
 */
#include "toolkit/VXApp.h"

#include <cstdlib>

#include "platform/platform.h"
#include "toolkit/VXSharedTools.h"
#include "toolkit/VXStringManager.h"

namespace {
std::atomic<VXApp*> g_current_app{nullptr};

bool IsBlank(char16_t unit) { return unit == u' ' || unit == u'\t'; }
}  // namespace

VXApp* VXGetCurrentApp() { return g_current_app.load(std::memory_order_acquire); }

VXApp::VXApp() { g_current_app.store(this, std::memory_order_release); }

void* VXApp::Destroy(std::uint32_t flags) {
  // A module object built later may have taken this place, and then it must stay.
  if (g_current_app.load() == this) g_current_app.store(nullptr);
  // The qualified call runs exactly this class's destructor, so a derived class needs its own
  // Destroy. Without bit 0 in flags the storage is kept, as a static object requires.
  this->VXApp::~VXApp();
  if (flags & 1) ::operator delete(static_cast<void*>(this));
  return this;
}

bool VXApp::OnDllMain(void* module, std::uint32_t reason) {
  if (reason == kVXProcessAttach) {
    if (attach_count_.fetch_add(1) != 0) return true;
    module_ = module;
    arguments_.RemoveAll();
    SplitCommandLine(vxplat::CommandLine().c_str(), arguments_);
    if (InitInstance()) return true;
    ExitInstance();
    // The load is refused: a detach that may still follow must not shut down again.
    attach_count_.store(0);
    return false;
  }
  if (reason == kVXProcessDetach) {
    // fetch_sub returns the old count, so 1 means the last attach is being undone.
    if (attach_count_.load() > 0 && attach_count_.fetch_sub(1) == 1) ExitInstance();
    return true;
  }
  return true;
}

std::int32_t VXApp::RunWithInstance(void* module, void*, std::int32_t show) {
  module_ = module;
  show_state_ = show;
  if (InitInstance()) Run();
  // Runs even if InitInstance failed, so ExitInstance must cope with a partial start.
  ExitInstance();
  return exit_code_;
}

std::int32_t VXApp::RunInProcess() { return RunWithInstance(vxplat::ModuleOfAddress(nullptr), nullptr, 0); }

bool VXApp::InitInstance() { return true; }

bool VXApp::ExitInstance() {
  class_names_.ForEach([this](const VXString& name) { vxplat::UnregisterWindowClass(name.c_str(), module_); });
  class_names_.RemoveAll();
  return true;
}

void VXApp::Run() {}
bool VXApp::Hook7() { return true; }
bool VXApp::Hook8() { return true; }

void VXApp::SplitCommandLine(const char16_t* line, VXStringArray& arguments) {
  if (!line) return;
  std::size_t i = 0;
  for (;;) {
    while (IsBlank(line[i])) ++i;
    if (!line[i]) return;
    VXString argument;
    bool quoted = false;
    while (line[i] && (quoted || !IsBlank(line[i]))) {
      if (line[i] == u'\\') {
        std::size_t backslashes = 0;
        while (line[i] == u'\\') ++backslashes, ++i;
        if (line[i] == u'"') {
          // Three backslashes and a quote give one backslash and a literal quote. After an even
          // count the quote is not consumed here; the next turn of the loop reads it and switches
          // quoted.
          for (std::size_t k = 0; k < backslashes / 2; ++k) argument.Append(u"\\", 1);
          if (backslashes % 2) {
            argument.Append(u"\"", 1);
            ++i;
          }
        } else {
          for (std::size_t k = 0; k < backslashes; ++k) argument.Append(u"\\", 1);
        }
        continue;
      }
      if (line[i] == u'"') {
        quoted = !quoted;
      } else {
        argument.Append(line + i, 1);
      }
      ++i;
    }
    arguments.Add(argument);
  }
}

void* VXDllApp::Destroy(std::uint32_t flags) {
  if (g_current_app.load() == this) g_current_app.store(nullptr);
  this->VXDllApp::~VXDllApp();
  if (flags & 1) ::operator delete(static_cast<void*>(this));
  return this;
}

bool VXDllApp::InitInstance() {
  // Cleared first, so a failed start leaves it false.
  started_.store(false, std::memory_order_release);
  GetStringManager()->RebuildCharacterTables(true);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  std::srand(vxplat::TickCount());
  if (UsesSharedModules() && !LoadSharedModules()) return false;
  started_.store(true, std::memory_order_release);
  return true;
}

bool VXDllApp::ExitInstance() {
  started_.store(false, std::memory_order_release);
  // The shared modules go before the base class unregisters the window classes.
  ShutDownSharedModules(true);
  return VXApp::ExitInstance();
}

bool VXDllApp::LoadSharedModules() {
  VXSetSharedModuleOwner(module_);
  return StartSharedTools(VXString());
}

bool VXDllApp::Hook10() { return true; }
void VXDllApp::Hook11() {}
bool VXDllApp::UsesSharedModules() { return true; }

void VXDllApp::SetProcessTerminating() { VXSetProcessTerminating(); }
