// Files from the fixture encoder decode back to their input bit for bit, every frame CRC
// passing, through the project's decoder (CAPEStreamInfo + CreateDecompressor).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "codec/APEBlockSource.h"
#include "codec/APEStreamInfo.h"
#include "codec/Decompressor.h"
#include "codec/MemoryIO.h"
#include "tests/encoder/DecodeHelper.h"
#include "tools/apeenc/Fixtures.h"

namespace {

using vxfix::Bytes;
using vxfix::EncodeOptions;
using vxfix::PcmFormat;

// Encodes the PCM, decodes the result and compares the whole WAV output. A failed ASSERT here
// returns only from this helper, so a caller that loops over levels goes on to the next one.
void ExpectRoundTrip(const Bytes& pcm, const PcmFormat& format, const EncodeOptions& options,
                     std::int32_t chunk = 4096) {
  const Bytes ape = vxfix::EncodeApe(pcm, format, options);
  const vxtest::Decoded decoded = vxtest::DecodeApe(ape, chunk);
  // Nothing below is meaningful if the stream did not open, hence an ASSERT. The read error that
  // follows is only an EXPECT, so the size and content checks still report.
  ASSERT_EQ(decoded.open_error, 0);
  EXPECT_EQ(decoded.read_error, 0) << "a frame failed its CRC";
  // The division turns bytes into blocks: 7,200 bytes of 16-bit stereo at 4 bytes a block are
  // 1,800 blocks.
  EXPECT_EQ(decoded.total_blocks, std::int64_t(pcm.size() / format.BlockAlign()));
  const Bytes expected = vxfix::ExpectedWav(pcm, format, options);
  // The sizes are settled first, so the comparison below can only fail on content. It sits inside
  // EXPECT_TRUE, which reports its message without printing the byte vectors.
  ASSERT_EQ(decoded.wav.size(), expected.size());
  EXPECT_TRUE(decoded.wav == expected) << "decoded bytes differ from the input";
}

// ---- levels x bits x channels, music-like signal, several frames ----

struct MatrixCase {
  int level;
  std::uint16_t bits;
  std::uint16_t channels;
};

class LevelBitsChannels : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(LevelBitsChannels, MusicDecodesExactly) {
  const MatrixCase c = GetParam();
  // PcmFormat takes channels before bits, the reverse of MatrixCase. Both are 16-bit integers, so
  // swapping them would still compile.
  const PcmFormat format{44100, c.channels, c.bits};
  EncodeOptions options;
  options.level = c.level;
  options.blocks_per_frame = 700;  // three frames, the last one short, windows rolled
  // The seed is the sum of level and bits, so it differs between depths and levels but is shared
  // by all channel counts of a pair.
  ExpectRoundTrip(vxfix::GenerateMusic(1800, format, c.level + c.bits), format, options);
}

// Builds the full cross product except for 8-bit audio with more than two channels. Each level
// gets 2 + 3 * 8 = 26 cases, 130 in total.
std::vector<MatrixCase> Matrix() {
  std::vector<MatrixCase> cases;
  for (int level : {1000, 2000, 3000, 4000, 5000})
    for (std::uint16_t bits : {8, 16, 24, 32})
      for (std::uint16_t channels : {1, 2, 3, 4, 5, 6, 7, 8})
        if (bits != 8 || channels <= 2) cases.push_back({level, bits, channels});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Encoder, LevelBitsChannels, ::testing::ValuesIn(Matrix()),
                         [](const ::testing::TestParamInfo<MatrixCase>& info) {
                           // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on
                           // a literal + std::string temporary.
                           std::string name = "L";
                           // Level, depth and channel count all enter the name, as in
                           // L1000_16bit_2ch, because any two of them alone would repeat across
                           // the matrix.
                           name += std::to_string(info.param.level);
                           name += "_";
                           name += std::to_string(info.param.bits);
                           name += "bit_";
                           name += std::to_string(info.param.channels);
                           name += "ch";
                           return name;
                         });

// ---- frame sizes ----

struct FrameCase {
  std::uint32_t blocks_per_frame;
  // The length of the whole signal, which may be zero, an exact multiple of the frame size or
  // anything between.
  std::size_t blocks;
};

class FrameSizes : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameSizes, StereoDecodesExactly) {
  const FrameCase c = GetParam();
  const PcmFormat format{44100, 2, 16};
  for (int level : {1000, 3000, 5000}) {
    SCOPED_TRACE(level);
    EncodeOptions options;
    options.level = level;
    options.blocks_per_frame = c.blocks_per_frame;
    // The chunk of 333 replaces the default of 4096. It divides neither 512 nor 513, so chunk and
    // frame boundaries do not simply coincide.
    ExpectRoundTrip(vxfix::GenerateMusic(c.blocks, format, 7), format, options, 333);
  }
}

