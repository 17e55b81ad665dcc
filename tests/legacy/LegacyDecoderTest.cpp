// The legacy decompressor end to end: files written by LegacyStreamWriter for every entropy
// generation and filter, decoded back exactly; checks, silence, 8-bit offset, continuation and
// seeking, block ranges and queries; the factory's choice and its failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/APELegacyDecoder.h"
#include "codec/APEStreamInfo.h"
#include "codec/APETagStore.h"
#include "codec/CodecErrors.h"
#include "codec/Decompressor.h"
#include "codec/MemoryIO.h"
#include "tests/legacy/LegacyStreamWriter.h"
#include "tests/legacy/ReferenceFilters.h"
#include "tests/support/CodecError.h"
#include "tests/support/DecodeSupport.h"

namespace {

using vxtest::Bytes;
using LegacyFile = vxtest::LegacyStream;
using vxtest::LegacyFrame;
using vxtest::Signal;

using Filter = std::function<Signal(const Signal&)>;

// The filter a file of this level and version runs, from the reference formulations.
Filter ReferenceFor(int level, int version, const std::vector<int>& lag_a = {}, const std::vector<int>& lag_b = {}) {
  // Every level changes its filter at version 3320, and level 2000 once more at 3800: it runs
  // RefNormalA for 3310, RefNormalB for 3500 and RefNormalC for 3800. The lags matter to the
  // default branch alone, the chain used for level 4000.
  switch (level) {
    case 1000:
      return version < 3320 ? Filter(vxtest::RefFastA) : Filter(vxtest::RefFastB);
    case 2000:
      if (version < 3320) return vxtest::RefNormalA;
      return version < 3800 ? Filter(vxtest::RefNormalB) : Filter(vxtest::RefNormalC);
    case 3000:
      return version < 3320 ? Filter(vxtest::RefHighA) : Filter(vxtest::RefHighB);
    default:
      // The lags are captured by value because the returned filter outlives this call, and the
      // default arguments are temporaries that end with it.
      if (version < 3320) return [=](const Signal& x) { return vxtest::RefChainE(x, lag_a, lag_b); };
      return [=](const Signal& x) { return vxtest::RefChainF(x, lag_a, lag_b); };
  }
}

// The noise keeps the signal from being a pure sine, and the seed makes a failing case repeatable.
// Peaks reach amplitude + 20, which callers must leave room for in the sample width.
Signal Tone(int n, double period, int amplitude, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(-20, 20);
  Signal s(n);
  for (int i = 0; i < n; ++i)
    s[i] = static_cast<std::int32_t>(std::lround(amplitude * std::sin(i * 6.283185307179586 / period))) + noise(rng);
  return s;
}

// Flag 1 wins over flag 8, and a file with neither has 16 bits.
int BitsOf(const LegacyFile& f) { return (f.flags & 1) ? 8 : (f.flags & 8) ? 24 : 16; }

// Builds a frame holding channel values x (and y): residuals by inverting the reference filter,
// and the check word the file's flags call for. Returns the frame's PCM.
Bytes AddFrame(LegacyFile& f, const Signal& x, const Signal* y, std::vector<int> lag_a = {},
               std::vector<int> lag_b = {}) {
  // Reads version, level and flags from the file, so these must be set before the call. The
  // channel count is not read: whether y is given decides how many channels are coded, and the
  // caller must set f.channels to match before writing.
  LegacyFrame frame;
  const Filter filter = ReferenceFor(f.level, f.version, lag_a, lag_b);
  frame.residuals.push_back(vxtest::Invert(filter, x));
  if (y) frame.residuals.push_back(vxtest::Invert(filter, *y));
  // One lag list per coded channel, both channels using the same lags.
  for (std::size_t c = 0; c < frame.residuals.size(); ++c) {
    frame.lag_a.push_back(lag_a);
    frame.lag_b.push_back(lag_b);
  }
  const int bits = BitsOf(f);
  const Bytes pcm = vxtest::LegacyPCM(x, y, bits, f.version);
  // With flag 2 the check is a CRC of the PCM bytes, so it depends on sample width and version;
  // without it, a sum over the channel values. From 3821 the CRC loses its lowest bit, which
  // leaves bit 31 free.
  if (f.flags & 2) {
    const std::uint32_t crc = vxtest::Crc32(pcm);
    frame.check = f.version >= 3821 ? crc >> 1 : crc;
  } else {
    frame.check = vxtest::AdditiveChecksum(x, y, bits);
  }
  f.frames.push_back(frame);
  return pcm;
}

// A frame from chosen residuals; the channel values come from the reference filter. For long
// frames, where inverting would be slow.
Bytes AddFrameFromResiduals(LegacyFile& f, int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> dist(-40, 40);
  Signal rx(n), ry(n);
  for (auto& v : rx) v = dist(rng);
  // Whole-number division leaves Y residuals of -10 to 10, smaller than those of X.
  for (auto& v : ry) v = dist(rng) / 4;
  const Filter filter = ReferenceFor(f.level, f.version);
  const Signal x = filter(rx), y = filter(ry);
  LegacyFrame frame;
  // No lags are stored with the frame, so this helper suits the levels whose filters take none,
  // not the chain of level 4000.
  frame.residuals = {rx, ry};
  const int bits = BitsOf(f);
  const Bytes pcm = vxtest::LegacyPCM(x, &y, bits, f.version);
  if (f.flags & 2) {
    const std::uint32_t crc = vxtest::Crc32(pcm);
    frame.check = f.version >= 3821 ? crc >> 1 : crc;
  } else {
    frame.check = vxtest::AdditiveChecksum(x, &y, bits);
  }
  f.frames.push_back(frame);
  return pcm;
}

using Opened = vxtest::OpenedDecoder;

Opened Open(const Bytes& file, std::int32_t start = -1, std::int32_t finish = -1) {
  // With -1 for both limits the whole file is the range. The information error is checked by Open,
  // while o.error is left to the caller, since some tests expect the decoder to be refused.
  Opened o = vxtest::OpenDecoder(file, start, finish);
  EXPECT_EQ(o.info_error, 0);
  return o;
}

Bytes ReadAll(APE::IAPEBlockSource& d, int block_align, int chunk_blocks, int* result = nullptr) {
  Bytes out;
  std::vector<std::uint8_t> chunk(static_cast<std::size_t>(chunk_blocks) * block_align);
  for (;;) {
    // A value no decoder would report: if a call leaves the count untouched, the loop ends instead
    // of adding stale bytes.
    std::int32_t got = -7;
    const int r = d.ReadBlocks(chunk.data(), chunk_blocks, &got);
    if (result) *result = r;
    // Ends at the first failure or at a call that gives no blocks. A short count alone does not
    // end it. Blocks delivered together with a failure are dropped, so tests that care about them
    // call ReadBlocks themselves.
    if (r != 0 || got <= 0) break;
    out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got) * block_align);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Round trips: one short frame per file, every generation and every specified filter.

struct RoundTripCase {
  const char* name;
  int version;
  int level;
  // As BitsOf and AddFrame read them: 1 for 8-bit, 8 for 24-bit, 2 for a CRC as frame check.
  std::uint16_t flags;
  int channels;
};

// The rows at level 3000 and 4000 end at version 3500, as those levels are refused from 3600 on.
// The 3310 rows lack flag 2 and so cover the additive check.
const RoundTripCase kRoundTrips[] = {
    // Before 3860: the adaptive-width scheme.
    {"V3310Fast", 3310, 1000, 32, 2},
    {"V3310Normal", 3310, 2000, 32, 2},
    {"V3310High", 3310, 3000, 32, 2},
    {"V3310ExtraHigh", 3310, 4000, 32, 2},
    {"V3500Fast", 3500, 1000, 32, 1},
    {"V3500Normal", 3500, 2000, 32 | 2, 2},
    {"V3500High", 3500, 3000, 32 | 2, 2},
    {"V3500ExtraHigh", 3500, 4000, 32 | 2, 2},
    {"V3800Fast", 3800, 1000, 32 | 2, 2},
    {"V3800Normal", 3800, 2000, 32 | 2, 2},
    {"V3820NormalMono", 3820, 2000, 32 | 2, 1},
    {"V3830Mono8", 3830, 2000, 32 | 2 | 1, 1},  // 8-bit without the offset
    {"V3831Mono8", 3831, 2000, 32 | 2 | 1, 1},  // 8-bit with it
    {"V3850Mono24", 3850, 1000, 32 | 8, 1},
    // 3860 to 3890: the k-sum scheme; above 3880 with its escape for long runs.
    {"V3870Fast", 3870, 1000, 32 | 2, 2},
    {"V3870Normal", 3870, 2000, 32 | 2, 2},
    {"V3890Fast", 3890, 1000, 32 | 2, 2},
    {"V3890Normal", 3890, 2000, 32 | 2, 2},
    // 3900 to 3929: the range coder; from 3910 wide values in two parts.
    {"V3900Fast", 3900, 1000, 32 | 2, 2},
    {"V3900Normal", 3900, 2000, 32 | 2, 2},
    {"V3900Normal24", 3900, 2000, 32 | 2 | 8, 2},  // wide values in one step
    {"V3920Fast", 3920, 1000, 32 | 2, 2},
    {"V3920Normal", 3920, 2000, 32 | 2, 2},
    {"V3920NormalMono", 3920, 2000, 32 | 2, 1},
    {"V3920Normal24", 3920, 2000, 32 | 2 | 8, 2},
};

class LegacyRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(LegacyRoundTrip, DecodesBackExactly) {
  const RoundTripCase& c = GetParam();
  LegacyFile f;
  f.version = c.version;
  f.level = c.level;
  f.flags = c.flags;
  f.channels = c.channels;
  // Short on purpose, as AddFrame inverts the filter, which is slow for long frames. The sole
  // frame is also the final one, so its length goes into final_frame_blocks.
  const int n = 400;
  f.final_frame_blocks = n;
  // Chosen to fit the sample width with the noise on top: 8-bit peaks at 120. The 24-bit amplitude
  // lies far beyond 16 bits, so that the coding of wide values is reached.
  const int amplitude = (c.flags & 8) ? 3000000 : (c.flags & 1) ? 100 : 9000;
  const Signal x = Tone(n, 37.5, amplitude, 1), y = Tone(n, 91.0, amplitude / 8, 2);
  const bool chain = c.level == 4000;
  std::vector<int> lag_a, lag_b;
  if (chain) {
    // The chain before 3320 is tried with lags up to 63, the later one with lags up to 31.
    lag_a = c.version < 3320 ? std::vector<int>{3, 40} : std::vector<int>{3, 20};
    lag_b = c.version < 3320 ? std::vector<int>{9, 63} : std::vector<int>{9, 31};
  }
  const Bytes pcm = AddFrame(f, x, c.channels == 2 ? &y : nullptr, lag_a, lag_b);

