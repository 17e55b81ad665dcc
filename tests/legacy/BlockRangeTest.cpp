// The block range both decoders share: one table of ranges and streams, run over the frame
// decoder (version 3990) and the legacy decoder (3900 and 3920), so the two cannot answer
// differently. Lives with the legacy tests because this program has both fixture writers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/APEBlockSource.h"
#include "codec/APEStreamInfo.h"
#include "codec/BlockRange.h"
#include "codec/Decompressor.h"
#include "tests/legacy/LegacyStreamWriter.h"
#include "tests/legacy/ReferenceFilters.h"
#include "tests/support/DecodeSupport.h"
#include "tests/support/StreamFileBuilder.h"
#include "tools/apeenc/Fixtures.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Selects which stream writer builds the file; the decoder then follows from the version stored in
// it.
enum class Kind { kFrame, kLegacy };
const Kind kKinds[] = {Kind::kFrame, Kind::kLegacy};
const char* Name(Kind k) { return k == Kind::kFrame ? "frame decoder" : "legacy decoder"; }

using Opened = vxtest::OpenedDecoder;

// A failure to read the stream information is recorded here without stopping the test. Errors from
// creating the decoder stay in o.error for the caller to check.
Opened Open(const Bytes& file, std::int32_t start, std::int32_t finish) {
  Opened o = vxtest::OpenDecoder(file, start, finish);
  EXPECT_EQ(0, o.info_error);
  return o;
}

constexpr std::uint32_t kStoredHeaderBytes = 60;  // not 44, so a ranged header is told apart
constexpr std::uint32_t kTerminatingBytes = 8;

// A stream of `total` 16-bit stereo blocks at `rate` Hz whose frames hold no real data: enough
// for every answer that does not decode. Each frame has a seek entry and the 4 bytes of its
// check word, or the stream would be cut to the frames the file can hold.
Bytes HeaderOnly(Kind kind, std::int64_t total, std::uint32_t rate) {
  // total must be at least 1, because total_frames - 1 is unsigned and would wrap at zero.
  if (kind == Kind::kFrame) {
    vxtest::CurrentFile f;
    f.blocks_per_frame = 1000000;
    // Rounds up, and the final frame takes what is left: 2147483647 blocks give 2148 frames with
    // 483647 blocks in the last.
    f.total_frames = static_cast<std::uint32_t>((total + f.blocks_per_frame - 1) / f.blocks_per_frame);
    f.final_frame_blocks = static_cast<std::uint32_t>(total - std::int64_t{f.total_frames - 1} * f.blocks_per_frame);
    f.frame_sizes.assign(f.total_frames, 4);
    f.sample_rate = rate;
    f.wav_header.assign(kStoredHeaderBytes, 0x57);
    f.terminating.assign(kTerminatingBytes, 0x54);
    return f.Build();
  }
  vxtest::LegacyFile f;
  f.version = 3900;  // 73728 blocks per frame
  f.level = 2000;
  f.flags = 2;  // CRC
  // The same rounding with 73728 blocks per frame: 100000 blocks give 2 frames, the last holding
  // 26272.
  f.total_frames = static_cast<std::uint32_t>((total + 73727) / 73728);
  f.final_frame_blocks = static_cast<std::uint32_t>(total - std::int64_t{f.total_frames - 1} * 73728);
  // Seek entries are offsets from the start of the file. With two frames the data begins at 32 +
  // 60 + 8 = 100, so the entries are 100 and 104.
  const std::uint32_t first_frame = 32 + kStoredHeaderBytes + 4 * f.total_frames;
  f.seek_table.clear();
  for (std::uint32_t i = 0; i < f.total_frames; ++i) f.seek_table.push_back(first_frame + 4 * i);
  f.sample_rate = rate;
  f.wav_header.assign(kStoredHeaderBytes, 0x57);
  f.terminating_bytes = kTerminatingBytes;
  // The terminating bytes are counted in with the frame data here, so both have to be added up.
  f.frame_data_bytes = 4 * f.total_frames + kTerminatingBytes;
  return f.Build();
}

// The largest block number that the 32-bit start and finish arguments can carry.
constexpr std::int32_t kMaxBlocks = 2147483647;

