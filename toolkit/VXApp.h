// The module object: one per loaded module, driven by the library entry point. It runs the
// module's initialisation once when the module is attached to the process and shuts it
// down when the last attach is undone. Slot order is fixed.
#pragma once

#include <atomic>
#include <cstdint>

#include "toolkit/VXStringArray.h"
#include "toolkit/VXUniqueList.h"

inline constexpr std::uint32_t kVXProcessDetach = 0;
inline constexpr std::uint32_t kVXProcessAttach = 1;

class VXApp {
 public:
  VXApp();
  VXApp(const VXApp&) = delete;
  VXApp& operator=(const VXApp&) = delete;

  virtual void* Destroy(std::uint32_t flags);  // 0
  // Attach initialises on the first attach only; detach shuts down on the last one. Other
  // reasons (threads) answer true.
  virtual bool OnDllMain(void* module, std::uint32_t reason);                            // 1
  virtual std::int32_t RunWithInstance(void* module, void* ignored, std::int32_t show);  // 2
  virtual std::int32_t RunInProcess();                                                   // 3
  virtual bool InitInstance();                                                           // 4
  // Unregisters every window class recorded in the class-name set.
  virtual bool ExitInstance();  // 5
  virtual void Run();           // 6
  virtual bool Hook7();         // 7
  virtual bool Hook8();         // 8

  // Splits a command line: blanks outside double quotes separate arguments, double quotes
  // group, 2n backslashes before a quote are n backslashes and the quote, 2n + 1 are n
  // backslashes and a literal quote; other backslashes are kept as they are.
  static void SplitCommandLine(const char16_t* line, VXStringArray& arguments);

  void* Module() const { return module_; }
  const VXStringArray& Arguments() const { return arguments_; }
  std::int32_t ExitCode() const { return exit_code_; }
  std::int32_t AttachCount() const { return attach_count_.load(); }
  // Records a window class the module registered, unregistered at exit.
  void AddWindowClass(const VXString& name) { class_names_.Add(name); }

  // Not virtual: slot 0 destroys; a module's own object is a static one.
  ~VXApp() = default;

 protected:
  void* module_ = nullptr;
  std::int32_t show_state_ = 0;
  VXStringArray arguments_;
  std::int32_t exit_code_ = 0;
  VXStringUniqueList class_names_;
  std::atomic<std::int32_t> attach_count_{0};
  VXStringArray unused_arguments_;  // never filled by a library
};

// The module object of a library that uses the host's shared modules.
class VXDllApp : public VXApp {
 public:
  void* Destroy(std::uint32_t flags) override;
  // The user's default locale (character tables), the random seed, then the tools library.
  bool InitInstance() override;
  // Shuts the shared modules down (the tools library hears that this module goes).
  bool ExitInstance() override;
  virtual bool LoadSharedModules();  // 9
  virtual bool Hook10();             // 10
  virtual void Hook11();             // 11
  virtual bool UsesSharedModules();  // 12

  // The module goes because the process ends: shut-down calls no other module.
  void SetProcessTerminating();
  // Whether the last attach initialised the module (exports refuse when it did not).
  bool Started() const { return started_.load(std::memory_order_acquire); }

  ~VXDllApp() = default;

 private:
  std::atomic<bool> started_{false};
};

// The module's current application, set when its module object is built.
VXApp* VXGetCurrentApp();
