// The stand-in player: plays a file through the plug-in's exports only, as the player does.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "vo_daz/IVXAudioInput.h"
#include "vo_daz/IVXDllString.h"
#include "vo_daz/vo_daz.h"

namespace vxhost {

// The plug-in library and the exports the player calls.
class CPluginLibrary {
 public:
  CPluginLibrary() = default;
  ~CPluginLibrary() { Unload(); }
  CPluginLibrary(const CPluginLibrary&) = delete;
  CPluginLibrary& operator=(const CPluginLibrary&) = delete;

  // The plug-in's place in the installation this program belongs to (its own folder).
  static std::u16string InstalledPath();
  // False with *error set (the system's reason) when it does not load or lacks an export.
  bool Load(const std::u16string& path, std::string* error);
  void Unload();
  bool loaded() const { return module_ != nullptr; }
  // Why the last Load failed to load the module (empty when it loaded).
  const vxplat::ModuleError& load_error() const { return load_error_; }

  decltype(&::GetInputSource) GetInputSource = nullptr;
  decltype(&::FillWaveFormatEx) FillWaveFormatEx = nullptr;
  decltype(&::FillWaveHeader) FillWaveHeader = nullptr;
  decltype(&::GetFileInfo) GetFileInfo = nullptr;

 private:
  vxplat::ModuleHandle module_ = nullptr;
  vxplat::ModuleError load_error_;
};

// The host's string receiver: the plug-in's answer lands in text.
class CTextReceiver final : public IVXDllString {
 public:
  const char16_t* GetText() override { return text.c_str(); }
  void SetText(const char16_t* units, std::int32_t count) override;
  void Empty() override { text.clear(); }
  char16_t* GetBuffer(std::int32_t n, bool keepContent) override;
  std::int32_t ReleaseBuffer(std::int32_t n) override;

  std::u16string text;
};

// GetInfo of one type: false when the source has no answer.
bool QueryInfo(IVXAudioInput* source, std::int32_t type, std::u16string* text);

// The information types the player shows.
inline constexpr std::int32_t kShownInfoTypes[] = {0, 1, 2, 4, 8, 9, 10, 11, 12, 24, 28};

struct PlayOptions {
  std::u16string path;
  std::u16string output;       // the WAV file to write ("-": the standard output); empty: none
  bool force = false;          // replace an existing output file; write to a terminal
  std::int32_t chunk = 65536;  // bytes asked for by each GetData
  bool seek = false;           // send seek_ms (type 3) after Open
  std::u16string seek_ms;
  bool reader_option = false;  // send option (type 33) before Open
  std::u16string option;
  bool keep_pcm = false;       // keep the PCM in the report
  std::uint32_t max_read = 0;  // the readers' largest read (0: unlimited)
};

struct PlayReport {
  std::int32_t open_result = -1;
  std::vector<std::pair<std::int32_t, std::u16string>> info;  // the answered types, after Open
  std::int64_t pcm_bytes = 0;
  std::vector<std::uint8_t> pcm;
  std::vector<std::string> requests;  // the factory's log
  std::string error;                  // why playing failed
};

// Exit codes of Play (and of the player program).
enum PlayResult : int { kPlayed = 0, kNotPlayed = 1, kOutputFailed = 2 };

// Creates the source, sets the reader option, opens, reads the information, seeks and
// pulls the PCM until GetData answers 0 (or less), writing the WAV file when asked. The output
// follows the safe-output rule (toolkit/SafeOutput.h): never one of the files the plug-in
// read, an existing file only when forced, complete or not at all. An interrupt caught while
// playing (vxplat::CatchInterrupts) throws vxout::Interrupted after the output is removed.
int Play(const CPluginLibrary& plugin, const PlayOptions& options, PlayReport* report);

}  // namespace vxhost