// The pairs sit on frame boundaries: 40 frames of one block, 41 blocks leaving a last frame of
// one, exactly one frame of 512, 1537 as three frames and one block, 1026 as exactly two frames of
// 513, a lone block, and an empty signal. The last pair passes a frame size of 0 to the encoder.
INSTANTIATE_TEST_SUITE_P(Encoder, FrameSizes,
                         ::testing::Values(FrameCase{1, 40}, FrameCase{2, 41}, FrameCase{512, 512},
                                           FrameCase{512, 1537}, FrameCase{513, 1026}, FrameCase{513, 1},
                                           FrameCase{512, 0}, FrameCase{0, 3000}),
                         [](const ::testing::TestParamInfo<FrameCase>& info) {
                           return "frame" + std::to_string(info.param.blocks_per_frame) + "_blocks" +
                                  std::to_string(info.param.blocks);
                         });

// ---- special signals ----

struct SignalCase {
  const char* name;
  PcmFormat format;
  // A plain function pointer, so each generator below wraps its length and other arguments to
  // leave only the format open.
  Bytes (*make)(const PcmFormat&);
};

// The 1500 blocks used by these generators fill exactly three of the 500-block frames set in the
// test.
Bytes Square(const PcmFormat& f) { return vxfix::GenerateSquare(1500, f, 64); }
Bytes FastSquare(const PcmFormat& f) { return vxfix::GenerateSquare(1500, f, 2); }
Bytes Noise(const PcmFormat& f) { return vxfix::GenerateWhiteNoise(1500, f, 3); }
Bytes Silence(const PcmFormat& f) { return vxfix::GenerateSilence(1500, f); }
Bytes Pseudo(const PcmFormat& f) { return vxfix::GeneratePseudoStereo(1500, f, 5); }
// Silent, pseudo-stereo and ordinary frames in one stream (frames of 500 blocks).
Bytes Mixed(const PcmFormat& f) {
  // Each part must stay as long as the blocks_per_frame of the Signals test; otherwise a frame
  // would mix two kinds of signal and the purely silent or pseudo-stereo frame would be lost.
  Bytes out = vxfix::GenerateSilence(500, f);
  const Bytes pseudo = vxfix::GeneratePseudoStereo(500, f, 9);
  const Bytes music = vxfix::GenerateMusic(500, f, 9);
  out.insert(out.end(), pseudo.begin(), pseudo.end());
  out.insert(out.end(), music.begin(), music.end());
  return out;
}

class Signals : public ::testing::TestWithParam<SignalCase> {};

TEST_P(Signals, DecodeExactlyAtEveryLevel) {
  const SignalCase c = GetParam();
  // The signal is made once and shared, so every level encodes identical input.
  const Bytes pcm = c.make(c.format);
  for (int level : {1000, 2000, 3000, 4000, 5000}) {
    SCOPED_TRACE(level);
    EncodeOptions options;
    options.level = level;
    options.blocks_per_frame = 500;
    ExpectRoundTrip(pcm, c.format, options);
  }
}