  Opened o = Open(vxtest::WriteLegacyFile(f));
  ASSERT_EQ(o.error, 0);
  ASSERT_TRUE(o.decoder);
  const int align = static_cast<int>(o.decoder->QueryInfo(APE::kInfoBlockAlign, 0, 0));
  // 97 does not divide 400: four full reads give 388 blocks and a fifth gives 12, so reads stop
  // and resume inside the frame.
  const Bytes decoded = ReadAll(*o.decoder, align, 97);
  EXPECT_EQ(decoded.size(), pcm.size());
  // Compared as a bool so that a mismatch does not print every byte; the size check above already
  // tells a short result from a wrong one.
  EXPECT_TRUE(decoded == pcm);
}

INSTANTIATE_TEST_SUITE_P(Generations, LegacyRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Frame checks.

TEST(LegacyFrameCheck, CorruptCheckFailsTheFrame) {
  for (std::uint16_t flags : {std::uint16_t{32}, std::uint16_t{32 | 2}}) {
    for (int version : {3800, 3870, 3920}) {
      // The additive check is tried for 3800 and 3870 alone; 3920 runs with the CRC.
      if (version >= 3900 && !(flags & 2)) continue;
      LegacyFile f;
      f.version = version;
      f.level = 2000;
      f.flags = flags;
      f.final_frame_blocks = 300;
      AddFrame(f, Tone(300, 20, 5000, 3), nullptr);
      // AddFrame got no second channel and does not look at this field, but the writer needs it to
      // agree with the one channel coded.
      f.channels = 1;
      // Changes one low bit. Bit 31 stays as it was, so the CRC files from 3821 on fail on the
      // check itself and not through a false announcement of special codes.
      f.frames[0].check ^= 0x10;
      Opened o = Open(vxtest::WriteLegacyFile(f));
      ASSERT_EQ(o.error, 0);
      std::vector<std::uint8_t> buf(600);
      std::int32_t got = -1;
      EXPECT_EQ(o.decoder->ReadBlocks(buf.data(), 300, &got), -1) << version << " flags " << flags;
      EXPECT_EQ(got, 0);
      // Block 10 lies in the damaged frame, so the seek has to decode it and must report the same
      // failure.
      EXPECT_EQ(o.decoder->SeekToBlock(10), -1);
    }
  }
}

TEST(LegacyFrameCheck, CrcBeforeAndFrom3821) {
  // Below 3821 the stored check is the whole CRC; from 3821 it is shifted right by one. A file
  // written with the other rule fails.
  for (int version : {3820, 3821}) {
    for (bool shifted : {false, true}) {
      LegacyFile f;
      f.version = version;
      f.level = 1000;
      f.flags = 32 | 2;
      f.channels = 1;
      f.final_frame_blocks = 200;
      const Signal x = Tone(200, 15, 7000, 4);
      const Bytes pcm = AddFrame(f, x, nullptr);
      const std::uint32_t crc = vxtest::Crc32(pcm);
      // Both rules are tried on both versions: 3820 must accept the whole CRC and 3821 the shifted
      // one. The other two files have a check that does not match, and ReadAll then returns
      // nothing.
      f.frames[0].check = shifted ? crc >> 1 : crc;
      if (version >= 3821) f.frames[0].check &= 0x7FFFFFFF;  // bit 31 announces special codes
      Opened o = Open(vxtest::WriteLegacyFile(f));
      const Bytes decoded = ReadAll(*o.decoder, 2, 200);
      const bool should_decode = shifted == (version >= 3821);
      EXPECT_EQ(decoded == pcm, should_decode) << version << (shifted ? " shifted" : " whole");
    }
  }
}

TEST(LegacyFrameCheck, ZeroCheckWithoutCrcFlagIsSilence) {
  // Frame 1 has check word 0 and no data: both channels silent. 8-bit from 3831 gives 128s.
  struct Case {
    int version;
    std::uint16_t flags;
    std::uint8_t silence;
  };
  for (const Case c : {Case{3800, 32, 0}, Case{3850, 32, 0}, Case{3880, 32 | 1, 128}, Case{3820, 32 | 1, 0}}) {
    LegacyFile f;
    f.version = c.version;
    f.level = 2000;
    f.flags = c.flags;
    // A frame other than the last has the full length for its version and level, so a silent
    // second frame needs a full first one in front of it.
    const std::uint32_t bpf = vxtest::LegacyBlocksPerFrame(c.version, 2000);
    f.final_frame_blocks = 150;
    // The first frame carries sound, so the decoder must produce the silence after real data and
    // not merely from a fresh start.
    const Bytes first = AddFrameFromResiduals(f, static_cast<int>(bpf), 5);
    LegacyFrame silent;  // check 0, no residuals
    f.frames.push_back(silent);
    Opened o = Open(vxtest::WriteLegacyFile(f));
    ASSERT_EQ(o.error, 0);
    const int align = (c.flags & 1) ? 2 : 4;
    const Bytes decoded = ReadAll(*o.decoder, align, 1000);
    // The silent frame still counts with its 150 blocks, 2 bytes each for 8-bit stereo and 4 for
    // 16-bit.
    ASSERT_EQ(decoded.size(), first.size() + 150u * align) << c.version;
    EXPECT_TRUE(std::equal(first.begin(), first.end(), decoded.begin())) << c.version;
    EXPECT_TRUE(std::all_of(decoded.begin() + static_cast<std::ptrdiff_t>(first.size()), decoded.end(),
                            [&](std::uint8_t b) { return b == c.silence; }))
        << c.version;
  }
}

TEST(LegacyFrameCheck, SpecialCodesWithCrcFrom3821) {
  // Pseudo-stereo (code 4): Y is zero and not coded; both-silent (1 and 2): nothing coded.
  LegacyFile f;
  f.version = 3830;
  f.level = 2000;
  f.flags = 32 | 2;
  const std::uint32_t bpf = vxtest::LegacyBlocksPerFrame(3830, 2000);
  f.final_frame_blocks = 120;
  Bytes expected = AddFrameFromResiduals(f, static_cast<int>(bpf), 6);
  const Signal zeros(120, 0);
  const Bytes silent_pcm = vxtest::LegacyPCM(zeros, &zeros, 16, 3830);
  LegacyFrame silent;
  // 3 sets codes 1 and 2 together, both channels silent. The check is still the CRC of the PCM,
  // here of 120 blocks of zeros.
  silent.special = 3;
  silent.check = vxtest::Crc32(silent_pcm) >> 1;
  f.frames.push_back(silent);
  expected.insert(expected.end(), silent_pcm.begin(), silent_pcm.end());
  Opened o = Open(vxtest::WriteLegacyFile(f));
  EXPECT_TRUE(ReadAll(*o.decoder, 4, 4096) == expected);

  LegacyFile g;
  g.version = 3920;
  g.level = 1000;
  g.flags = 32 | 2;
  g.final_frame_blocks = 300;
  const Signal x = Tone(300, 30, 4000, 7);
  g.frames.push_back({});
  // One residual list in a stereo file: with code 4 the second channel is not stored.
  g.frames[0].residuals.push_back(vxtest::Invert(vxtest::RefFastB, x));
  g.frames[0].special = 4;
  const Signal y0(300, 0);
  // Y is taken as zero, so left and right both equal X in the expected PCM, and the check is
  // computed over both.
  const Bytes pcm = vxtest::LegacyPCM(x, &y0, 16, 3920);
  g.frames[0].check = vxtest::Crc32(pcm) >> 1;
  Opened p = Open(vxtest::WriteLegacyFile(g));
  EXPECT_TRUE(ReadAll(*p.decoder, 4, 4096) == pcm);
}

// ---------------------------------------------------------------------------------------------
// 8-bit stereo: no offset up to 3830, offset 128 from 3831.

TEST(LegacyPCM, EightBitStereoOffsetFrom3831) {
  for (int version : {3830, 3831}) {
    LegacyFile f;
    f.version = version;
    f.level = 2000;
    f.flags = 32 | 2 | 1;
    f.final_frame_blocks = 256;
    const Signal x = Tone(256, 40, 90, 8), y = Tone(256, 17, 20, 9);
    const Bytes pcm = AddFrame(f, x, &y);
    Opened o = Open(vxtest::WriteLegacyFile(f));
    ASSERT_EQ(o.error, 0);
    const Bytes decoded = ReadAll(*o.decoder, 2, 256);
    ASSERT_EQ(decoded.size(), 512u);
    EXPECT_TRUE(decoded == pcm) << version;
    // The first block by hand: L = X - Y / 2, R = L + Y, plus 128 from 3831 on.
    const int left = x[0] - y[0] / 2, right = left + y[0];
    // Values wrap to a byte: a left value of -1 is stored as 255 up to 3830 and as 127 from 3831
    // on.
    const int offset = version > 3830 ? 128 : 0;
    EXPECT_EQ(decoded[0], static_cast<std::uint8_t>(left + offset)) << version;
    EXPECT_EQ(decoded[1], static_cast<std::uint8_t>(right + offset)) << version;
  }
}

// ---------------------------------------------------------------------------------------------
// Several frames: continuation, seeking with the seek (bit) tables, ranges and queries.

struct MultiCase {
  const char* name;
  int version;
  int level;
};

// Holds a stereo 16-bit file of three frames, two full ones and a last one of 333 blocks, with the
// PCM it must decode to. Tests find block n of the file at byte n * 4 of pcm_.
class LegacyMultiFrame : public ::testing::TestWithParam<MultiCase> {
 protected:
  void SetUp() override {
    const MultiCase& c = GetParam();
    file_.version = c.version;
    file_.level = c.level;
    file_.flags = 32 | 2;
    bpf_ = vxtest::LegacyBlocksPerFrame(c.version, c.level);
    file_.final_frame_blocks = 333;
    for (int i = 0; i < 2; ++i) {
      // A different seed for each frame, so that landing in the wrong frame shows up as wrong
      // samples.
      const Bytes pcm = AddFrameFromResiduals(file_, static_cast<int>(bpf_), 10 + i);
      pcm_.insert(pcm_.end(), pcm.begin(), pcm.end());
    }
    const Bytes last = AddFrameFromResiduals(file_, 333, 12);
    pcm_.insert(pcm_.end(), last.begin(), last.end());
    // Written once all frames are in place, as the file's tables depend on them.
    bytes_ = vxtest::WriteLegacyFile(file_);
  }

  LegacyFile file_;
  std::uint32_t bpf_ = 0;
  Bytes pcm_;
  Bytes bytes_;
};

TEST_P(LegacyMultiFrame, ConsecutiveFramesContinue) {
  Opened o = Open(bytes_);
  ASSERT_EQ(o.error, 0);
  int result = -9;
  const Bytes decoded = ReadAll(*o.decoder, 4, 5000, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(decoded.size(), pcm_.size());
  EXPECT_TRUE(decoded == pcm_);
  // After the last block the position is the total, one past the last block's number.
  EXPECT_EQ(o.decoder->QueryInfo(APE::kInfoCurrentBlock, 0, 0), static_cast<std::int64_t>(pcm_.size() / 4));
}

TEST_P(LegacyMultiFrame, SeeksLandOnTheRightBlock) {
  Opened o = Open(bytes_);
  ASSERT_EQ(o.error, 0);
  const std::int64_t total = static_cast<std::int64_t>(pcm_.size() / 4);
  struct Seek {
    std::int64_t to, lands;
  };
  // The order matters: into frame 1, back to frame 0, on to frame 2, then past both ends. Going
  // back shows that the decoder starts over from a frame and does not just run forward.
  const Seek seeks[] = {{static_cast<std::int64_t>(bpf_) + 17, static_cast<std::int64_t>(bpf_) + 17},
                        {5, 5},
                        {2 * static_cast<std::int64_t>(bpf_) + 100, 2 * static_cast<std::int64_t>(bpf_) + 100},
                        {total + 50, total - 1},  // beyond the end: the last block
                        {-3, 0}};
  for (const Seek& s : seeks) {
    ASSERT_EQ(o.decoder->SeekToBlock(static_cast<std::int32_t>(s.to)), 0) << s.to;
    EXPECT_EQ(o.decoder->QueryInfo(APE::kInfoCurrentBlock, 0, 0), s.lands);
    std::vector<std::uint8_t> buf(64 * 4);
    std::int32_t got = 0;
    ASSERT_EQ(o.decoder->ReadBlocks(buf.data(), 64, &got), 0);
    // After the seek beyond the end it stands on the last block, so one block is left and the
    // count must be 1, not 64.
    const std::int64_t expect_blocks = std::min<std::int64_t>(64, total - s.lands);
    ASSERT_EQ(got, expect_blocks) << s.to;
    EXPECT_EQ(0, std::memcmp(buf.data(), pcm_.data() + s.lands * 4, static_cast<std::size_t>(got) * 4)) << s.to;
  }
}

TEST_P(LegacyMultiFrame, RangeIsClampedAndReported) {
  const std::int64_t total = static_cast<std::int64_t>(pcm_.size() / 4);
  // The range starts 10 blocks before the end of frame 0, so a single read crosses into frame 1.
  // The finish lies 1000 blocks past the end and must be cut to the total.
  const std::int32_t start = static_cast<std::int32_t>(bpf_) - 10;
  Opened o = Open(bytes_, start, static_cast<std::int32_t>(total + 1000));
  ASSERT_EQ(o.error, 0);
  EXPECT_EQ(o.decoder->QueryInfo(APE::kInfoTotalRangeBlocks, 0, 0), total - start);
  EXPECT_EQ(o.decoder->QueryInfo(APE::kInfoWavHeaderBytes, 0, 0), 44);
  EXPECT_EQ(o.decoder->QueryInfo(APE::kInfoWavTerminatingBytes, 0, 0), 0);
  const Bytes decoded = ReadAll(*o.decoder, 4, 1000);
  ASSERT_EQ(decoded.size(), static_cast<std::size_t>(total - start) * 4);
  EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), pcm_.begin() + start * 4));
  // The current block counts from the start of the range, but the current time below counts from
  // the start of the file: at the end the block is total - start, while the time is that of total.
  EXPECT_EQ(o.decoder->QueryInfo(APE::kInfoCurrentBlock, 0, 0), total - start);
  EXPECT_EQ(o.decoder->QueryInfo(APE::kInfoCurrentMs, 0, 0), total * 1000 / 44100);
  EXPECT_EQ(o.decoder->QueryInfo(APE::kInfoTotalRangeMs, 0, 0), (total - start) * 1000 / 44100);