// Opens each range on both kinds of stream and compares the answers with one set of expected
// values. A start of 5000 with a finish of 1000 keeps the start and gives an empty range, and a
// start past the end is pulled back to the total. Milliseconds are truncated: 97000 blocks at
// 44100 Hz are 2199.5 ms and read as 2199.
TEST(BlockRange, BothDecodersClampAndAnswerTheSame) {
  const struct {
    const char* name;
    std::uint32_t rate;
    std::int64_t total;
    std::int32_t start, finish;
    std::int64_t want_start, want_blocks, want_ms;
  } cases[] = {
      {"whole stream", 44100, 100000, -1, -1, 0, 100000, 2267},
      {"start after finish", 44100, 100000, 5000, 1000, 5000, 0, 0},
      {"start past the end", 44100, 100000, 150000, -1, 100000, 0, 0},
      {"finish -1", 44100, 100000, 3000, -1, 3000, 97000, 2199},
      {"finish past the end", 44100, 100000, 10, 200000, 10, 99990, 2267},
      {"negative start", 44100, 100000, -7, 50000, 0, 50000, 1133},
      {"sample rate 1", 1, 100000, 0, 50000, 0, 50000, 50000000},
      {"sample rate 1, ms beyond 32 bits", 1, 3000000, -1, -1, 0, 3000000, 2147483647},
      {"2^31-1 blocks", 44100, kMaxBlocks, -1, -1, 0, kMaxBlocks, 48695774},
      {"2^31-1 blocks, last block", 44100, kMaxBlocks, kMaxBlocks - 1, -1, kMaxBlocks - 1, 1, 0},
      {"2^31-1 blocks at 1 Hz", 1, kMaxBlocks, -1, kMaxBlocks, 0, kMaxBlocks, 2147483647},
  };
  for (const Kind kind : kKinds) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << Name(kind) << ": " << c.name);
      Opened o = Open(HeaderOnly(kind, c.total, c.rate), c.start, c.finish);
      ASSERT_EQ(0, o.error);
      ASSERT_TRUE(o.decoder);
      APE::IAPEBlockSource& d = *o.decoder;
      // The range must not change the total of the whole stream.
      ASSERT_EQ(c.total, d.QueryInfo(APE::kInfoTotalBlocks, 0, 0));
      EXPECT_EQ(c.want_blocks, d.QueryInfo(APE::kInfoTotalRangeBlocks, 0, 0));
      EXPECT_EQ(c.want_ms, d.QueryInfo(APE::kInfoTotalRangeMs, 0, 0));
      // Only the clamped result counts. A start of -1 with a finish equal to the total still is
      // the whole stream and keeps the stored header.
      const bool ranged = c.want_start != 0 || c.want_blocks != c.total;
      EXPECT_EQ(ranged ? 44 : kStoredHeaderBytes, d.QueryInfo(APE::kInfoWavHeaderBytes, 0, 0));
      EXPECT_EQ(ranged ? 0 : kTerminatingBytes, d.QueryInfo(APE::kInfoWavTerminatingBytes, 0, 0));
      // Sized for the larger of the two headers, so the same buffer takes the 60 stored bytes or
      // the 44 generated ones.
      std::uint8_t header[kStoredHeaderBytes] = {};
      ASSERT_EQ(0, d.QueryInfo(APE::kInfoWavHeaderData, reinterpret_cast<std::intptr_t>(header), sizeof header));
      if (ranged) {
        EXPECT_EQ(0, std::memcmp(header, "RIFF", 4));
        std::uint32_t data_bytes = 0;
        // Offset 40 of a 44-byte WAV header holds the size of the audio data; for 97000 blocks of
        // 4 bytes that is 388000.
        std::memcpy(&data_bytes, header + 40, 4);
        EXPECT_EQ(static_cast<std::uint32_t>(c.want_blocks * 4), data_bytes);  // 32 bits, as the header holds
        // One byte less than the generated header needs is refused.
        EXPECT_EQ(-1, d.QueryInfo(APE::kInfoWavHeaderData, reinterpret_cast<std::intptr_t>(header), 43));
      } else {
        EXPECT_EQ(0x57, header[0]);  // the stored header
      }
      // An empty range has no duration to divide by and reports a bitrate of 0.
      if (c.want_blocks == 0) {
        EXPECT_EQ(0, d.QueryInfo(APE::kInfoAverageRangeBitrate, 0, 0));
      } else if (!ranged) {
        EXPECT_EQ(d.QueryInfo(APE::kInfoAverageBitrate, 0, 0), d.QueryInfo(APE::kInfoAverageRangeBitrate, 0, 0));
      }
    }
  }
}

