// A stream costs memory for the frames its bytes can hold, not for what its header claims: a
// small file claiming one frame of 10,000,000 blocks decodes (as a damaged frame, in silence)
// within a ring of the largest frame an encoder writes, in the decoder and in the vodaz tool's
// thread pool alike; that largest frame still decodes exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "codec/APEFrameDecoder.h"
#include "codec/CodecErrors.h"
#include "codec/Decompressor.h"
#include "codec/MemoryIO.h"
#include "tests/support/TestSupport.h"
#include "tools/apeenc/Fixtures.h"
#include "tools/vodaz/DecodeLoop.h"
#include "tools/vodaz/DecoderOpen.h"
#include "tools/vodaz/FramePool.h"
#include "tools/vodaz/Progress.h"

namespace {

using vxtest::Bytes;

constexpr std::int64_t kClaimedBlocks = 10000000;
constexpr std::int32_t kPieceBlocks = 16384;
// Besides the ring: entropy buffer, predictors and filters of 8 channels, tables, the caller's
// piece buffer.
constexpr std::int64_t kOtherState = 4 << 20;

// The ring of the longest frame an encoder writes, with its spare blocks and reserve.
std::int64_t LargestRing(std::int64_t block_align) {
  return (APE::kLargestEncoderFrameBlocks + 4096 + 64) * block_align + 1;
}

// A few blocks encoded in one frame of 10,000,000 blocks, whose header then claims that the
// frame holds all of them.
Bytes ClaimingFile(const vxfix::PcmFormat& format) {
  vxfix::EncodeOptions options;
  options.level = 5000;
  options.blocks_per_frame = static_cast<std::uint32_t>(kClaimedBlocks);
  options.store_wav_header = false;
  Bytes file = vxfix::EncodeApe(vxfix::GenerateMusic(std::size_t{8}, format), format, options);
  const std::size_t header = file[8] | file[9] << 8 | file[10] << 16 | static_cast<std::size_t>(file[11]) << 24;
  for (int i = 0; i < 4; ++i) file[header + 8 + i] = static_cast<std::uint8_t>(kClaimedBlocks >> (8 * i));
  return file;
}

struct Decoded {
  std::int64_t blocks = 0;
  bool damaged = false;
  bool silent = true;
  std::int64_t peak = 0;  // bytes held beyond those held before opening
};

// Opens the stream and reads every block in pieces, as a host does.
Decoded DecodeAll(const Bytes& file, const Bytes* expected = nullptr) {
  Decoded result;
  APE::CMemoryIO io(file);
  std::vector<std::uint8_t> piece;
  piece.reserve(static_cast<std::size_t>(kPieceBlocks) * 32);
  const std::int64_t before = vxtest::HeldBytes();
  vxtest::ResetPeak();
  {
    APE::OpenedDecoder opened = APE::OpenDecoder(&io);
    EXPECT_TRUE(opened.decoder) << opened.reason;
    if (!opened.decoder) return result;
    const std::int64_t align = opened.decoder->QueryInfo(APE::kInfoBlockAlign, 0, 0);
    piece.resize(static_cast<std::size_t>(kPieceBlocks * align));
    for (;;) {
      std::int32_t got = 0;
      const int code = opened.decoder->ReadBlocks(piece.data(), kPieceBlocks, &got);
      if (code == APE::kErrorInvalidChecksum) result.damaged = true;
      if (got <= 0) break;
      const auto bytes = static_cast<std::size_t>(got * align);
      result.silent = result.silent && std::all_of(piece.begin(), piece.begin() + bytes, [](auto b) { return b == 0; });
      if (expected) {
        const auto at = static_cast<std::size_t>(result.blocks * align);
        EXPECT_TRUE(at + bytes <= expected->size() && std::memcmp(piece.data(), expected->data() + at, bytes) == 0)
            << "block " << result.blocks;
      }
      result.blocks += got;
    }
  }
  result.peak = vxtest::PeakBytes() - before;
  return result;
}

struct ClaimCase {
  const char* what;
  vxfix::PcmFormat format;
};

TEST(MemoryBound, AHugeFrameClaimCostsNoMoreThanTheLargestRealFrame) {
  const ClaimCase cases[] = {
      {"8 channels, 32 bits", {44100, 8, 32}},
      {"6 channels, 24 bits", {44100, 6, 24}},
      {"stereo, 16 bits", {44100, 2, 16}},
  };
  for (const ClaimCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes file = ClaimingFile(c.format);
    const std::int64_t align = c.format.channels * c.format.bits / 8;
    const Decoded decoded = DecodeAll(file);
    std::cout << c.what << ": " << file.size() << "-byte file, " << decoded.peak << " bytes at most\n";
    // Every block the header promises, as the silence of a frame that failed.
    EXPECT_EQ(decoded.blocks, kClaimedBlocks);
    EXPECT_TRUE(decoded.damaged);
    EXPECT_TRUE(decoded.silent);
    EXPECT_LE(decoded.peak, LargestRing(align) + kOtherState);
  }
}

TEST(MemoryBound, TheLargestRealFrameStillDecodes) {
  // 1,179,648 blocks of 8 channels × 32 bits (37.7 MB) in one frame at the insane level:
  // mostly silence, which encodes faster, with music at its start and its end.
  const vxfix::PcmFormat format{44100, 8, 32};
  Bytes pcm = vxfix::GenerateSilence(static_cast<std::size_t>(APE::kLargestEncoderFrameBlocks), format);
  const Bytes music = vxfix::GenerateMusic(std::size_t{20000}, format);
  std::copy(music.begin(), music.end(), pcm.begin());
  std::copy(music.begin(), music.end(), pcm.end() - static_cast<std::ptrdiff_t>(music.size()));
  vxfix::EncodeOptions options;
  options.level = 5000;
  ASSERT_EQ(vxfix::DefaultBlocksPerFrame(5000), APE::kLargestEncoderFrameBlocks);
  const Bytes file = vxfix::EncodeApe(pcm, format, options);
  const Decoded decoded = DecodeAll(file, &pcm);
  std::cout << "the largest real frame: " << file.size() << "-byte file, " << decoded.peak << " bytes at most\n";
  EXPECT_EQ(decoded.blocks, APE::kLargestEncoderFrameBlocks);
  EXPECT_FALSE(decoded.damaged);
  EXPECT_LE(decoded.peak, LargestRing(32) + kOtherState);
}

// The tool's pool (vodaz decode and verify with threads): the workers take chunks of whole
// frames, which for this claim would each hold the claimed frame. The caller's decoder takes
// the stream instead, in pieces.
TEST(MemoryBound, TheToolsThreadPoolIsBoundedToo) {
  vxtest::TempDir dir;
  const vxfix::PcmFormat format{44100, 8, 32};
  const std::string path = dir.File("claim.ape").string();
  vxtest::WriteFile(path, ClaimingFile(format));
  for (bool keep_pcm : {false, true}) {
    SCOPED_TRACE(keep_pcm ? "decode" : "verify");
    const std::int64_t before = vxtest::HeldBytes();
    vxtest::ResetPeak();
    vodaz_cli::DecodeOutcome outcome;
    {
      vodaz_cli::FramePool pool({path}, 4, true, keep_pcm);
      vodaz_cli::OpenedApe opened;
      std::string error;
      ASSERT_TRUE(vodaz_cli::OpenFile(path, &opened, &error)) << error;
      ASSERT_TRUE(vodaz_cli::BuildDecoder(&opened, &error)) << error;
      vodaz_cli::Progress progress("claim.ape", kClaimedBlocks, 44100);
      std::int64_t bytes = 0;
      outcome = pool.Decode(0, *opened.decoder, progress, [&](const void*, std::size_t n) { bytes += n; });
      EXPECT_EQ(bytes, kClaimedBlocks * 32);
    }
    const std::int64_t peak = vxtest::PeakBytes() - before;
    std::cout << (keep_pcm ? "decode" : "verify") << " with 4 threads: " << peak << " bytes at most\n";
    EXPECT_EQ(outcome.done_blocks, kClaimedBlocks);
    EXPECT_TRUE(outcome.damaged);
    EXPECT_LE(peak, LargestRing(32) + 2 * kOtherState);
  }
}

}  // namespace
