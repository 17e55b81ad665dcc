// Scanning files: decoded PCM into the meter gives the meter's result on the source PCM, and
// workers measuring chunks apart give the bits of one thread in order, also for link ranges,
// several files and damaged ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tools/apeenc/Fixtures.h"
#include "tools/vodaz/Command.h"
#include "tools/vodaz/LoudnessScan.h"

namespace vodaz_cli {
namespace {

std::string Utf8Path(const std::filesystem::path& path) { return ToUtf8(vxtest::Wide(path)); }

void ExpectSameScan(const TrackScan& a, const TrackScan& b, const std::string& what) {
  EXPECT_EQ(a.opened, b.opened) << what;
  EXPECT_EQ(a.complete(), b.complete()) << what;
  EXPECT_EQ(a.damaged, b.damaged) << what;
  EXPECT_EQ(a.failed_frames, b.failed_frames) << what;
  EXPECT_EQ(a.done_blocks, b.done_blocks) << what;
  EXPECT_EQ(a.measure.blocks, b.measure.blocks) << what;
  EXPECT_EQ(a.measure.sample_peak, b.measure.sample_peak) << what;
  EXPECT_EQ(a.measure.true_peak, b.measure.true_peak) << what;
}

class ScanTest : public testing::Test {
 protected:
  void SetUp() override {
    // Over two chunks of 60 s in frames of 9000 blocks, at a rate not divisible by ten.
    const vxfix::PcmFormat mono{11025, 1, 16};
    long_pcm_ = vxfix::GenerateMusic(130.0, mono.sample_rate, 1, 16);
    vxfix::EncodeOptions options;
    options.level = 1000;
    options.blocks_per_frame = 9000;
    vxtest::WriteFile(dir_.File("long.ape"), vxfix::EncodeApe(long_pcm_, mono, options));
    const vxfix::PcmFormat stereo{48000, 2, 24};
    vxtest::WriteFile(dir_.File("short.ape"), vxfix::EncodeApe(vxfix::GenerateMusic(3.0, 48000, 2, 24), stereo));
    // A range across the first chunk boundary, starting and ending inside frames.
    vxtest::WriteFile(dir_.File("track.apl"), std::string("[Monkey's Audio Image Link File]\nImage File=long.ape\n"
                                                          "Start Block=600001\nFinish Block=700123\n"));
    paths_ = {Utf8Path(dir_.File("long.ape")), Utf8Path(dir_.File("missing.ape")), Utf8Path(dir_.File("track.apl")),
              Utf8Path(dir_.File("short.ape"))};
  }

  vxtest::TempDir dir_;
  vxfix::Bytes long_pcm_;
  std::vector<std::string> paths_;
};

TEST_F(ScanTest, DecodedPcmMeasuresAsItsSource) {
  const TrackScan scan = ScanPath(paths_[0], true);
  ASSERT_TRUE(scan.complete()) << scan.error;
  const PcmLayout layout{11025, 1, 16};
  const MeterPlan plan(layout, static_cast<std::int64_t>(long_pcm_.size() / 2));
  ASSERT_EQ(plan.chunks(), 3);
  StreamMeter meter(plan, true);
  meter.Feed(long_pcm_.data(), plan.total_blocks());
  const StreamMeasure source = MergeChunks(layout, meter.Finish());
  EXPECT_EQ(scan.measure.blocks, source.blocks);
  EXPECT_EQ(scan.measure.true_peak, source.true_peak);
}

TEST_F(ScanTest, ThreadsGiveTheBitsOfOneThread) {
  std::vector<TrackScan> serial;
  for (const std::string& path : paths_) serial.push_back(ScanPath(path, true));
  ASSERT_TRUE(serial[0].complete());
  EXPECT_FALSE(serial[1].opened);
  ASSERT_TRUE(serial[2].complete());
  EXPECT_EQ(serial[2].done_blocks, 700123 - 600001);
  ASSERT_TRUE(serial[3].complete());
  for (int threads : {1, 2, 3, 8}) {
    ScanPool pool(paths_, threads, true);
    for (std::size_t i = 0; i < paths_.size(); ++i) {
      ExpectSameScan(pool.Scan(i), serial[i], paths_[i] + " with " + std::to_string(threads) + " threads");
    }
  }
  // Taking only some of the inputs drops the others' work.
  ScanPool pool(paths_, 4, true);
  ExpectSameScan(pool.Scan(3), serial[3], "the last input alone");
}

TEST_F(ScanTest, DamagedFramesAreFoundWithThreadsAsWithout) {
  vxfix::Bytes bytes = vxtest::ReadFile(dir_.File("long.ape"));
  for (std::size_t at : {bytes.size() / 3, bytes.size() * 3 / 4})
    for (std::size_t k = 0; k < 4; ++k) bytes[at + k] ^= 0xA5;
  vxtest::WriteFile(dir_.File("damaged.ape"), bytes);
  const std::vector<std::string> paths = {Utf8Path(dir_.File("damaged.ape")), paths_[3]};
  const TrackScan serial = ScanPath(paths[0], false);
  EXPECT_TRUE(serial.damaged);
  EXPECT_GE(serial.failed_frame_count, 1);
  ScanPool pool(paths, 4, false);
  ExpectSameScan(pool.Scan(0), serial, "the damaged file");
  ExpectSameScan(pool.Scan(1), ScanPath(paths[1], false), "the file after it");
}

}  // namespace
}  // namespace vodaz_cli