// The pseudo-stereo and mixed generators are paired only with two-channel formats here.
INSTANTIATE_TEST_SUITE_P(
    Encoder, Signals,
    ::testing::Values(
        SignalCase{"square16_stereo", {44100, 2, 16}, Square}, SignalCase{"square16_mono", {44100, 1, 16}, Square},
        SignalCase{"square16_every_block", {44100, 2, 16}, FastSquare},
        SignalCase{"square32_stereo", {48000, 2, 32}, Square}, SignalCase{"square24_6ch", {48000, 6, 24}, Square},
        SignalCase{"noise16_stereo", {44100, 2, 16}, Noise}, SignalCase{"noise8_mono", {8000, 1, 8}, Noise},
        SignalCase{"noise32_stereo", {96000, 2, 32}, Noise}, SignalCase{"noise24_4ch", {96000, 4, 24}, Noise},
        SignalCase{"silence_mono16", {44100, 1, 16}, Silence}, SignalCase{"silence_stereo8", {22050, 2, 8}, Silence},
        SignalCase{"silence_5ch24", {44100, 5, 24}, Silence}, SignalCase{"pseudo_stereo16", {44100, 2, 16}, Pseudo},
        SignalCase{"pseudo_stereo32", {44100, 2, 32}, Pseudo}, SignalCase{"mixed_frames16", {44100, 2, 16}, Mixed},
        SignalCase{"mixed_frames8", {11025, 2, 8}, Mixed}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

// ---- odd sample rates, stored headers, terminating data, tags ----

TEST(EncoderRoundTrip, AnySampleRate) {
  for (std::uint32_t rate : {1u, 8000u, 11025u, 192000u, 384000u}) {
    SCOPED_TRACE(rate);
    const PcmFormat format{rate, 2, 16};
    // Default options apply, so the rate is the only thing that varies between passes.
    ExpectRoundTrip(vxfix::GenerateMusic(900, format, 2), format, EncodeOptions{});
  }
}

TEST(EncoderRoundTrip, WavFilesWithExtraBytes) {
  struct Case {
    const char* name;
    PcmFormat format;
    bool extensible;
    // Bytes that follow the audio in the WAV file; they must come back even when the header is not
    // stored.
    Bytes trailing;
    bool store_header;
  };
  // A complete RIFF chunk of 12 bytes: the four-letter id, the little-endian size 4, and four
  // bytes of content.
  const Bytes list_chunk = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'};
  const Case cases[] = {
      {"plain", {44100, 2, 16}, false, {}, true},
      {"extensible", {48000, 6, 24}, true, {}, true},
      {"trailing chunk", {44100, 2, 16}, false, list_chunk, true},
      {"odd data, pad byte", {11025, 1, 8}, false, {0}, true},
      {"no stored header", {44100, 2, 16}, false, list_chunk, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 1001 blocks of 8-bit mono make an odd number of data bytes, for which RIFF requires a pad
    // byte; that case supplies it as its trailing data. The other formats have an even byte count
    // anyway.
    const std::size_t blocks = c.format.bits == 8 ? 1001 : 1000;
    const Bytes pcm = vxfix::GenerateMusic(blocks, c.format, 4);
    const Bytes wav = vxfix::BuildWav(pcm, c.format, c.extensible, c.trailing);
    EncodeOptions options;
    options.store_wav_header = c.store_header;
    // Tags go into every encoded file, yet the WAV comparisons below contain none, so tag bytes
    // leaking into the decoded output would fail them.
    options.tags = {{"Title", "Round trip"}, {"Artist", "vo_daz"}};
    const Bytes ape = vxfix::EncodeWav(wav, options);
    const vxtest::Decoded decoded = vxtest::DecodeApe(ape);
    // This ASSERT is in the test body itself, so a failure ends the test and skips the remaining
    // cases.
    ASSERT_EQ(decoded.open_error, 0);
    EXPECT_EQ(decoded.read_error, 0);
    if (c.store_header) {
      EXPECT_TRUE(decoded.wav == wav) << "the WAV file is not reproduced byte for byte";
    } else {
      // The decoder synthesises a canonical header; audio and terminating data are the file's.
      const Bytes canonical = vxfix::BuildWav(pcm, c.format, false, c.trailing);
      EXPECT_TRUE(decoded.wav == canonical);
    }
  }
}

}  // namespace

namespace {

// Frames start at any byte (the seek table holds their positions) and the reader's words are
// aligned from the first frame, whatever the size of the stored header before it.
TEST(EncoderRoundTrip, SeeksIntoFramesAtAnyByteAlignment) {
  const PcmFormat format{44100, 2, 16};
  // With 777 blocks a frame this gives five full frames, 3,885 blocks, and a last one of 115.
  const std::size_t blocks = 4000;
  const Bytes pcm = vxfix::GenerateMusic(blocks, format, 11);
  // Extra lengths 0 to 3 move the data behind the header through every offset modulo 4.
  for (std::size_t extra : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE(extra);
    EncodeOptions options;
    options.blocks_per_frame = 777;
    options.wav_header = vxfix::BuildWavHeader(format, std::uint32_t(pcm.size()));
    // The filler only lengthens the stored header. The checks compare audio from ReadBlocks and
    // never look at the header, so its content does not matter here.
    options.wav_header.insert(options.wav_header.begin() + 36, extra, std::uint8_t(0xEE));
    const Bytes ape = vxfix::EncodeApe(pcm, format, options);

    // Declared before the decoder so that it is destroyed after it; the stream info handed to the
    // decoder is built on this address.
    APE::CMemoryIO io(ape);
    int error = 0;
    APE::APEBlockSourcePtr decoder(
        APE::CreateDecompressor(new APE::CAPEStreamInfo(&io, nullptr, &error), -1, -1, &error));
    ASSERT_EQ(error, 0);
    ASSERT_TRUE(decoder);
    // One decoder serves all targets, so seeks go backwards as well as forwards. 776, 777 and 778
    // surround the first frame boundary, 1554 starts the third frame, 2500 lies 169 blocks into
    // the fourth, and 3999 is the last block. The read from 776 also crosses into the next frame.
    for (std::int32_t target : {2500, 0, 776, 777, 778, 1554, 3999, 1}) {
      SCOPED_TRACE(target);
      ASSERT_EQ(decoder->SeekToBlock(target), 0);
      Bytes got(100 * 4);
      std::int32_t retrieved = 0;
      ASSERT_EQ(decoder->ReadBlocks(got.data(), 100, &retrieved), 0);
      // Near the end fewer blocks remain than were asked for: from 3999 the read must succeed and
      // report 1, not 100.
      const auto expected_blocks = std::min<std::int32_t>(100, std::int32_t(blocks) - target);
      ASSERT_EQ(retrieved, expected_blocks);
      // Only the retrieved blocks are compared, at 4 bytes each; block 777 starts at PCM byte
      // 3,108.
      EXPECT_TRUE(std::equal(got.begin(), got.begin() + expected_blocks * 4, pcm.begin() + target * 4));
    }
  }
}

}  // namespace
