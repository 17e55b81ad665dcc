// The audio input source the host plays one file through. Slot order is fixed.
#pragma once

#include <cstdint>

#include "vo_daz/VXInterface.h"

class IVXDllString;

// Information types of GetInfo and SetInfo.
enum VXAudioInfoType : std::int32_t {
  kVXInfoBitrate = 0,  // kbit/s
  kVXInfoLengthMs = 1,
  kVXInfoPluginName = 2,
  kVXInfoSeek = 3,  // SetInfo: a position in milliseconds
  kVXInfoFileTypes = 4,
  kVXInfoSampleRate = 8,
  kVXInfoChannels = 9,
  kVXInfoBitsPerSample = 10,  // 32 bits are reported as 65568 (bit 16 marks the width as real)
  kVXInfoWarning = 11,
  kVXInfoTotalBlocks = 12,
  kVXInfoConstant24 = 24,
  kVXInfoSpare = 28,
  kVXInfoReaderOption = 33,  // SetInfo before Open: the third argument of every CreateReader
};

// Control codes.
inline constexpr std::int32_t kVXControlCloseReaders = 2;

class IVXAudioInput {
 public:
  virtual void* Destroy(std::uint32_t flags) = 0;  // 0
  // 0, or -1 when the file cannot be played.
  virtual std::int32_t Open(const char16_t* path) = 0;  // 1
  // Delivers the text through out's SetText and answers 0; -1 (out untouched) without an answer.
  virtual std::int32_t GetInfo(std::int32_t type, IVXDllString* out) = 0;     // 2
  virtual std::int32_t SetInfo(std::int32_t type, const char16_t* text) = 0;  // 3
  virtual std::int32_t Control(std::int32_t code) = 0;                        // 4
  // Interleaved PCM into destination, at most bytes; answers the bytes delivered, 0 at the end.
  virtual std::int64_t GetData(void* destination, std::int32_t bytes) = 0;  // 5

 protected:
  ~IVXAudioInput() = default;
};
