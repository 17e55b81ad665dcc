// The host's shared modules as the plug-in calls them: the tools library's object and the
// objects it hands out, and the reader library's exports. Slot order is fixed; the
// modules on both sides are built from this one header.
//
// The tools object and the objects it hands out belong to the tools library and live until
// it unloads: callers never destroy them, except a settings section, which the caller
// releases through slot 0 when done. Texts handed back are system strings (BSTR) that
// the caller frees with the system's allocator.
#pragma once

#include <cstdint>

#include "vo_daz/IVXReader.h"
#include "vo_daz/VXInterface.h"

// The value the loader passes to the tools entry point.
inline constexpr std::int32_t kVXToolsInterfaceVersion = 200048;
// The text search's case-insensitive mode.
inline constexpr std::int32_t kVXToolsSearchNoCase = 3;

class IVXToolsStartup {
 public:
  virtual void* Destroy(std::uint32_t flags) = 0;  // 0: the tools library's own
  // Starts the product for the named module (empty: the calling module). On failure the
  // reason may come back in *error (a system string, or null).
  virtual bool Start(const char16_t* module_name, VXBStr* error) = 0;  // 1

 protected:
  ~IVXToolsStartup() = default;
};

class IVXToolsLog {
 public:
  virtual void* Destroy(std::uint32_t flags) = 0;                        // 0: the tools library's own
  virtual void Write(const char16_t* source, const char16_t* line) = 0;  // 1

 protected:
  ~IVXToolsLog() = default;
};

class IVXSettingsSection {
 public:
  virtual void* Destroy(std::uint32_t flags) = 0;                                     // 0: releases the section
  virtual const char16_t* GetName() = 0;                                              // 1
  virtual std::int32_t GetInt(const char16_t* name, std::int32_t default_value) = 0;  // 2
  // The text stored under name, or default_value (null: empty), as a new system string.
  virtual VXBStr GetText(const char16_t* name, const char16_t* default_value) = 0;  // 3
  // Removes the setting; false when there was none.
  virtual bool Remove(const char16_t* name) = 0;  // 4

 protected:
  ~IVXSettingsSection() = default;
};

class IVXTextSearch {
 public:
  virtual void* Destroy(std::uint32_t flags) = 0;  // 0: the tools library's own
  // Offset of the first match of sought in text, or -1; mode kVXToolsSearchNoCase ignores case.
  virtual std::int32_t Find(const char16_t* text, const char16_t* sought, std::int32_t mode) = 0;  // 1

 protected:
  ~IVXTextSearch() = default;
};

// The tools object: what "GetVXToolsDLL" returns. The slots without a use here are kept
// so that the numbered ones stay where the tools library has them.
class IVXTools {
 public:
  // A module starts using the tools: state is the loader's value, passed back at Detach.
  virtual void Attach(void* state, void* module) = 0;    // 0
  virtual void Detach(bool notify, void* module) = 0;    // 1
  virtual void Unused2() = 0;                            // 2
  virtual void ModuleUnloading(void* module) = 0;        // 3
  virtual void StartupComplete(std::int32_t flags) = 0;  // 4
  virtual void Unused5() = 0;                            // 5
  virtual void Unused6() = 0;                            // 6
  virtual void Unused7() = 0;                            // 7
  virtual void Unused8() = 0;                            // 8
  // kind 1: the start-up object; kind 0: whether the product is started for the module
  // (non-null when it is).
  virtual void* GetStartup(std::int32_t kind, const char16_t* module_name) = 0;  // 9
  virtual IVXToolsLog* GetLog(std::int32_t flags) = 0;                           // 10
  virtual IVXTextSearch* GetTextSearch() = 0;                                    // 11
  virtual void Unused12() = 0;                                                   // 12
  virtual void Unused13() = 0;                                                   // 13
  virtual void Unused14() = 0;                                                   // 14
  virtual void Unused15() = 0;                                                   // 15
  virtual void Unused16() = 0;                                                   // 16
  virtual void Unused17() = 0;                                                   // 17
  virtual void Unused18() = 0;                                                   // 18
  virtual void Unused19() = 0;                                                   // 19
  virtual void Unused20() = 0;                                                   // 20
  virtual void Unused21() = 0;                                                   // 21
  // The tools library's own reader on the path (it stays the library's), or null.
  virtual IVXReader* GetReaderForPath(const char16_t* path) = 0;  // 22
  virtual void Unused23() = 0;                                    // 23
  // A settings section by name (flags 0); the caller releases it.
  virtual IVXSettingsSection* GetSettingsSection(const char16_t* name, std::int32_t flags) = 0;  // 24
  virtual void Unused25() = 0;                                                                   // 25
  virtual void Unused26() = 0;                                                                   // 26
  virtual void Unused27() = 0;                                                                   // 27
  virtual void Unused28() = 0;                                                                   // 28
  virtual void Unused29() = 0;                                                                   // 29
  virtual void Unused30() = 0;                                                                   // 30
  virtual void Unused31() = 0;                                                                   // 31
  virtual void Unused32() = 0;                                                                   // 32
  virtual void InstallPathKnown() = 0;                                                           // 33

 protected:
  ~IVXTools() = default;
};

// What the further product modules' entry points return; never asked for by this system.
class IVXProductModule {
 public:
  virtual void Attach(void* state) = 0;  // 0

 protected:
  ~IVXProductModule() = default;
};

// Entry points, found by name.
extern "C" {
using VXGetToolsFunction = IVXTools* (*)(std::int32_t version);  // "GetVXToolsDLL"
using VXProductEntryFunction = void* (*)(std::int32_t version);  // "GetVXPlayerDLL" and the like
// The reader library: "VXReaderInitialize", "VXDiscInitialize" (optional; null means failure
// for the first), and their uninitialise counterparts with the same state value.
using VXReaderInitFunction = void* (*)(void* state);
using VXReaderUninitFunction = void (*)(void* state);
// "CreateFromMemoryReaderDLL": a reader over a copy of every byte of source (which stays
// the caller's), or null. "CreateGenericReaderDLL": a reader for a path or URL, or null.
// The caller owns the reader either returns.
using VXCreateFromMemoryReaderFunction = IVXReader* (*)(IVXReader* source);
using VXCreateGenericReaderFunction = IVXReader* (*)(const char16_t* path);
}