  std::uint8_t header[44];
  // 43 bytes cannot hold the 44-byte header, so the query must refuse.
  EXPECT_EQ(o.decoder->QueryInfo(APE::kInfoWavHeaderData, reinterpret_cast<std::intptr_t>(header), 43), -1);
  ASSERT_EQ(o.decoder->QueryInfo(APE::kInfoWavHeaderData, reinterpret_cast<std::intptr_t>(header), 44), 0);
  std::uint32_t data_bytes;
  // Bytes 40 to 43 of the plain WAV header are the size of the audio data, which must describe the
  // range and not the whole file.
  std::memcpy(&data_bytes, header + 40, 4);
  EXPECT_EQ(data_bytes, static_cast<std::uint32_t>((total - start) * 4));
}

TEST_P(LegacyMultiFrame, QueriesOfTheLegacyDecoder) {
  Opened o = Open(bytes_);
  ASSERT_EQ(o.error, 0);
  // 2006 is not answered by the legacy decoder: the stream information returns -1.
  EXPECT_EQ(o.decoder->QueryInfo(APE::kInfoCurrentFrame, 0, 0), -1);
  // 2004 is the bitrate of the frame decoded next: frame 1 after the first seek decoded frame 0.
  std::vector<std::uint8_t> buf(16);
  std::int32_t got = 0;
  // Four blocks are enough to have frame 0 decoded whole, so the frame to come is 1.
  ASSERT_EQ(o.decoder->ReadBlocks(buf.data(), 4, &got), 0);
  EXPECT_EQ(o.decoder->QueryInfo(APE::kInfoCurrentBitrate, 0, 0), o.decoder->QueryInfo(APE::kInfoFrameBitrate, 1, 0));
  // Block 2 * bpf_ opens the third and last frame, number 2. Seeking decodes it, so the next
  // number is 3, past the last frame; both queries must still give the same answer.
  ASSERT_EQ(o.decoder->SeekToBlock(static_cast<std::int32_t>(2 * bpf_)), 0);
  EXPECT_EQ(o.decoder->QueryInfo(APE::kInfoCurrentBitrate, 0, 0), o.decoder->QueryInfo(APE::kInfoFrameBitrate, 3, 0));
  // The range is the whole file here, so both averages cover the same data.
  EXPECT_EQ(o.decoder->QueryInfo(APE::kInfoAverageRangeBitrate, 0, 0),
            o.decoder->QueryInfo(APE::kInfoAverageBitrate, 0, 0));
}

