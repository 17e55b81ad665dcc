// The file information provider the host catalogues and edits one file through. Slot order
// is fixed.
#pragma once

#include <cstdint>

#include "vo_daz/VXInterface.h"

class IVXDllString;

// Control codes.
inline constexpr std::int32_t kVXFileInfoRemoveTags = 0;      // 0 done, -1 failed
inline constexpr std::int32_t kVXFileInfoSupportsRemove = 1;  // answers 1

class IVXAudioFileInfo {
 public:
  virtual void* Destroy(std::uint32_t flags) = 0;  // 0: saves pending edits first
  // A stream property or a tag field (by the host's field name) into out.
  virtual bool GetProperty(const char16_t* name, IVXDllString* out) = 0;      // 1
  virtual bool SetProperty(const char16_t* name, const char16_t* value) = 0;  // 2
  // A short summary of the stream and its tag.
  virtual bool GetInfoText(IVXDllString* out) = 0;  // 3
  virtual bool Open(const char16_t* path) = 0;      // 4
  // Saves the edits: 1 when saved (or nothing to save), 0 when not.
  virtual std::int32_t Close() = 0;                     // 5
  virtual std::int32_t Control(std::int32_t code) = 0;  // 6

 protected:
  ~IVXAudioFileInfo() = default;
};