// 44099 blocks at 44100 Hz fall just short of a second and give 999. At 1 Hz, 2147483 blocks still
// fit into 32 bits as 2147483000 ms, while one block more saturates. A rate of zero or below gives
// 0 instead of a division.
TEST(BlockRange, MillisecondsTruncateAndSaturate) {
  const struct {
    std::int64_t blocks, rate;
    std::int32_t ms;
  } cases[] = {
      {44099, 44100, 999},
      {44100, 44100, 1000},
      {1, 0, 0},
      {1000, -5, 0},
      {2147483, 1, 2147483000},
      {2147484, 1, 2147483647},
      {kMaxBlocks, 1, 2147483647},
      {-kMaxBlocks, 1, -2147483647 - 1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.ms, APE::BlocksToMs(c.blocks, c.rate)) << c.blocks << " at " << c.rate;
}

// ---- seeks and reads through real frames ----

struct Decodable {
  Bytes file;
  Bytes pcm;  // every block, 16-bit stereo
};

Decodable DecodableStream(Kind kind) {
  Decodable s;
  if (kind == Kind::kFrame) {
    // 3000 blocks in frames of 1024 make two full frames and a final one of 952, so seeks and
    // reads cross frame borders.
    vxfix::PcmFormat format;
    s.pcm = vxfix::GenerateMusic(std::size_t{3000}, format, 5);
    vxfix::EncodeOptions options;
    options.blocks_per_frame = 1024;
    s.file = vxfix::EncodeApe(s.pcm, format, options);
    return s;
  }
  // Version 3920 at level 1000: one frame of 73728 blocks and a short final frame.
  vxtest::LegacyStream f;
  f.version = 3920;
  f.level = 1000;
  f.flags = 32 | 2;
  const std::uint32_t bpf = vxtest::LegacyBlocksPerFrame(f.version, f.level);
  f.final_frame_blocks = 333;
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> residual(-40, 40);
  // The final frame must have the same length as final_frame_blocks above.
  for (const std::uint32_t n : {bpf, 333u}) {
    vxtest::LegacyFrame frame;
    for (int c = 0; c < 2; ++c) {
      vxtest::Signal r(n);
      // The second channel is halved to stay within -20 to 20.
      for (auto& v : r) v = residual(rng) / (c + 1);
      frame.residuals.push_back(r);
    }
    // The reference filter runs in the decoding direction, so its output is the signal the decoder
    // has to reproduce from these residuals.
    const vxtest::Signal x = vxtest::RefFastB(frame.residuals[0]);
    const vxtest::Signal y = vxtest::RefFastB(frame.residuals[1]);
    const Bytes pcm = vxtest::LegacyPCM(x, &y, 16, f.version);
    // From version 3821 on the stored check is the CRC shifted right by one; the top bit is left
    // for announcing special codes.
    frame.check = vxtest::Crc32(pcm) >> 1;
    f.frames.push_back(frame);
    s.pcm.insert(s.pcm.end(), pcm.begin(), pcm.end());
  }
  s.file = vxtest::WriteLegacyFile(f);
  return s;
}

TEST(BlockRange, BothDecodersSeekAndReadTheSameRange) {
  // Beyond the end of both streams, which hold 3000 and 74061 blocks.
  constexpr std::int32_t kFar = 1 << 30;
  const struct {
    const char* name;
    std::int32_t start, finish;
    std::int32_t seek;
    // A seek is clamped into the range: with 1000 to 2000 open, a seek to 5000 lands on 999, from
    // where one block is left to read.
    std::int64_t lands;  // counted from the range's start (query 2000)
    std::int64_t read;   // -1: to the end of the stream
  } cases[] = {
      {"whole stream, middle", -1, -1, 1500, 1500, -1},
      {"past the range: its last block", 1000, 2000, 5000, 999, 1},
      {"before the range: its start", 1000, 2000, -5, 0, 1000},
      {"start after finish: empty", 2000, 1000, 0, 0, 0},
      {"start past the end: empty", kFar, -1, 10, 0, 0},
      {"finish -1", 100, -1, 0, 0, -1},
  };
  for (const Kind kind : kKinds) {
    const Decodable s = DecodableStream(kind);
    const auto total = static_cast<std::int64_t>(s.pcm.size() / 4);
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << Name(kind) << ": " << c.name);
      Opened o = Open(s.file, c.start, c.finish);
      ASSERT_EQ(0, o.error);
      ASSERT_TRUE(o.decoder);
      APE::IAPEBlockSource& d = *o.decoder;
      // Repeats the decoder's clamping of the start, to find where the range lies in the full PCM.
      const std::int64_t start = c.start < 0 ? 0 : std::min<std::int64_t>(c.start, total);
      // Seeking succeeds even in an empty range and leaves the position at 0.
      ASSERT_EQ(0, d.SeekToBlock(c.seek));
      EXPECT_EQ(c.lands, d.QueryInfo(APE::kInfoCurrentBlock, 0, 0));
      // From the start of the file, not of the range.
      EXPECT_EQ(APE::BlocksToMs(start + c.lands, 44100), d.QueryInfo(APE::kInfoCurrentMs, 0, 0));
      const std::int64_t want = c.read < 0 ? total - start - c.lands : c.read;
      const vxtest::DecodeResult r = vxtest::DecodeAll(&d, 4);
      EXPECT_TRUE(r.errors.empty());
      const Bytes& out = r.pcm;
      // Has to stop the test on a mismatch, since the comparison below walks the expected PCM for
      // as many bytes as were decoded.
      ASSERT_EQ(static_cast<std::size_t>(want * 4), out.size());
      EXPECT_TRUE(std::equal(out.begin(), out.end(), s.pcm.begin() + (start + c.lands) * 4));
      // Reading to the end leaves the position behind the last block, a place that a seek cannot
      // reach in a range that holds blocks.
      EXPECT_EQ(c.lands + want, d.QueryInfo(APE::kInfoCurrentBlock, 0, 0));
    }
  }
}

}  // namespace