const MultiCase kMultiCases[] = {
    {"V3800Normal", 3800, 2000},                               // exact-bit continuation, seek bit table
    {"V3500Fast", 3500, 1000},   {"V3870Normal", 3870, 2000},  // byte-aligned frames, 4-byte grid from frame 0
    {"V3890Fast", 3890, 1000},   {"V3900Normal", 3900, 2000},  // range-coded arrays sharing their last bytes
    {"V3920Fast", 3920, 1000},
};

INSTANTIATE_TEST_SUITE_P(Files, LegacyMultiFrame, ::testing::ValuesIn(kMultiCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A corrupt frame in the middle: the frames before it are handed out, then -1.
TEST(LegacyFailure, FailedFrameStopsReadBlocks) {
  LegacyFile f;
  f.version = 3800;
  f.level = 1000;
  f.flags = 32 | 2;
  const std::uint32_t bpf = vxtest::LegacyBlocksPerFrame(3800, 1000);
  f.final_frame_blocks = 100;
  const Bytes first = AddFrameFromResiduals(f, static_cast<int>(bpf), 20);
  AddFrameFromResiduals(f, 100, 21);
  f.frames[1].check ^= 1;
  Opened o = Open(vxtest::WriteLegacyFile(f));
  ASSERT_EQ(o.error, 0);
  std::vector<std::uint8_t> buf((bpf + 100) * 4);
  std::int32_t got = -1;
  EXPECT_EQ(o.decoder->ReadBlocks(buf.data(), static_cast<std::int32_t>(bpf + 100), &got), -1);
  // The full first frame is delivered in the same call that returns -1, so a caller must look at
  // the count even on failure.
  EXPECT_EQ(got, static_cast<std::int32_t>(bpf));
  EXPECT_EQ(0, std::memcmp(buf.data(), first.data(), first.size()));
}

// After a failed frame the reader stands behind it; reading again must decode that frame
// again from its own start, not take the next frame's data for it. Frame 2 carries the same
// residuals as the damaged frame 1 with a correct check, so continuing would "succeed".
TEST(LegacyFailure, FailedFrameIsNotContinuedFrom) {
  for (int version : {3800, 3870, 3920}) {
    LegacyFile f;
    f.version = version;
    f.level = 1000;
    f.flags = 32 | 2;
    const std::uint32_t bpf = vxtest::LegacyBlocksPerFrame(version, 1000);
    f.final_frame_blocks = bpf;
    const Bytes first = AddFrameFromResiduals(f, static_cast<int>(bpf), 40);
    AddFrameFromResiduals(f, static_cast<int>(bpf), 41);
    // Copied before the check is damaged, so frame 2 keeps the correct one.
    f.frames.push_back(f.frames[1]);
    f.frames[1].check ^= 4;
    Opened o = Open(vxtest::WriteLegacyFile(f));
    ASSERT_EQ(o.error, 0);
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(bpf) * 8);
    std::int32_t got = -1;
    EXPECT_EQ(o.decoder->ReadBlocks(buf.data(), static_cast<std::int32_t>(bpf * 2), &got), -1);
    EXPECT_EQ(got, static_cast<std::int32_t>(bpf));
    // Decoding on from where the reader stands would meet frame 2, whose check is right, and
    // return 0. The expected -1 shows that frame 1 was tried again.
    EXPECT_EQ(o.decoder->ReadBlocks(buf.data(), static_cast<std::int32_t>(bpf), &got), -1) << version;
    EXPECT_EQ(got, 0) << version;
  }
}

// Data that runs out inside a frame makes the entropy reader raise; the decoder reports the
// frame as failed instead of letting the exception out.
TEST(LegacyFailure, TruncatedFrameFailsWithoutException) {
  for (int version : {3800, 3870, 3920}) {
    LegacyFile f;
    f.version = version;
    f.level = 2000;
    f.flags = 32 | 2;
    f.final_frame_blocks = 2000;
    AddFrameFromResiduals(f, 2000, 30);
    Bytes bytes = vxtest::WriteLegacyFile(f);
    // Cuts off the last third. The header and tables at the front stay whole, so opening still
    // works and the failure comes from inside the frame.
    bytes.resize(bytes.size() - bytes.size() / 3);
    Opened o = Open(bytes);
    ASSERT_EQ(o.error, 0);
    std::vector<std::uint8_t> buf(2000 * 4);
    std::int32_t got = -1;
    EXPECT_EQ(o.decoder->ReadBlocks(buf.data(), 2000, &got), -1) << version;
    EXPECT_EQ(got, 0);
  }
}

// Damaged frame data in every generation: decoding and seeking report 0 or -1, never crash
// (the sanitizer build watches the memory) and never throw.
TEST(LegacyFailure, RandomDamageIsContained) {
  const RoundTripCase cases[] = {{"", 3310, 4000, 32, 2},     {"", 3500, 3000, 32 | 2, 2}, {"", 3800, 2000, 32, 2},
                                 {"", 3870, 1000, 32 | 2, 2}, {"", 3890, 2000, 32 | 2, 1}, {"", 3920, 2000, 32 | 2, 2}};
  // A fixed seed, so a round that fails can be run again with the same damage.
  std::mt19937 rng(77);
  for (const RoundTripCase& c : cases) {
    LegacyFile f;
    f.version = c.version;
    f.level = c.level;
    f.flags = c.flags;
    f.channels = c.channels;
    f.final_frame_blocks = 300;
    const Signal x = Tone(300, 25, 8000, 50), y = Tone(300, 60, 900, 51);
    // Given to every case, but just the level 4000 filter uses them.
    const std::vector<int> lags = {2, 7};
    AddFrame(f, x, c.channels == 2 ? &y : nullptr, lags, lags);
    const Bytes clean = vxtest::WriteLegacyFile(f);
    {
      // The undamaged file must decode in full first; otherwise the rounds below could pass on a
      // file that was bad from the start.
      Opened o = Open(clean);
      ASSERT_EQ(ReadAll(*o.decoder, c.channels * 2, 128).size(), 300u * c.channels * 2) << c.version;
    }
    // Only the frame data is damaged, behind the header and the seek tables.
    const std::size_t data_start = 32 + 4 + (c.version <= 3800 ? 1 : 0);
    for (int round = 0; round < 40; ++round) {
      Bytes bytes = clean;
      // Damage begins behind the header and the one frame's table entries: at byte 37 up to
      // version 3800, which has one table byte more, and at 36 after it. The file therefore still
      // opens in every round.
      std::uniform_int_distribution<std::size_t> where(data_start, bytes.size() - 1);
      // The round decides how many bytes are hit and which bit: round 5 flips bit 5 in two places.
      // The same place may be drawn twice, which undoes the change, so a result of 0 is allowed
      // too.
      for (int k = 0; k < 1 + round % 4; ++k) bytes[where(rng)] ^= static_cast<std::uint8_t>(1u << (round % 8));
      Opened o = Open(bytes);
      ASSERT_EQ(o.error, 0);
      int result = 0;
      ReadAll(*o.decoder, c.channels * 2, 128, &result);
      EXPECT_TRUE(result == 0 || result == -1) << result;
      // The last target lies beyond the 300 blocks, so clamping is tried on damaged data as well.
      for (std::int32_t to : {0, 150, 299, 1000}) {
        const int r = o.decoder->SeekToBlock(to);
        EXPECT_TRUE(r == 0 || r == -1) << r;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Refused combinations and the factory.

Bytes TinyFile(int version, int level, std::uint16_t flags = 32 | 2, int channels = 2) {
  // A file of 64 zero residuals per channel, built without a reference filter so that refused
  // combinations can be written as well. The frame's check is left unset: the tests using it open
  // the file but do not decode it.
  LegacyFile f;
  f.version = version;
  f.level = level;
  f.flags = flags;
  f.channels = channels;
  f.final_frame_blocks = 64;
  LegacyFrame frame;
  frame.residuals.assign(static_cast<std::size_t>(channels), Signal(64, 0));
  frame.lag_a.assign(static_cast<std::size_t>(channels), {0});
  frame.lag_b.assign(static_cast<std::size_t>(channels), {0});
  f.frames.push_back(frame);
  return vxtest::WriteLegacyFile(f);
}

TEST(LegacyCombinations, TableOfSupport) {
  struct Case {
    int version, level;
    bool supported;
  };
  // The pairs 3599 and 3600 mark where levels 3000 and 4000 end. Levels 1000 and 2000 go on
  // through 3920, and 3930 is outside the legacy range.
  const Case cases[] = {
      {3000, 1000, true},  {3920, 1000, true},  {3000, 2000, true},  {3920, 2000, true},  {3599, 3000, true},
      {3600, 3000, false}, {3700, 3000, false}, {3800, 3000, false}, {3599, 4000, true},  {3600, 4000, false},
      {3800, 4000, false}, {3920, 4000, false}, {3900, 5000, false}, {3930, 2000, false}, {3920, 1500, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(APE::LegacyCombinationSupported(c.version, c.level), c.supported) << c.version << "/" << c.level;
  EXPECT_EQ(APE::DescribeLegacyUnsupported(3800, 3000),
            "version 3.80 at compression level 3000: this version and compression level combination cannot be decoded");
}

TEST(LegacyCombinations, RefusedAtConstructionWithMinusOne) {
  for (const auto& [version, level] : {std::pair{3600, 3000}, std::pair{3800, 3000}, std::pair{3650, 4000},
                                       std::pair{3800, 4000}, std::pair{3920, 4000}}) {
    Opened o = Open(TinyFile(version, level));
    EXPECT_CODEC_ERROR(APE::kErrorUndefined, o.error) << version << "/" << level;
    // A refusal must leave no decoder behind, not just set the error.
    EXPECT_FALSE(o.decoder);
  }
}

TEST(LegacyFactory, ChoosesTheDecoderByVersion) {
  Opened legacy = Open(TinyFile(3920, 2000));
  ASSERT_EQ(legacy.error, 0);
  ASSERT_TRUE(legacy.decoder);
  EXPECT_NE(dynamic_cast<APE::CAPELegacyDecoder*>(legacy.decoder.get()), nullptr);

  // 3930 goes to the current decoder, which the legacy one would refuse.
  auto io = std::make_unique<APE::CMemoryIO>(TinyFile(3930, 2000));
  int info_error = 0;
  // Allocated without a smart pointer because CreateDecompressor takes it over and destroys it on
  // failure too. The io object stays with the test and is declared first, so it outlives the
  // decoder that reads from it.
  auto* info = new APE::CAPEStreamInfo(io.get(), nullptr, &info_error);
  int error = 0;
  APE::APEBlockSourcePtr current(APE::CreateDecompressor(info, -1, -1, &error));
  ASSERT_EQ(error, 0);
  ASSERT_TRUE(current);
  EXPECT_EQ(dynamic_cast<APE::CAPELegacyDecoder*>(current.get()), nullptr);

  int direct_error = 0;
  auto* info2 = new APE::CAPEStreamInfo(io.get(), nullptr, &info_error);
  // Built directly, past the factory's choice, to show that the legacy decoder itself refuses
  // version 3930.
  APE::CAPELegacyDecoder direct(info2, &direct_error, -1, -1);
  EXPECT_EQ(direct_error, -1);
}

// The destruction itself is watched by the address sanitizer build: a leaked or twice
// destroyed stream information fails there.
TEST(LegacyFactory, ErrorOnEntryDestroysTheStreamInformation) {
  auto io = std::make_unique<APE::CMemoryIO>(TinyFile(3920, 2000));
  int info_error = 0;
  auto* info = new APE::CAPEStreamInfo(io.get(), nullptr, &info_error);
  // An error already set on entry must come back unchanged and no decoder be made, although the
  // file itself is fine.
  int error = 1002;
  EXPECT_EQ(APE::CreateDecompressor(info, -1, -1, &error), nullptr);
  EXPECT_EQ(error, 1002);
  // The error still holds 1002 here, so this covers missing stream information together with an
  // earlier error.
  EXPECT_EQ(APE::CreateDecompressor(nullptr, -1, -1, &error), nullptr);
}

TEST(LegacyFactory, BadBlockAlignGives1002AndDestroys) {
  // 24-bit with 11 channels: block align 33.
  LegacyFile f;
  f.version = 3920;
  f.level = 2000;
  f.flags = 32 | 2 | 8;
  f.channels = 11;
  f.final_frame_blocks = 16;
  // An empty frame is enough, as the file is refused on opening, before any frame is decoded.
  f.frames.push_back({});
  Opened o = Open(vxtest::WriteLegacyFile(f));
  EXPECT_CODEC_ERROR(APE::kErrorInvalidInput, o.error);
  EXPECT_FALSE(o.decoder);
}

// ---------------------------------------------------------------------------------------------
// The layout before 3.98 states no frame data size: terminating data that reads like a tag at
// the end of the file is told from a tag by the last frame, which decodes only whole.

struct TrailerCase {
  const char* name;
  Bytes trailer;  // the WAV file's bytes after its audio, declared in the header
  Bytes tags;     // real tags after it
  bool id3;       // what the store must find
  bool ape;
};

Bytes Id3Bytes(char fill) {
  // An ID3v1 tag is 128 bytes long and starts with "TAG"; the fill letter tells the trailer from
  // the real tag.
  Bytes b(128, static_cast<std::uint8_t>(fill));
  b[0] = 'T', b[1] = 'A', b[2] = 'G';
  return b;
}

class OlderLayoutTrailer : public ::testing::TestWithParam<TrailerCase> {};

TEST_P(OlderLayoutTrailer, DecodesWholeAndKeepsTheTrailerOutOfTheTags) {
  const TrailerCase& c = GetParam();
  LegacyFile f;
  f.version = 3920;
  f.level = 2000;
  f.flags = 32 | 2;
  const int n = 3000;
  f.final_frame_blocks = n;
  const Signal x = Tone(n, 37.5, 9000, 1), y = Tone(n, 91.0, 1100, 2);
  const Bytes pcm = AddFrame(f, x, &y);
  Bytes file = vxtest::WriteLegacyFile(f);
  const auto terminating = static_cast<std::uint32_t>(c.trailer.size());
  // Puts the trailer's length into the header at bytes 20 to 23, lowest byte first: 200 gives C8
  // 00 00 00 in hex. Without it the appended bytes would not be known as terminating data.
  for (int i = 0; i < 4; ++i) file[20 + i] = static_cast<std::uint8_t>(terminating >> (8 * i));
  // The trailer belongs to the WAV file, so it comes straight after the frames, and the real tags
  // come last.
  file.insert(file.end(), c.trailer.begin(), c.trailer.end());
  file.insert(file.end(), c.tags.begin(), c.tags.end());

  Opened o = Open(file);
  ASSERT_EQ(o.error, 0);
  ASSERT_TRUE(o.decoder);
  int result = -7;
  EXPECT_EQ(ReadAll(*o.decoder, 4, 1000, &result), pcm);
  // If the trailer were taken for a tag, the end of the audio would be placed wrongly and the last
  // frame would miss bytes or get foreign ones.
  EXPECT_EQ(result, 0) << "the last frame keeps all of its bytes";
  // The query returns the store's address as a number. The store is not deleted here.
  auto* store =
      reinterpret_cast<APE::CAPETagStore*>(static_cast<std::intptr_t>(o.decoder->QueryInfo(APE::kInfoTagStore, 0, 0)));
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->HasID3v1(), c.id3);
  EXPECT_EQ(store->HasAPE(), c.ape);
  EXPECT_EQ(store->StackedTagCount(), 0) << "the trailer is no earlier tag either";
  Bytes trailer(terminating);
  EXPECT_EQ(o.decoder->QueryInfo(APE::kInfoWavTerminatingData, reinterpret_cast<std::intptr_t>(trailer.data()),
                                 static_cast<std::intptr_t>(trailer.size())),
            0);
  EXPECT_EQ(trailer, c.trailer);

  // A store of its own (as the tag tool has) gets the same answer.
  vxtest::CFakeIO io(file);
  const std::int64_t end = APE::OlderLayoutAudioEnd(&io);
  // An end is reported just for a trailer that starts like a tag; for a plain or missing trailer
  // the answer is negative. The size is tested first, since one case has an empty trailer with no
  // byte to look at.
  EXPECT_EQ(end >= 0, c.trailer.size() >= 3 && c.trailer[0] == 'T' && c.trailer[1] == 'A');
}

INSTANTIATE_TEST_SUITE_P(
    Tags, OlderLayoutTrailer,
    ::testing::Values(TrailerCase{"TrailerReadsLikeID3v1", Id3Bytes('w'), {}, false, false},
                      TrailerCase{"TrailerReadsLikeID3v1AndARealOne", Id3Bytes('w'), Id3Bytes('r'), true, false},
                      TrailerCase{"PlainTrailerAndARealID3v1", Bytes(200, 'w'), Id3Bytes('r'), true, false},
                      TrailerCase{"NoTrailerAndARealID3v1", {}, Id3Bytes('r'), true, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
