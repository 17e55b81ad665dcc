// The fixture encoder against real files: re-encoding the decoded audio of the corpus's APE
// files reproduces their frame bytes exactly, and the corpus's PCM sources survive a round
// trip at every level with sensible compression.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/encoder/DecodeHelper.h"
#include "tests/support/ByteHelpers.h"
#include "tests/support/TestSupport.h"
#include "tools/apeenc/Fixtures.h"

namespace {

using vxfix::Bytes;

using vxtest::Le16;
using vxtest::Le32;

Bytes Slice(const Bytes& b, std::size_t at, std::size_t n) {
  return Bytes(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + n));
}

TEST(EncoderCorpus, ReEncodingRealFilesReproducesTheirFrames) {
  VXTEST_REQUIRE_CORPUS();
  const char* files[] = {"stereo-16bit-level2000-short.ape", "mono-24bit-96k-level2000.ape",
                         "mono-16bit-level5000-tagged.ape", "stereo-16bit-level5000-silence.ape"};
  for (const char* name : files) {
    SCOPED_TRACE(name);
    const Bytes original = vxtest::ReadFile(vxtest::CorpusDir() / name);
    // The descriptor and the header block together, 52 + 24 bytes, have to be there before their
    // fields are read.
    ASSERT_GE(original.size(), 76u);
    const std::uint32_t seek_bytes = Le32(original, 16);
    const std::uint32_t header_bytes = Le32(original, 20);
    const std::uint32_t frame_bytes = Le32(original, 24);
    const std::size_t frames_at = 52 + 24 + seek_bytes + header_bytes;
    ASSERT_GE(original.size(), frames_at + frame_bytes);

    const vxtest::Decoded decoded = vxtest::DecodeApe(original);
    ASSERT_EQ(decoded.open_error, 0);
    ASSERT_EQ(decoded.read_error, 0);
    // Rate, channels and bits are at 20, 18 and 16 in the header block, so the reads run backwards
    // to suit the order in PcmFormat.
    const vxfix::PcmFormat format{Le32(original, 52 + 20), Le16(original, 52 + 18), Le16(original, 52 + 16)};
    vxfix::EncodeOptions options;
    // Only the level and the stored header are taken over. The other options keep their defaults,
    // so a file added to the list must have been made with matching ones, frame length included.
    options.level = Le16(original, 52);
    if (header_bytes > 0) {
      options.wav_header = Slice(original, 52 + 24 + seek_bytes, header_bytes);
    } else {
      options.store_wav_header = false;  // the file keeps no header; ours then sets flag 32
    }
    // The decoded bytes are header, PCM and terminating data in a row. Counting back from the end
    // finds the PCM whatever the header's length, but relies on there being no terminating data.
    const Bytes pcm(decoded.wav.begin() +
                        std::ptrdiff_t(decoded.wav.size() - std::size_t(decoded.total_blocks) * format.BlockAlign()),
                    decoded.wav.end());
    const Bytes ours = vxfix::EncodeApe(pcm, format, options);

    // Ensures that the slices of our file stay in range even if it came out shorter than the
    // original.
    ASSERT_GE(ours.size(), frames_at + frame_bytes);
    EXPECT_TRUE(Slice(ours, frames_at, frame_bytes) == Slice(original, frames_at, frame_bytes))
        << "frame bytes differ from the format's own encoder";
    // Without a stored header the flags in the header block may differ, and the MD5 covers that
    // block, so only the frame bytes are compared then.
    if (header_bytes > 0) {
      // Descriptor (with its MD5), header block, seek table and stored header as well.
      EXPECT_TRUE(Slice(ours, 0, frames_at) == Slice(original, 0, frames_at));
    }
  }
}

struct PcmCase {
  const char* file;
  int level;
};

// One test per file and level, so they run side by side.
class EncoderCorpusPcm : public ::testing::TestWithParam<PcmCase> {};

TEST_P(EncoderCorpusPcm, RoundTripGivesTheWavFileBack) {
  VXTEST_REQUIRE_CORPUS();
  const PcmCase c = GetParam();
  const Bytes wav = vxtest::ReadFile(vxtest::CorpusDir() / "pcm" / c.file);
  vxfix::EncodeOptions options;
  options.level = c.level;
  const Bytes ape = vxfix::EncodeWav(wav, options);
  EXPECT_LT(ape.size(), wav.size());
  // Reads in larger pieces than the default of 4096 blocks.
  const vxtest::Decoded decoded = vxtest::DecodeApe(ape, 65536);
  ASSERT_EQ(decoded.open_error, 0);
  EXPECT_EQ(decoded.read_error, 0);
  // The decoded bytes include the stored header and the trailing bytes, so these are checked along
  // with the samples.
  EXPECT_TRUE(decoded.wav == wav) << "the WAV file is not reproduced byte for byte";
}

// Two files at five levels make ten tests. The file names are string literals, so the pointers
// stay valid when the cases are copied.
std::vector<PcmCase> PcmCases() {
  std::vector<PcmCase> cases;
  for (const char* file : {"music-stereo-16bit-44k.wav", "bells-mono-8bit-11k.wav"})
    for (int level : {1000, 2000, 3000, 4000, 5000}) cases.push_back({file, level});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Encoder, EncoderCorpusPcm, ::testing::ValuesIn(PcmCases()),
                         [](const ::testing::TestParamInfo<PcmCase>& info) {
                           // Test names must be unique and made of letters, digits and
                           // underscores, hence music_L1000 and not the file name. A third file
                           // would need its own branch here, or its names would repeat those of
                           // the bells file.
                           return std::string(info.param.file[0] == 'm' ? "music" : "bells") + "_L" +
                                  std::to_string(info.param.level);
                         });

TEST(EncoderCorpus, HigherLevelsDoNotEnlargeTheMusicFile) {
  VXTEST_REQUIRE_CORPUS();
  const Bytes wav = vxtest::ReadFile(vxtest::CorpusDir() / "pcm" / "music-stereo-16bit-44k.wav");
  // Starting from the WAV file's size makes the first level prove that it does not enlarge the
  // file either.
  std::size_t previous = wav.size();
  for (int level : {1000, 2000, 3000, 4000, 5000}) {
    SCOPED_TRACE(level);
    vxfix::EncodeOptions options;
    options.level = level;
    const std::size_t size = vxfix::EncodeWav(wav, options).size();
    // Equal sizes pass; a level is only forbidden to do worse than the one before it.
    EXPECT_LE(size, previous);
    previous = size;
  }
}

}  // namespace
