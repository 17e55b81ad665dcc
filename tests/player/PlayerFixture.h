// Files made for the player tests, the plug-in loaded as the player loads it, and the direct
// decoder's PCM to compare with.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/player/Player.h"
#include "host/player/PlayerFactory.h"
#include "tests/support/TestSupport.h"
#include "tools/apeenc/Fixtures.h"

namespace vxtest {

using vxhost::PlayOptions;
using vxhost::PlayReport;
using SourcePtr = std::unique_ptr<IVXAudioInput, VXReleaser>;

class PlayerTest : public ::testing::Test {
 protected:
  PlayerTest();
  ~PlayerTest() override;

  // An APE file in the test's folder; returns its path.
  std::filesystem::path MakeApe(const std::string& name, const vxfix::Bytes& pcm, const vxfix::PcmFormat& format,
                                const vxfix::EncodeOptions& options = {});
  // A link file in the test's folder over image (its name as the link writes it).
  std::filesystem::path MakeLink(const std::string& name, const std::string& image, long start, long finish,
                                 const vxfix::Bytes& appended = {});

  // Plays a file through the plug-in; the report keeps the PCM.
  PlayReport Play(const std::filesystem::path& path, std::int32_t chunk = 65536);
  PlayReport Play(PlayOptions options);

  // A fresh input source bound to factory_.
  SourcePtr Source();
  // Open of a fresh source on path (the source in *source).
  std::int32_t OpenSource(const std::filesystem::path& path, SourcePtr* source);
  std::u16string Info(IVXAudioInput* source, std::int32_t type);

  vxhost::CPluginLibrary plugin_;
  vxhost::CPlayerReaderFactory factory_;
  TempDir dir_;
};

// The PCM of an APE file (blocks [start, finish)) from the codec itself.
Bytes DirectPcm(const std::filesystem::path& path, std::int32_t start = -1, std::int32_t finish = -1);

}  // namespace vxtest
