/*
 * Checks the frame decoder end to end by comparing the PCM it produces, byte for byte, with the
 * PCM given to a fixture encoder, or with stored MD5 sums for a shared corpus. A typical test
 * generates PCM, encodes it in memory, opens the bytes with OpenDecoder and pulls blocks with
 * DecodeAll, which gathers output and error codes together. ForEachTier repeats that path for the
 * processor's code paths; a decoder takes its tier when it is made, so it has to be opened inside
 * the callback. The seek, range and damage tests use small streams with fixed frame sizes, so that
 * expected frames and offsets can be worked out by hand, and the damage tests then edit the
 * encoded bytes. The last tests cover the choice of decoder, ownership of the stream information
 * and the CRC behind the frame checks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "codec/APEFrameDecoder.h"
#include "codec/CRC32.h"
#include "codec/DecoderDsp.h"
#include "codec/HandleFileIO.h"
#include "codec/WaveHeader.h"
#include "platform/cpu.h"
#include "tests/support/CodecError.h"
#include "tests/support/DecodeSupport.h"
#include "tests/support/StreamFileBuilder.h"
#include "tests/support/TestSupport.h"
#include "tools/apeenc/Fixtures.h"

namespace {

using vxtest::DecodeAll;
using vxtest::OpenDecoder;

// Runs body(tier) once for each tier of the dispatch table that the processor (and the
// environment's mask) allows, portable first, with the program's CPU mask set so that decoders
// made inside take that tier; the mask is put back afterwards.
template <class Body>
void ForEachTier(Body body) {
  // Each mask allows what the one before it allowed and more, so masks that resolve to the same
  // tier are neighbours. The duplicate test below relies on this order, as it remembers just the
  // previous tier.
  const std::uint32_t masks[] = {
      0, vxplat::kCpuSse2 | vxplat::kCpuPclmul, vxplat::kCpuSse2 | vxplat::kCpuPclmul | vxplat::kCpuSse41,
      vxplat::kCpuSse2 | vxplat::kCpuPclmul | vxplat::kCpuSse41 | vxplat::kCpuAvx2, vxplat::kCpuAll};
  std::string last;
  std::uint32_t walked = 0;
  for (const std::uint32_t mask : masks) {
    // SetCpuMask hands back the mask it replaces, which goes back in at the end of the pass. A
    // failed ASSERT in body returns from body alone, so the restore still runs.
    const std::uint32_t previous = vxplat::SetCpuMask(mask);
    const std::string tier = APE::CurrentDecoderDsp().tier;
    // On a processor without AVX2, the mask that adds it picks the same tier as the mask before;
    // without this test body would run twice for that tier and the count at the end would be too
    // high.
    if (tier != last) {
      SCOPED_TRACE("tier " + tier);
      body(tier);
      ++walked;
    }
    last = tier;
    vxplat::SetCpuMask(previous);
  }
  const APE::DecoderDsp* tiers[APE::kDecoderTierCount];
  EXPECT_EQ(walked, APE::DecoderDspTiers(tiers));  // every tier the processor has, none twice
}

// ---- the shared corpus ----

struct CorpusFile {
  const char* name;
  // The sum is taken over the decoded PCM bytes, not over the .ape file. That is why the first two
  // corpus entries can share one sum: they are different files that decode to the same audio.
  const char* md5;
};

const CorpusFile kCorpusFiles[] = {
    {"mono-16bit-level5000-tagged.ape", "21eec41b766f5765831ad7196cb0f781"},
    {"mono-16bit-level5000-cover.ape", "21eec41b766f5765831ad7196cb0f781"},
    {"stereo-16bit-level5000-silence.ape", "6291dbd8dcb7dc480132e4c4ba154a17"},
    {"stereo-16bit-level2000-short.ape", "f3ebaa86b322e2251d518ea050f33570"},
    {"mono-24bit-96k-level2000.ape", "159deb6e1410f142b44152dc5bf94226"},
};

TEST(FrameDecoderCorpus, EveryFileDecodesToItsListedMd5WithEveryCrcPassingOnEveryTier) {
  VXTEST_REQUIRE_CORPUS();
  ForEachTier([](const std::string&) {
    // The ASSERTs below leave just the lambda, so a file that won't open ends the walk for this
    // tier while the later tiers still run.
    for (const CorpusFile& f : kCorpusFiles) {
      SCOPED_TRACE(f.name);
      auto o = OpenDecoder(vxtest::ReadFile(vxtest::CorpusDir() / f.name));
      ASSERT_EQ(0, o.info_error);
      ASSERT_EQ(0, o.error);
      ASSERT_TRUE(o.decoder);
      const auto r = DecodeAll(o.decoder.get(), o.block_align);
      EXPECT_TRUE(r.errors.empty()) << "first error " << (r.errors.empty() ? 0 : r.errors[0]);
      // The length is checked apart from the sum, so a failure tells missing or surplus blocks
      // from wrong samples.
      EXPECT_EQ(o.decoder->QueryInfo(APE::kInfoTotalBlocks, 0, 0) * o.block_align,
                static_cast<std::int64_t>(r.pcm.size()));
      EXPECT_EQ(f.md5, vxtest::Md5Hex(r.pcm));
    }
  });
}

// ---- round trips through the fixture encoder ----

struct Format {
  std::uint16_t bits, channels;
};

// 4, 6 and 8 channels convert pairs; 3, 5 and 7 write every channel directly.
const Format kFormats[] = {{8, 1},  {8, 2},  {16, 1}, {16, 2}, {16, 3}, {16, 4}, {16, 5}, {16, 6},
                           {16, 7}, {16, 8}, {24, 1}, {24, 2}, {24, 3}, {24, 4}, {24, 6}, {24, 7},
                           {24, 8}, {32, 1}, {32, 2}, {32, 3}, {32, 4}, {32, 6}, {32, 8}};
const int kLevels[] = {1000, 2000, 3000, 4000, 5000};

// Only the level and the frame length are set; the other options keep their defaults. A test that
// needs a stored header or terminating data fills in EncodeOptions itself, as
// RangedHeaderReplacesAStoredOneAndItsTerminatingData does.
vxfix::Bytes EncodeFixture(const vxfix::Bytes& pcm, const vxfix::PcmFormat& format, int level,
                           std::uint32_t blocks_per_frame) {
  vxfix::EncodeOptions options;
  options.level = level;
  options.blocks_per_frame = blocks_per_frame;
  return vxfix::EncodeApe(pcm, format, options);
}

TEST(FrameDecoderRoundTrip, EveryLevelBitDepthAndChannelCount) {
  constexpr std::size_t kBlocks = 2500;  // three frames of 1024, the last one short
  for (const Format& fmt : kFormats) {
    vxfix::PcmFormat format;
    format.bits = fmt.bits;
    format.channels = fmt.channels;
    // Music, then a silent stretch that fills whole frames, to reach the silence codes.
    vxfix::Bytes pcm = vxfix::GenerateMusic(kBlocks, format, 7);
    // The music ends at block 2500 and the silence runs on to 4548. Frame 2 (2048 to 3071)
    // therefore holds both, while frame 3 and the short frame 4 (4096 to 4547) are silent
    // throughout.
    const vxfix::Bytes silence = vxfix::GenerateSilence(2048, format);
    pcm.insert(pcm.end(), silence.begin(), silence.end());
    for (int level : kLevels) {
      SCOPED_TRACE(testing::Message() << fmt.bits << " bits, " << fmt.channels << " channels, level " << level);
      auto o = OpenDecoder(EncodeFixture(pcm, format, level, 1024));
      ASSERT_TRUE(o.decoder) << o.info_error << " " << o.error;
      // Reads of 1000 blocks don't line up with frames of 1024: the second read covers blocks 1000
      // to 1999 and so has to join the end of frame 0 to the start of frame 1.
      const auto r = DecodeAll(o.decoder.get(), o.block_align, 1000);
      EXPECT_TRUE(r.errors.empty());
      ASSERT_EQ(pcm.size(), r.pcm.size());
      // Compared inside EXPECT_TRUE, because EXPECT_EQ on two vectors would try to print their
      // contents on failure. The size assertion before it gives the useful numbers.
      EXPECT_TRUE(pcm == r.pcm);
    }
  }
}

// Every tier of the dispatch table decodes every level exactly, in the layouts whose loops
// differ (mono, 16-bit stereo with its own writer, other stereo, more channels), with runs that
// end at odd block counts (read sizes of 999 blocks) and a stream whose last frame is odd.
TEST(FrameDecoderRoundTrip, EveryTierDecodesEveryLevelExactly) {
  // With frames of 4096 blocks the second frame holds 6001 - 4096 = 1905 blocks, an odd count. Six
  // reads of 999 blocks reach 5994 and leave a last one of 7.
  constexpr std::size_t kBlocks = 6001;
  const Format formats[] = {{16, 2}, {16, 1}, {24, 2}, {32, 2}, {8, 2}, {16, 6}};
  for (const Format& fmt : formats) {
    vxfix::PcmFormat format;
    format.bits = fmt.bits;
    format.channels = fmt.channels;
    const vxfix::Bytes pcm = vxfix::GenerateMusic(kBlocks, format, 13);
    for (int level : kLevels) {
      // Encoded once, outside the walk over the tiers, so that each tier is given the same bytes
      // and a difference can come only from decoding.
      const vxfix::Bytes file = EncodeFixture(pcm, format, level, 4096);
      ForEachTier([&](const std::string&) {
        SCOPED_TRACE(testing::Message() << fmt.bits << " bits, " << fmt.channels << " channels, level " << level);
        auto o = OpenDecoder(file);
        ASSERT_TRUE(o.decoder) << o.info_error << " " << o.error;
        const auto r = DecodeAll(o.decoder.get(), o.block_align, 999);
        EXPECT_TRUE(r.errors.empty());
        ASSERT_EQ(pcm.size(), r.pcm.size());
        EXPECT_TRUE(pcm == r.pcm);
      });
    }
  }
}

TEST(FrameDecoderRoundTrip, PseudoStereoSilenceAndExtremes) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing. A
    // generator that needed a captured value would not convert to it.
    vxfix::Bytes (*make)(const vxfix::PcmFormat&);
    std::uint16_t max_bits;  // the fixture encoder cannot code full-scale 32-bit steps
  } cases[] = {
      {"pseudo-stereo", [](const vxfix::PcmFormat& f) { return vxfix::GeneratePseudoStereo(3000, f); }, 32},
      {"silence", [](const vxfix::PcmFormat& f) { return vxfix::GenerateSilence(3000, f); }, 32},
      {"full-scale square", [](const vxfix::PcmFormat& f) { return vxfix::GenerateSquare(3000, f, 37); }, 24},
      {"white noise", [](const vxfix::PcmFormat& f) { return vxfix::GenerateWhiteNoise(3000, f); }, 24},
  };
  for (const auto& c : cases) {
    for (std::uint16_t bits : {8, 16, 24, 32}) {
      // Drops the 32-bit runs of the square wave and the noise, whose max_bits is 24; the other
      // two signals run at all four depths.
      if (bits > c.max_bits) continue;
      for (int level : {1000, 3000, 5000}) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << bits << " bits, level " << level);
        vxfix::PcmFormat format;
        format.bits = bits;
        const vxfix::Bytes pcm = c.make(format);
        auto o = OpenDecoder(EncodeFixture(pcm, format, level, 1024));
        ASSERT_TRUE(o.decoder);
        const auto r = DecodeAll(o.decoder.get(), o.block_align);
        EXPECT_TRUE(r.errors.empty());
        EXPECT_TRUE(pcm == r.pcm);
      }
    }
  }
}

TEST(FrameDecoderRoundTrip, SilentEightBitFramesAreBytesOf128) {
  // A frame with the silence code decodes to zero samples: 128 in unsigned 8-bit.
  for (std::uint16_t channels : {1, 2}) {
    vxfix::PcmFormat format;
    format.bits = 8;
    format.channels = channels;
    const vxfix::Bytes pcm = vxfix::GenerateSilence(2048, format);
    auto o = OpenDecoder(EncodeFixture(pcm, format, 2000, 1024));
    ASSERT_TRUE(o.decoder);
    const auto r = DecodeAll(o.decoder.get(), o.block_align);
    EXPECT_TRUE(r.errors.empty());
    ASSERT_EQ(pcm.size(), r.pcm.size());
    // Tested against the constant as well as by length, since 128 is what sets coded silence apart
    // from the fill for a failed frame, which is 127 (see EightBitSilenceFillIsBytesOf127).
    EXPECT_TRUE(std::all_of(r.pcm.begin(), r.pcm.end(), [](std::uint8_t b) { return b == 128; }));
  }
}

TEST(FrameDecoderRoundTrip, ReadSizesDoNotChangeTheOutput) {
  vxfix::PcmFormat format;
  const vxfix::Bytes pcm = vxfix::GenerateMusic(5000, format, 3);
  const vxfix::Bytes file = EncodeFixture(pcm, format, 3000, 1024);
  // One block at a time, a size that divides nothing evenly, the frame length and its two
  // neighbours, and a request larger than the whole stream of 5000 blocks. The file stays the
  // same, so each size must give identical bytes.
  for (std::int32_t chunk : {1, 7, 1023, 1024, 1025, 6000}) {
    SCOPED_TRACE(chunk);
    auto o = OpenDecoder(file);
    const auto r = DecodeAll(o.decoder.get(), o.block_align, chunk);
    EXPECT_TRUE(pcm == r.pcm);
  }
}

// ---- seeking ----

struct SeekFixture {
  // The format keeps its defaults, 16-bit stereo with blocks of 4 bytes. Block offsets have to be
  // multiplied by BlockAlign() before they index pcm.
  vxfix::PcmFormat format;
  vxfix::Bytes pcm;
  vxfix::Bytes file;
  static constexpr std::uint32_t kFrame = 1024;
  // 4000 blocks make three full frames and a fourth of 928 blocks, starting at block 3072. The
  // frame numbers and clamped positions expected in the seek and range tests follow from these two
  // constants, so changing either means working them out again.
  static constexpr std::int64_t kBlocks = 4000;
  SeekFixture() {
    pcm = vxfix::GenerateMusic(static_cast<std::size_t>(kBlocks), format, 11);
    file = EncodeFixture(pcm, format, 4000, kFrame);
  }
};

TEST(FrameDecoderSeek, BytesAfterASeekEqualTheSequentialDecode) {
  const SeekFixture fx;
  const std::int64_t align = fx.format.BlockAlign();
  const struct {
    const char* name;
    std::int32_t target;
    // The block the decoder reports after the seek. Targets outside the stream are clamped and
    // SeekToBlock still returns 0: 100000 lands on 3999, the last block and not the end, and -5
    // lands on 0.
    std::int64_t lands;
  } cases[] = {
      {"start", 0, 0},
      {"block 1", 1, 1},
      {"frame boundary - 1", 1023, 1023},
      {"frame boundary", 1024, 1024},
      {"frame boundary + 1", 1025, 1025},
      {"middle of a frame", 2560, 2560},
      {"last block", 3999, 3999},
      {"past the end", 100000, 3999},
      {"negative", -5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new decoder for each case, so that the result can't depend on where an earlier case left
    // off. SeeksBackAndForthWhileReading covers the reuse of one decoder.
    auto o = OpenDecoder(fx.file);
    ASSERT_TRUE(o.decoder);
    ASSERT_EQ(0, o.decoder->SeekToBlock(c.target));
    EXPECT_EQ(c.lands, o.decoder->QueryInfo(APE::kInfoCurrentBlock, 0, 0));
    const auto r = DecodeAll(o.decoder.get(), o.block_align, 333);
    EXPECT_TRUE(r.errors.empty());
    // What remains of the source PCM from the landing block on. For target 2560 that is 1440
    // blocks, read 333 at a time, so the decode also runs over the frame boundary at 3072.
    const vxfix::Bytes expected(fx.pcm.begin() + c.lands * align, fx.pcm.end());
    EXPECT_TRUE(expected == r.pcm) << r.pcm.size() << " bytes";
  }
}

// A seek decodes the frame that holds the target and nothing of the frames after it: the
// decoder's frame position is the sought frame (nothing decoded) or the one after it.
TEST(FrameDecoderSeek, DecodesOnlyTheFrameThatHoldsTheTarget) {
  const SeekFixture fx;
  const std::int64_t align = fx.format.BlockAlign();
  const struct {
    const char* name;
    std::int32_t target;
    // Block 1024 opens frame 1, so nothing needs decoding and the position stays at 1. Block 1025
    // needs frame 1 decoded to skip one block, which moves the position on to 2. Block 3500 lies
    // in frame 3, so the final case gives 4, the number of frames.
    std::int64_t frame_after;
  } cases[] = {
      {"frame start", 1024, 1},           {"frame start + 1", 1025, 2},   {"middle of a frame", 1536, 2},
      {"last block of a frame", 2047, 2}, {"first frame, block 1", 1, 1}, {"final frame", 3500, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = OpenDecoder(fx.file);
    ASSERT_TRUE(o.decoder);
    ASSERT_EQ(0, o.decoder->SeekToBlock(c.target));
    EXPECT_EQ(c.frame_after, o.decoder->QueryInfo(APE::kInfoCurrentFrame, 0, 0));
    std::vector<std::uint8_t> block(static_cast<std::size_t>(align));
    std::int32_t got = 0;
    // The frame number alone could be right while the blocks skipped inside the frame were
    // miscounted, so one block is read and compared with the source.
    ASSERT_EQ(0, o.decoder->ReadBlocks(block.data(), 1, &got));
    ASSERT_EQ(1, got);
    EXPECT_EQ(0, std::memcmp(block.data(), fx.pcm.data() + c.target * align, block.size()));
  }
}

TEST(FrameDecoderSeek, SeeksInsideABlockRange) {
  const SeekFixture fx;
  const std::int64_t align = fx.format.BlockAlign();
  // The range starts inside frame 1 and ends 28 blocks into frame 3, so neither end falls on a
  // frame boundary. It holds 1600 blocks; targets count from its start, and the valid ones are 0
  // to 1599.
  constexpr std::int32_t kStart = 1500, kFinish = 3100;
  const struct {
    std::int32_t target;
    // Targets 547 and 548 are file blocks 2047 and 2048, on either side of a frame boundary that
    // doesn't show in range numbering. Target 1600 is clamped to the last block of the range
    // although the file goes on after it.
    std::int64_t lands;  // counted from the range start
  } cases[] = {{0, 0},       {1, 1}, {2047 - kStart, 2047 - kStart}, {2048 - kStart, 2048 - kStart}, {1599, 1599},
               {1600, 1599}, {-1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto o = OpenDecoder(fx.file, kStart, kFinish);
    ASSERT_TRUE(o.decoder);
    ASSERT_EQ(0, o.decoder->SeekToBlock(c.target));
    EXPECT_EQ(c.lands, o.decoder->QueryInfo(APE::kInfoCurrentBlock, 0, 0));
    const auto r = DecodeAll(o.decoder.get(), o.block_align, 250);
    // The finish is exclusive and bounds the decode after a seek too: reading must stop at file
    // block 3100 even though frame 3 holds more.
    const vxfix::Bytes expected(fx.pcm.begin() + (kStart + c.lands) * align, fx.pcm.begin() + kFinish * align);
    EXPECT_TRUE(expected == r.pcm) << r.pcm.size() << " bytes";
  }
}

TEST(FrameDecoderSeek, SeeksBackAndForthWhileReading) {
  const SeekFixture fx;
  const std::int64_t align = fx.format.BlockAlign();
  auto o = OpenDecoder(fx.file);
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(100 * align));
  // One decoder serves all the targets, so blocks left over from an earlier frame must not leak
  // into the next read. The read from 2047 takes one block of frame 1 and 99 of frame 2.
  for (std::int32_t target : {3000, 10, 2047, 0, 1500, 3950}) {
    SCOPED_TRACE(target);
    ASSERT_EQ(0, o.decoder->SeekToBlock(target));
    std::int32_t got = 0;
    ASSERT_EQ(0, o.decoder->ReadBlocks(buffer.data(), 100, &got));
    // Only the last target falls short: from 3950 there are 50 blocks left, and ReadBlocks reports
    // 50 with a return of 0, not an error.
    const std::int64_t expect = std::min<std::int64_t>(100, SeekFixture::kBlocks - target);
    ASSERT_EQ(expect, got);
    EXPECT_EQ(0, std::memcmp(buffer.data(), fx.pcm.data() + target * align, static_cast<std::size_t>(got * align)));
  }
}

// ---- ranges and the decompressor's queries ----

TEST(FrameDecoderRange, DecodesOnlyTheRangeAndAnswersForIt) {
  const SeekFixture fx;
  const std::int64_t align = fx.format.BlockAlign();
  auto o = OpenDecoder(fx.file, 1000, 3000);
  ASSERT_TRUE(o.decoder);
  APE::IAPEBlockSource& d = *o.decoder;
  EXPECT_EQ(2000, d.QueryInfo(APE::kInfoTotalRangeBlocks, 0, 0));
  // Integer arithmetic on both sides: 2000 blocks at 44,100 Hz are 45.35 ms, reported as 45.
  EXPECT_EQ(2000 * 1000 / 44100, d.QueryInfo(APE::kInfoTotalRangeMs, 0, 0));
  EXPECT_EQ(44, d.QueryInfo(APE::kInfoWavHeaderBytes, 0, 0));
  EXPECT_EQ(0, d.QueryInfo(APE::kInfoWavTerminatingBytes, 0, 0));
  std::uint8_t header[44] = {};
  // A buffer one byte short of the header is refused with -1; the exact size is accepted.
  EXPECT_EQ(-1, d.QueryInfo(APE::kInfoWavHeaderData, reinterpret_cast<std::intptr_t>(header), 43));
  ASSERT_EQ(0, d.QueryInfo(APE::kInfoWavHeaderData, reinterpret_cast<std::intptr_t>(header), 44));
  VXWaveFormatEx format{};
  d.QueryInfo(APE::kInfoWaveFormatEx, reinterpret_cast<std::intptr_t>(&format), 0);
  VXWaveHeader canonical{};
  // The header for a range is made anew, not copied from the file. Its data length must be that of
  // the range, 2000 blocks, with no terminating bytes, so it is compared with one built from the
  // format the decoder itself reports.
  APE::FillWaveHeader(&canonical, static_cast<std::uint32_t>(2000 * align), &format, 0);
  EXPECT_EQ(0, std::memcmp(canonical.bytes, header, 44));
  std::uint8_t terminating[4] = {};
  EXPECT_EQ(0, d.QueryInfo(APE::kInfoWavTerminatingData, reinterpret_cast<std::intptr_t>(terminating), 0));

  // Position queries: 2000 from the range start, 2001 from the file start.
  EXPECT_EQ(0, d.SeekToBlock(500));
  EXPECT_EQ(500, d.QueryInfo(APE::kInfoCurrentBlock, 0, 0));
  // Unlike the current block, the time counts from the start of the file: range block 500 is file
  // block 1500, which gives 34 ms. Counted from the range start it would be 11.
  EXPECT_EQ(1500 * 1000 / 44100, d.QueryInfo(APE::kInfoCurrentMs, 0, 0));
  // At a frame boundary nothing is decoded yet: the current frame is the one sought.
  EXPECT_EQ(0, d.SeekToBlock(2048 - 1000));
  EXPECT_EQ(2, d.QueryInfo(APE::kInfoCurrentFrame, 0, 0));
  // The current bitrate is that of the frame the position stands in, here frame 2. The check below
  // that it is above zero keeps two zero answers from passing as agreement.
  EXPECT_EQ(d.QueryInfo(APE::kInfoFrameBitrate, 2, 0), d.QueryInfo(APE::kInfoCurrentBitrate, 0, 0));
  EXPECT_GT(d.QueryInfo(APE::kInfoCurrentBitrate, 0, 0), 0);
  EXPECT_GT(d.QueryInfo(APE::kInfoAverageRangeBitrate, 0, 0), 0);

  // The seeks above moved the position, so it goes back to the start of the range before the full
  // decode.
  ASSERT_EQ(0, d.SeekToBlock(0));
  const auto r = DecodeAll(&d, align);
  const vxfix::Bytes expected(fx.pcm.begin() + 1000 * align, fx.pcm.begin() + 3000 * align);
  EXPECT_TRUE(expected == r.pcm);
  // After the last read the position equals the length of the range, one past its last block. A
  // seek can't reach that value, as it clamps to 1999.
  EXPECT_EQ(2000, d.QueryInfo(APE::kInfoCurrentBlock, 0, 0));
}

TEST(FrameDecoderRange, RangeClampingAndTheWholeStream) {
  const SeekFixture fx;
  const struct {
    std::int32_t start, finish;
    std::int64_t blocks;
    // Tells whether the decoder treats the request as a range. Limits that cover the whole stream
    // once clamped, such as -7 to 99999, do not count as one, and a finish of -1 stands for the
    // end. A start at the end, or a finish before the start, gives an empty range instead of an
    // error.
    bool ranged;
  } cases[] = {
      {-1, -1, 4000, false}, {0, 4000, 4000, false}, {-7, 99999, 4000, false},
      {3999, -1, 1, true},   {4000, -1, 0, true},    {2000, 1000, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << ".." << c.finish);
    auto o = OpenDecoder(fx.file, c.start, c.finish);
    ASSERT_TRUE(o.decoder);
    EXPECT_EQ(c.blocks, o.decoder->QueryInfo(APE::kInfoTotalRangeBlocks, 0, 0));
    // Each kind is recognised by an answer of its own: a range reports the fresh 44-byte header,
    // and the whole stream reports the data size of all 4000 blocks.
    EXPECT_EQ(c.ranged ? 44 : fx.format.BlockAlign() * 4000, c.ranged
                                                                 ? o.decoder->QueryInfo(APE::kInfoWavHeaderBytes, 0, 0)
                                                                 : o.decoder->QueryInfo(APE::kInfoWavDataBytes, 0, 0));
    const auto r = DecodeAll(o.decoder.get(), o.block_align);
    EXPECT_EQ(c.blocks * o.block_align, static_cast<std::int64_t>(r.pcm.size()));
  }
}

TEST(FrameDecoderRange, AverageBitrateOfARange) {
  const SeekFixture fx;  // frames of 1024 blocks, 4000 blocks: frames 0 to 3
  // Has to stay open for the whole test: reference() asks this decoder for the frame sizes through
  // w.
  auto whole = OpenDecoder(fx.file);
  APE::IAPEBlockSource& w = *whole.decoder;
  EXPECT_EQ(w.QueryInfo(APE::kInfoAverageBitrate, 0, 0), w.QueryInfo(APE::kInfoAverageRangeBitrate, 0, 0));
  // The rule, frame by frame: parts of the first and last frames plus every frame between.
  auto reference = [&](std::int64_t start, std::int64_t finish) {
    const std::int64_t b = 1024, frames = 4;
    const std::int64_t s = start / b, e = (finish - 1 + b) / b;
    std::int64_t bytes = w.QueryInfo(APE::kInfoFrameBytes, s, 0) * (start % b) / b;
    if (e != s) bytes += w.QueryInfo(APE::kInfoFrameBytes, e, 0) * (finish % b) / b;
    for (std::int64_t i = s + 1; i < std::min(e, frames); ++i) bytes += w.QueryInfo(APE::kInfoFrameBytes, i, 0);
    const auto ms = static_cast<std::int64_t>((finish - start) * 1000.0 / 44100);
    // The range 10 to 11 is a single block, about 0.02 ms, which truncates to 0. The rate is then
    // defined as 0, which also avoids dividing by zero.
    return ms == 0 ? 0 : bytes * 8 / ms;
  };
  const struct {
    // Each range leaves out at least one block of the stream, so none is taken for the whole
    // stream. They include one full frame (1024 to 2048), a piece inside one frame (500 to 600)
    // and a range too short to last a millisecond.
    std::int32_t start, finish;
  } ranges[] = {{1, 4000}, {100, 3000}, {1024, 2048}, {500, 600}, {0, 3999}, {2000, 4000}, {10, 11}};
  for (const auto& r : ranges) {
    SCOPED_TRACE(testing::Message() << r.start << ".." << r.finish);
    auto o = OpenDecoder(fx.file, r.start, r.finish);
    EXPECT_EQ(reference(r.start, r.finish), o.decoder->QueryInfo(APE::kInfoAverageRangeBitrate, 0, 0));
  }
}

TEST(FrameDecoderRange, RangedHeaderReplacesAStoredOneAndItsTerminatingData) {
  vxfix::PcmFormat format;
  const vxfix::Bytes pcm = vxfix::GenerateMusic(3000, format, 5);
  vxfix::EncodeOptions options;
  options.blocks_per_frame = 1024;
  options.wav_header = vxfix::BuildWavHeader(format, 3000 * 4, true, 3);  // a 68-byte stored header
  options.terminating = {1, 2, 3};
  const vxfix::Bytes file = vxfix::EncodeApe(pcm, format, options);
  auto whole = OpenDecoder(file);
  EXPECT_EQ(68, whole.decoder->QueryInfo(APE::kInfoWavHeaderBytes, 0, 0));
  EXPECT_EQ(3, whole.decoder->QueryInfo(APE::kInfoWavTerminatingBytes, 0, 0));
  // Leaving out ten blocks at the start is enough to turn the request into a range. The
  // terminating bytes go too, even though this range runs to the end of the stream.
  auto ranged = OpenDecoder(file, 10, -1);
  EXPECT_EQ(44, ranged.decoder->QueryInfo(APE::kInfoWavHeaderBytes, 0, 0));
  EXPECT_EQ(0, ranged.decoder->QueryInfo(APE::kInfoWavTerminatingBytes, 0, 0));
}

// ---- damage ----

struct DamageFixture {
  vxfix::PcmFormat format;
  vxfix::Bytes pcm;
  // Starts out intact and is changed in place by Damage(), while pcm stays as the reference. Calls
  // add up, so one stream can carry several damaged frames.
  vxfix::Bytes file;
  static constexpr std::uint32_t kFrame = 1024;
  DamageFixture() {
    pcm = vxfix::GenerateMusic(5 * kFrame, format, 9);
    file = EncodeFixture(pcm, format, 2000, kFrame);
  }
  // Asks a decoder opened for this call where the frame starts in the file. Damage() changes
  // neither the file's length nor its seek table, so the answer holds after damage as well.
  std::int64_t FramePosition(int frame) const {
    auto o = OpenDecoder(file);
    return o.decoder->QueryInfo(APE::kInfoSeekByte, frame, 0);
  }
  // Flips one bit in the middle of a frame's coded data.
  void Damage(int frame) {
    // The next frame's position marks the end of this one, so the frame must not be the last. With
    // the five frames made by the constructor, 0 to 3 are valid.
    const std::int64_t begin = FramePosition(frame);
    const std::int64_t end = FramePosition(frame + 1);
    file[static_cast<std::size_t>((begin + end) / 2)] ^= 0x10;
  }
};

TEST(FrameDecoderDamage, AFlippedBitSilencesItsFrameAndTheOthersDecode) {
  for (int damaged : {0, 2, 3}) {
    SCOPED_TRACE(damaged);
    DamageFixture fx;
    fx.Damage(damaged);
    auto o = OpenDecoder(fx.file);
    ASSERT_TRUE(o.decoder);
    const std::int64_t align = o.block_align;
    const std::int64_t frame_bytes = DamageFixture::kFrame * align;
    // The factory's result is held through the block source interface; the retry and failure
    // records belong to CAPEFrameDecoder, hence the cast.
    const auto* frames = dynamic_cast<const APE::CAPEFrameDecoder*>(o.decoder.get());
    ASSERT_NE(nullptr, frames);
    EXPECT_EQ(-1, frames->retried_frame());
    const auto r = DecodeAll(o.decoder.get(), align, 700);
    ASSERT_EQ(fx.pcm.size(), r.pcm.size());
    ASSERT_FALSE(r.errors.empty());
    EXPECT_EQ(APE::kErrorInvalidChecksum, r.errors[0]);
    // One damaged frame gives one error, although the frame is tried twice: the retry that also
    // fails isn't reported a second time.
    EXPECT_EQ(1u, r.errors.size());
    EXPECT_EQ(damaged, frames->retried_frame());
    EXPECT_EQ(1, frames->failed_frame_count());
    EXPECT_EQ(std::vector<std::int64_t>{damaged}, frames->failed_frames());
    // The silence must replace exactly the damaged frame. The output keeps its full length, and
    // the frames after the damage have to match the source at their usual offsets.
    for (int frame = 0; frame < 5; ++frame) {
      const auto begin = r.pcm.begin() + frame * frame_bytes;
      const vxfix::Bytes got(begin, begin + frame_bytes);
      if (frame == damaged) {
        EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](std::uint8_t b) { return b == 0; }));
      } else {
        const auto want = fx.pcm.begin() + frame * frame_bytes;
        EXPECT_TRUE(vxfix::Bytes(want, want + frame_bytes) == got) << "frame " << frame;
      }
    }
  }
}

TEST(FrameDecoderDamage, ManyFramesThroughAWrappingRingWithDamage) {
  // Small frames make the ring (a frame plus 4096 blocks) wrap many times.
  vxfix::PcmFormat format;
  constexpr std::uint32_t kFrame = 256;
  constexpr int kFrames = 80;
  // 20,380 blocks: 79 full frames of 256 and a last one of 156.
  const vxfix::Bytes pcm = vxfix::GenerateMusic(kFrames * kFrame - 100, format, 4);
  vxfix::Bytes file = EncodeFixture(pcm, format, 2000, kFrame);
  auto probe = OpenDecoder(file);
  // Covers single frames, two in a row (17 and 18), where recovery from one failure runs straight
  // into the next, and the last frame, which has no successor.
  const std::vector<int> damaged = {3, 17, 18, 40, 79};
  for (int frame : damaged) {
    const std::int64_t begin = probe.decoder->QueryInfo(APE::kInfoSeekByte, frame, 0);
    // Frame 79 has no following seek position, so the end of the file stands in for it when the
    // middle is computed.
    const std::int64_t end = frame + 1 < kFrames ? probe.decoder->QueryInfo(APE::kInfoSeekByte, frame + 1, 0)
                                                 : static_cast<std::int64_t>(file.size());
    file[static_cast<std::size_t>((begin + end) / 2)] ^= 0x01;
  }
  // Smaller than a frame, exactly a frame, and 5000 blocks, which is more than the whole ring of
  // 256 + 4096 = 4352 can hold, so a single read has to refill it.
  for (std::int32_t chunk : {97, 256, 5000}) {
    SCOPED_TRACE(chunk);
    auto o = OpenDecoder(file);
    const auto r = DecodeAll(o.decoder.get(), o.block_align, chunk);
    ASSERT_EQ(pcm.size(), r.pcm.size());
    const std::int64_t frame_bytes = kFrame * o.block_align;
    for (int frame = 0; frame < kFrames; ++frame) {
      const std::int64_t from = frame * frame_bytes;
      // Only the last frame needs the cap: its 156 blocks end before a full frame would.
      const std::int64_t to = std::min<std::int64_t>(from + frame_bytes, static_cast<std::int64_t>(pcm.size()));
      const bool is_damaged = std::find(damaged.begin(), damaged.end(), frame) != damaged.end();
      if (is_damaged) {
        EXPECT_TRUE(std::all_of(r.pcm.begin() + from, r.pcm.begin() + to, [](std::uint8_t b) { return b == 0; }))
            << frame;
      } else {
        EXPECT_TRUE(std::equal(r.pcm.begin() + from, r.pcm.begin() + to, pcm.begin() + from)) << frame;
      }
    }
    const auto* frames = dynamic_cast<const APE::CAPEFrameDecoder*>(o.decoder.get());
    // The failures are listed in stream order, each once, whatever the read size. This needs the
    // damaged list above to stay in ascending order.
    EXPECT_EQ(std::vector<std::int64_t>(damaged.begin(), damaged.end()), frames->failed_frames());
  }
}

TEST(FrameDecoderDamage, OnlyTheFirstFailingFrameIsRetried) {
  DamageFixture fx;
  fx.Damage(1);
  fx.Damage(3);
  auto o = OpenDecoder(fx.file);
  ASSERT_TRUE(o.decoder);
  const auto r = DecodeAll(o.decoder.get(), o.block_align);
  ASSERT_EQ(fx.pcm.size(), r.pcm.size());
  ASSERT_FALSE(r.errors.empty());
  EXPECT_TRUE(std::all_of(r.errors.begin(), r.errors.end(), [](int e) { return e == APE::kErrorInvalidChecksum; }));
  // The retry is told apart from the failures: frame 3 failed without using it.
  EXPECT_EQ(1, dynamic_cast<const APE::CAPEFrameDecoder&>(*o.decoder).retried_frame());
  const std::int64_t frame_bytes = DamageFixture::kFrame * o.block_align;
  for (int frame = 0; frame < 5; ++frame) {
    const auto got = r.pcm.begin() + frame * frame_bytes;
    const bool silent = std::all_of(got, got + frame_bytes, [](std::uint8_t b) { return b == 0; });
    EXPECT_EQ(frame == 1 || frame == 3, silent) << frame;
  }
  // Reading is sequential; the reader is moved back to frame 1 once (the retry) and moved on
  // to frame 2 and frame 4 after the failures. Frame 3 gets no retry.
  const auto aligned = [&](int frame) {
    // Rounds a position down to a multiple of four bytes counted from frame 0, because that is
    // where the reader seeks to. With frame 0 at 100 and a frame at 207, the distance 107 leaves
    // 3, so the expected seek goes to 204.
    const std::int64_t p = fx.FramePosition(frame), p0 = fx.FramePosition(0);
    return p - ((p - p0) & 3);
  };
  auto count = [&](int frame) { return std::count(o.io->seeks.begin(), o.io->seeks.end(), aligned(frame)); };
  EXPECT_EQ(1, count(1));
  EXPECT_EQ(0, count(3));
  EXPECT_EQ(1, count(2));
  EXPECT_EQ(1, count(4));
}

TEST(FrameDecoderDamage, EightBitSilenceFillIsBytesOf127) {
  vxfix::PcmFormat format;
  format.bits = 8;
  format.channels = 1;
  DamageFixture fx;
  // Replaces all three members together, since Damage() and the comparisons assume that format,
  // pcm and file describe the same stream. The stream now has three frames, so frame 1 still has a
  // successor to mark its end.
  fx.format = format;
  fx.pcm = vxfix::GenerateMusic(3 * DamageFixture::kFrame, format, 2);
  fx.file = EncodeFixture(fx.pcm, format, 1000, DamageFixture::kFrame);
  fx.Damage(1);
  auto o = OpenDecoder(fx.file);
  const auto r = DecodeAll(o.decoder.get(), o.block_align);
  ASSERT_EQ(fx.pcm.size(), r.pcm.size());
  // Blocks of 8-bit mono are one byte long, so a frame's length in blocks also serves as its
  // offset in bytes.
  const auto begin = r.pcm.begin() + DamageFixture::kFrame;
  EXPECT_TRUE(std::all_of(begin, begin + DamageFixture::kFrame, [](std::uint8_t b) { return b == 127; }));
  EXPECT_TRUE(std::equal(r.pcm.begin(), begin, fx.pcm.begin()));
}

TEST(FrameDecoderDamage, TruncatedFileDecodesWhatItHas) {
  const DamageFixture fx;
  // Cuts through the middle of frame 2. Frames 0 and 1 must decode exactly, and frames 3 and 4,
  // which are gone, must be silent; nothing is asserted about the content of the frame that was
  // cut.
  const std::int64_t cut_at = (fx.FramePosition(2) + fx.FramePosition(3)) / 2;
  const vxfix::Bytes file(fx.file.begin(), fx.file.begin() + cut_at);
  auto o = OpenDecoder(file);
  ASSERT_TRUE(o.decoder);
  const auto r = DecodeAll(o.decoder.get(), o.block_align);
  const std::int64_t frame_bytes = DamageFixture::kFrame * o.block_align;
  ASSERT_EQ(fx.pcm.size(), r.pcm.size());  // the missing frames become silence
  EXPECT_TRUE(std::equal(r.pcm.begin(), r.pcm.begin() + 2 * frame_bytes, fx.pcm.begin()));
  EXPECT_FALSE(r.errors.empty());
  EXPECT_TRUE(std::all_of(r.pcm.begin() + 3 * frame_bytes, r.pcm.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(FrameDecoderDamage, AFrameCountTheFileCannotHoldDecodesOnlyTheFramesThere) {
  // The header's total frames raised to 29,000 (far more than the bytes can hold): the five
  // frames decode, instead of them and 28,995 frames of silence.
  DamageFixture fx;
  vxfix::Bytes file = fx.file;
  const std::uint32_t claimed = 29000;
  // The total frame count lies 12 bytes into the header block, which follows the 52-byte
  // descriptor. The seek table keeps its five entries, so the header now claims more frames than
  // the table places.
  std::memcpy(file.data() + 52 + 12, &claimed, 4);
  auto o = OpenDecoder(file);
  ASSERT_TRUE(o.decoder);
  EXPECT_EQ(5, o.decoder->QueryInfo(APE::kInfoTotalFrames, 0, 0));
  const auto r = DecodeAll(o.decoder.get(), o.block_align);
  // The frames that were only claimed are dropped, not failed, so they leave neither errors nor
  // silence behind. In the truncated file above, the missing frames do have seek entries and come
  // out as silence.
  EXPECT_TRUE(r.errors.empty());
  EXPECT_TRUE(fx.pcm == r.pcm);
}

TEST(FrameDecoderDamage, RangeAnswersAreNeverNegative) {
  // Seek entry 3 moved back onto frame 0: the table's positions go backwards. Whatever the
  // range, the seeks and the reads, no block count, length or rate comes out negative.
  DamageFixture fx;
  vxfix::Bytes file = fx.file;
  // The seek table starts at byte 76, after the 52-byte descriptor and 24 bytes of header, with 4
  // bytes to an entry. Entry 3 now lies before entry 2, so a size taken as their plain difference
  // would be below zero.
  std::memcpy(file.data() + 76 + 3 * 4, file.data() + 76, 4);
  // The whole stream, a range over several frames, one whose finish comes before its start, and
  // one that runs from inside frame 2 to the end.
  const std::pair<std::int32_t, std::int32_t> kRanges[] = {{-1, -1}, {10, 2100}, {1500, 1400}, {3000, -1}};
  for (const auto& [start, finish] : kRanges) {
    SCOPED_TRACE(testing::Message() << "range " << start << " to " << finish);
    auto o = OpenDecoder(file, start, finish);
    ASSERT_TRUE(o.decoder);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(700 * o.block_align));
    // Step 0 queries a fresh decoder, steps 1 and 2 follow seeks to below the start and to near or
    // past the end, and steps 3 to 5 follow reads. Return codes are ignored on purpose: reads may
    // fail on such a table, but the queries must still give sensible numbers.
    for (int step = 0; step < 6; ++step) {
      if (step == 1) o.decoder->SeekToBlock(-3);
      if (step == 2) o.decoder->SeekToBlock(5000);
      if (step >= 3) {
        std::int32_t got = 0;
        o.decoder->ReadBlocks(buffer.data(), 700, &got);
      }
      for (int id : std::initializer_list<int>{
               APE::kInfoCurrentBlock, APE::kInfoCurrentMs, APE::kInfoTotalRangeBlocks, APE::kInfoTotalRangeMs,
               APE::kInfoCurrentBitrate, APE::kInfoAverageRangeBitrate, APE::kInfoCurrentFrame, APE::kInfoTotalBlocks,
               APE::kInfoLengthMs, APE::kInfoWavDataBytes, APE::kInfoWavTotalBytes, APE::kInfoAverageBitrate,
               APE::kInfoDecompressedBitrate})
        EXPECT_GE(o.decoder->QueryInfo(id, 0, 0), 0) << "query " << id << " at step " << step;
      for (int frame = 0; frame < 5; ++frame)
        EXPECT_GE(o.decoder->QueryInfo(APE::kInfoFrameBytes, frame, 0), 0) << "frame " << frame;
    }
  }
}

TEST(FrameDecoderDamage, FramesBeyondTheSeekTableAreNotInTheStream) {
  // Rewrite the seek table size so that only two of the five entries are announced: a header
  // whose frame count its own table cannot hold. The stream is the two frames the table places.
  DamageFixture fx;
  vxfix::Bytes file = fx.file;
  std::uint32_t seek_bytes = 0;
  std::memcpy(&seek_bytes, file.data() + 16, 4);
  ASSERT_EQ(5u * 4, seek_bytes);
  // Eight bytes are two entries of four. The bytes of the other three stay in the file, so nothing
  // after the table moves and the offsets in the first two remain right.
  const std::uint32_t two = 8;
  std::memcpy(file.data() + 16, &two, 4);
  // The two entries left still point at frames 0 and 1 (entries are offsets from the start).
  auto sequential = OpenDecoder(file);
  ASSERT_TRUE(sequential.decoder);
  EXPECT_EQ(2, sequential.decoder->QueryInfo(APE::kInfoTotalFrames, 0, 0));
  const std::int64_t frame_bytes = DamageFixture::kFrame * sequential.block_align;
  const auto all = DecodeAll(sequential.decoder.get(), sequential.block_align);
  EXPECT_TRUE(all.errors.empty());
  ASSERT_EQ(static_cast<std::size_t>(2 * frame_bytes), all.pcm.size());
  EXPECT_TRUE(std::equal(all.pcm.begin(), all.pcm.end(), fx.pcm.begin()));
  // A seek into frame 1 works; one into frame 3 lands on the last block of the stream.
  auto o = OpenDecoder(file);
  // Block 1029 is block 5 of frame 1. With the stream ending at 2048, 1019 blocks are left to
  // read.
  ASSERT_EQ(0, o.decoder->SeekToBlock(DamageFixture::kFrame + 5));
  auto r = DecodeAll(o.decoder.get(), o.block_align);
  EXPECT_TRUE(std::equal(r.pcm.begin(), r.pcm.begin() + frame_bytes - 5 * o.block_align,
                         fx.pcm.begin() + frame_bytes + 5 * o.block_align));
  // The same decoder has just read to its end. Target 3072 is clamped to 2047, so the next decode
  // yields a single block: a seek must bring a finished decoder back to life.
  EXPECT_EQ(0, o.decoder->SeekToBlock(3 * DamageFixture::kFrame));
  r = DecodeAll(o.decoder.get(), o.block_align);
  ASSERT_EQ(static_cast<std::size_t>(o.block_align), r.pcm.size());
  EXPECT_TRUE(std::equal(r.pcm.begin(), r.pcm.end(), fx.pcm.begin() + 2 * frame_bytes - o.block_align));
  EXPECT_TRUE(r.errors.empty());
}

TEST(FrameDecoderDamage, SixteenBitStereoOutOfRangeFailsTheFrame) {
  // Coded at 32 bits (level 1000: the same predictor for every width), relabelled as 16 bits,
  // with the check word of the 16-bit bytes the decoder would write without the range test.
  struct Case {
    // The first case sits exactly on both limits of 16 bits and must pass. The other two go one
    // past a limit, in the right and then in the left channel.
    std::int32_t left, right;
    bool fails;
  } cases[] = {{-32768, 32767, false}, {0, 32768, true}, {-32769, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.left << ", " << c.right);
    vxfix::PcmFormat wide;
    wide.bits = 32;
    constexpr std::size_t kBlocks = 300;
    vxfix::Bytes pcm32(kBlocks * 8, 0), pcm16(kBlocks * 4, 0);
    for (std::size_t i = 0; i < kBlocks; ++i) {
      // Only the last block carries the case's values. The ramps before it stay between -1000 and
      // 1086, so nothing else can fail the range test.
      const bool last = i == kBlocks - 1;
      const std::int32_t l = last ? c.left : static_cast<std::int32_t>(i * 7) - 1000;
      const std::int32_t r = last ? c.right : 1000 - static_cast<std::int32_t>(i * 5);
      std::memcpy(pcm32.data() + 8 * i, &l, 4);
      std::memcpy(pcm32.data() + 8 * i + 4, &r, 4);
      // The low half of 32768 reads as -32768, and that of -32769 as 32767. The 16-bit reference
      // thus holds the wrapped samples, and a check word made from it would match a decoder that
      // simply cut the values down.
      std::memcpy(pcm16.data() + 4 * i, &l, 2);  // the low halves (little-endian)
      std::memcpy(pcm16.data() + 4 * i + 2, &r, 2);
    }
    vxfix::Bytes file = EncodeFixture(pcm32, wide, 1000, 0);
    const std::uint16_t bits = 16;
    std::memcpy(file.data() + 52 + 16, &bits, 2);
    auto probe = OpenDecoder(file);
    const auto frame = static_cast<std::size_t>(probe.decoder->QueryInfo(APE::kInfoSeekByte, 0, 0));
    // The complement is taken first and then shifted, which leaves 31 bits of the CRC and a clear
    // top bit. The sum runs over all 300 blocks, so the stream must consist of a single frame.
    // With the checksum matching, only the range test can fail the frame.
    const std::uint32_t check = ~APE::CRC32Update(0xFFFFFFFFu, pcm16.data(), pcm16.size()) >> 1;
    std::memcpy(file.data() + frame, &check, 4);  // frame 0's first word, read little-endian

    auto o = OpenDecoder(file);
    ASSERT_TRUE(o.decoder);
    const auto r = DecodeAll(o.decoder.get(), o.block_align);
    ASSERT_EQ(pcm16.size(), r.pcm.size());
    if (c.fails) {
      ASSERT_FALSE(r.errors.empty());
      EXPECT_EQ(APE::kErrorInvalidChecksum, r.errors[0]);
      EXPECT_TRUE(std::all_of(r.pcm.begin(), r.pcm.end(), [](std::uint8_t b) { return b == 0; }));
    } else {
      EXPECT_TRUE(r.errors.empty());
      EXPECT_TRUE(pcm16 == r.pcm);
    }
  }
}

// ---- refused streams and the factory ----

vxfix::Bytes PatchedHeader(std::uint16_t bits, std::uint16_t channels, std::uint16_t version = 3990) {
  // The audio is coded in the default format and only the header is relabelled, so header and
  // coded data may disagree. The result is meant for tests of opening and refusing, not for
  // comparing decoded samples.
  vxfix::PcmFormat format;
  vxfix::Bytes file = EncodeFixture(vxfix::GenerateMusic(100, format, 1), format, 2000, 0);
  // Descriptor of 52 bytes, then the header block: bits at 16, channels at 18.
  std::memcpy(file.data() + 4, &version, 2);
  std::memcpy(file.data() + 52 + 16, &bits, 2);
  std::memcpy(file.data() + 52 + 18, &channels, 2);
  return file;
}

TEST(FrameDecoderRefusal, StreamsTheDecoderCannotProduceAreRefusedAtInitialisation) {
  const struct {
    const char* name;
    std::uint16_t bits, channels;
    int error;
  } cases[] = {
      {"9 channels", 16, 9, 1002}, {"32 channels at 8 bits", 8, 32, 1002}, {"8-bit with 3 channels", 8, 3, 1002},
      {"12 bits", 12, 2, 1002},    {"no channels", 16, 0, 1002},           {"block align 33", 24, 11, 1002},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = OpenDecoder(PatchedHeader(c.bits, c.channels));
    ASSERT_EQ(0, o.info_error);
    // Parsing succeeds and a decoder is built even for these headers. The refusal shows only when
    // the decoder is first used.
    ASSERT_TRUE(o.decoder);
    std::uint8_t buffer[1024];
    // Starts at -1 so that the 0 expected below proves that ReadBlocks sets the count even when it
    // fails.
    std::int32_t got = -1;
    EXPECT_CODEC_ERROR(c.error, o.decoder->ReadBlocks(buffer, 1, &got));
    EXPECT_EQ(0, got);
    EXPECT_CODEC_ERROR(c.error, o.decoder->SeekToBlock(0));  // and it stays unusable
  }
}

TEST(Decompressor, ChoosesByVersionAndFailsCleanly) {
  const struct {
    std::uint16_t version;
    bool built;
    int error;
  } cases[] = {{3990, true, 0}, {3980, true, 0}};
  for (const auto& c : cases) {
    auto o = OpenDecoder(PatchedHeader(16, 2, c.version));
    EXPECT_EQ(c.built, o.decoder != nullptr);
    EXPECT_EQ(c.error, o.error);
  }
  // Legacy-layout files: 3930 builds the frame decoder, 3920 the legacy decoder.
  for (std::uint16_t version : {3930, 3920}) {
    SCOPED_TRACE(version);
    vxtest::LegacyFile f;
    f.version = version;
    auto o = OpenDecoder(f.Build());
    ASSERT_EQ(0, o.info_error);
    ASSERT_NE(nullptr, o.decoder);
    EXPECT_EQ(0, o.error);
    // The factory returns the same interface for both, so the cast is what reveals which decoder
    // was built.
    EXPECT_EQ(version >= 3930, dynamic_cast<APE::CAPEFrameDecoder*>(o.decoder.get()) != nullptr);
  }
  int error = 0;
  // Without stream information there is nothing to decode; the factory must return null and not
  // dereference the pointer.
  EXPECT_EQ(nullptr, APE::CreateDecompressor(nullptr, -1, -1, &error));
}

TEST(Decompressor, FrameDecoderRefusesVersionsBefore3930) {
  for (std::uint16_t version : {3929, 3930}) {
    SCOPED_TRACE(version);
    vxtest::LegacyFile f;
    f.version = version;
    // Lives on the stack and is declared before the decoder, so it is destroyed after it. The
    // stream information keeps using this object and doesn't own it here.
    vxtest::CFakeIO io(f.Build());
    int error = -5;
    auto* info = new APE::CAPEStreamInfo(&io, nullptr, &error);
    ASSERT_EQ(0, error);
    // Reset to a value that neither outcome produces, so the constructor has to write its own
    // result: -1 for 3929 and 0 for 3930.
    error = -5;
    APE::APEBlockSourcePtr decoder(new APE::CAPEFrameDecoder(info, &error, -1, -1));  // owns info either way
    EXPECT_EQ(version < 3930 ? -1 : 0, error);
  }
}

TEST(Decompressor, NonZeroErrorOnEntryDestroysTheStreamInformation) {
  auto io = std::make_unique<vxtest::CFakeIO>(PatchedHeader(16, 2));
  int error = 0;
  auto* info = new APE::CAPEStreamInfo(io.get(), nullptr, &error);
  ASSERT_EQ(0, error);
  // Stands for an error left by an earlier step. The factory must build nothing and pass the code
  // on unchanged, yet it still takes over info, so deleting info here would free it twice.
  error = 1000;
  EXPECT_EQ(nullptr, APE::CreateDecompressor(info, -1, -1, &error));  // info freed (leak check)
  EXPECT_EQ(1000, error);
}

// ---- CRC ----

TEST(CRC32, EightByteStepsEqualTheBytewiseDefinition) {
  // The published check value of CRC-32 for these nine digits. CRC32Update works on the raw
  // running state, so the caller supplies the starting value of all ones and inverts the result.
  EXPECT_EQ(0xCBF43926u, ~APE::CRC32Update(0xFFFFFFFFu, "123456789", 9));
  std::vector<std::uint8_t> bytes(1000);
  // The shifted term keeps the pattern from repeating every 256 bytes, which the multiplication
  // alone would do, so reading from a wrong offset shows up in the sum.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 3));
  for (std::size_t offset : {0, 1, 3, 7}) {
    // Lengths around one 8-byte step and around 64, plus an empty run. The largest offset and
    // length reach byte 907, inside the buffer.
    for (std::size_t length : {0, 1, 7, 8, 9, 63, 64, 65, 900}) {
      EXPECT_EQ(APE::CRC32UpdateBytewise(0xFFFFFFFFu, bytes.data() + offset, length),
                APE::CRC32Update(0xFFFFFFFFu, bytes.data() + offset, length))
          << offset << "+" << length;
    }
  }
  // The fixture encoder has its own CRC, with both inversions built in. If the two disagreed,
  // round trips would fail on the check word and not on the samples.
  EXPECT_EQ(vxfix::Crc32(bytes.data(), bytes.size()), ~APE::CRC32Update(0xFFFFFFFFu, bytes.data(), bytes.size()));
}

// Every path (the portable steps, and carry-less multiplication where the processor has it)
// against the definition: any state, any start alignment, lengths around each step size (16,
// 64 and 128 bytes) and long runs, on random bytes and on runs of 0x00 and 0xFF.
TEST(CRC32, EveryPathEqualsTheBytewiseDefinition) {
  std::vector<std::pair<const char*, APE::CRC32Function>> paths = {{"sliced", &APE::CRC32UpdateSliced},
                                                                   {"dispatched", &APE::CRC32Update}};
  // The path is called directly, past the dispatcher, so both conditions matter: the function must
  // exist in this build, and the processor must have the instruction, or the call would fault. The
  // unmasked features are asked, so a CPU mask doesn't hide the path from the test.
  if (APE::CRC32UpdateClmul() != nullptr && (vxplat::CpuFeaturesUnmasked() & vxplat::kCpuPclmul) != 0) {
    paths.emplace_back("clmul", APE::CRC32UpdateClmul());
  }
  // A fixed seed, so that a failure comes back with the same bytes and states on the next run.
  std::mt19937 rng(18);
  std::vector<std::uint8_t> random(5000), zeros(5000, 0x00), ones(5000, 0xFF);
  for (auto& b : random) b = static_cast<std::uint8_t>(rng());
  // With the largest offset of 15 the longest run ends at byte 4965, inside the 5000-byte buffers.
  // Any length or offset added here has to keep to that limit.
  const std::vector<std::size_t> lengths = {0,   1,   15,  16,  17,  63,  64,  65,  127,  128,  129,
                                            143, 144, 191, 192, 193, 255, 256, 257, 1000, 4093, 4950};
  for (const auto* bytes : {&random, &zeros, &ones}) {
    // An update may continue from any earlier state, so a path must not count on starting from all
    // ones. The last state is drawn again for each buffer.
    for (const std::uint32_t state : {0xFFFFFFFFu, 0u, 0x12345678u, static_cast<std::uint32_t>(rng())}) {
      for (std::size_t offset : {0, 1, 5, 8, 15}) {
        for (std::size_t length : lengths) {
          const std::uint32_t want = APE::CRC32UpdateBytewise(state, bytes->data() + offset, length);
          for (const auto& [name, path] : paths) {
            // Stops at the first mismatch; a broken path would otherwise report nearly every
            // combination of state, offset and length.
            ASSERT_EQ(want, path(state, bytes->data() + offset, length))
                << name << " state " << state << " offset " << offset << " length " << length;
          }
        }
      }
    }
  }
}

}  // namespace
