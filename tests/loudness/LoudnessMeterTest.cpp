// The meter against the definitions of integrated loudness and peaks: generated sines at known
// levels (the reference signals of EBU Tech 3341 among them), gating, channel weights, sample
// rates and depths, and chunks measured apart giving the bits of the whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tools/apeenc/Fixtures.h"
#include "tools/vodaz/LoudnessMeter.h"

namespace vodaz_cli {
namespace {

constexpr double kOff = vxfix::kSilentChannel;

PcmLayout LayoutOf(const vxfix::PcmFormat& format) {
  return PcmLayout{format.sample_rate, format.channels, format.bits};
}

// The whole stream through StreamMeter in pieces of `piece` blocks.
StreamMeasure Measure(const vxfix::Bytes& pcm, const vxfix::PcmFormat& format, bool true_peak = false,
                      std::int64_t chunk_steps = MeterPlan::kDefaultChunkSteps, std::int64_t piece = 4096) {
  const PcmLayout layout = LayoutOf(format);
  const std::int64_t total = static_cast<std::int64_t>(pcm.size()) / layout.block_align();
  const MeterPlan plan(layout, total, chunk_steps);
  StreamMeter meter(plan, true_peak);
  for (std::int64_t at = 0; at < total; at += piece)
    meter.Feed(pcm.data() + at * layout.block_align(), std::min(piece, total - at));
  const std::vector<ChunkMeasure> chunks = meter.Finish();
  EXPECT_EQ(static_cast<std::int64_t>(chunks.size()), plan.chunks());
  return MergeChunks(layout, chunks);
}

// Each chunk by a meter of its own, fed only its own span, last chunk first.
StreamMeasure MeasureApart(const vxfix::Bytes& pcm, const vxfix::PcmFormat& format, bool true_peak,
                           std::int64_t chunk_steps) {
  const PcmLayout layout = LayoutOf(format);
  const std::int64_t total = static_cast<std::int64_t>(pcm.size()) / layout.block_align();
  const MeterPlan plan(layout, total, chunk_steps);
  std::vector<ChunkMeasure> chunks(static_cast<std::size_t>(plan.chunks()));
  for (std::int64_t k = plan.chunks() - 1; k >= 0; --k) {
    ChunkMeter meter(plan, k, true_peak);
    const std::int64_t from = plan.WarmupStart(k);
    meter.Feed(pcm.data() + from * layout.block_align(), from, plan.ChunkEnd(k) - from);
    EXPECT_TRUE(meter.done());
    chunks[static_cast<std::size_t>(k)] = meter.Finish();
  }
  return MergeChunks(layout, chunks);
}

double LoudnessOf(const StreamMeasure& measure) {
  double lufs = 0;
  EXPECT_TRUE(GatedLoudness({&measure.blocks}, &lufs));
  return lufs;
}

// BS.1770: a sine of peak amplitude A reads 10 log10(sum of weight x A^2 / 2) LUFS (the -0.691
// offset cancels the K-weighting's gain at 1 kHz).
double SineLoudness(const std::vector<double>& amplitudes_dbfs, const std::vector<double>& weights) {
  double sum = 0;
  for (std::size_t c = 0; c < amplitudes_dbfs.size(); ++c)
    if (amplitudes_dbfs[c] > kOff) sum += weights[c] * std::pow(10.0, amplitudes_dbfs[c] / 10.0) / 2.0;
  return 10.0 * std::log10(sum);
}

struct ToneCase {
  const char* name;
  std::uint32_t rate;
  std::uint16_t bits;
  std::uint16_t channels;
  std::vector<vxfix::ToneSegment> segments;
  std::vector<double> channel_levels;  // dB per channel (kOff: silent)
  double expected;                     // LUFS
};

// The weights BS.1770 gives the channels in WAV order.
const std::vector<double> kStereo = {1, 1};
const std::vector<double> k51 = {1, 1, 1, 0, 1.41, 1.41};

std::vector<ToneCase> ToneCases() {
  const double mono = SineLoudness({-23}, {1});
  return {
      // EBU Tech 3341: 1 kHz stereo at -23 and -33 dBFS reads -23 and -33 LUFS.
      {"stereo_minus23_48k", 48000, 16, 2, {{20, -23}}, {0, 0}, -23.0},
      {"stereo_minus33_48k", 48000, 16, 2, {{20, -33}}, {0, 0}, -33.0},
      {"stereo_minus23_44k_24bit", 44100, 24, 2, {{20, -23}}, {0, 0}, -23.0},
      {"stereo_minus23_96k_32bit", 96000, 32, 2, {{20, -23}}, {0, 0}, -23.0},
      {"stereo_minus23_8bit", 44100, 8, 2, {{20, -23}}, {0, 0}, -23.0},
      {"stereo_minus23_192k", 192000, 16, 2, {{5, -23}}, {0, 0}, -23.0},
      {"stereo_minus23_22k", 22050, 16, 2, {{20, -23}}, {0, 0}, -23.0},
      // The relative gate drops the quiet parts around the -23 dBFS minute.
      {"gated_48k", 48000, 16, 2, {{10, -36}, {60, -23}, {10, -36}}, {0, 0}, -23.0},
      {"gated_96k", 96000, 24, 2, {{10, -36}, {60, -23}, {10, -36}}, {0, 0}, -23.0},
      {"gated_44k", 44100, 16, 2, {{10, -36}, {60, -23}, {10, -36}}, {0, 0}, -23.0},
      // Below the absolute gate too.
      {"gated_absolute", 48000, 16, 2, {{10, -72}, {10, -36}, {60, -23}, {10, -36}, {10, -72}}, {0, 0}, -23.0},
      {"mono", 48000, 16, 1, {{20, -23}}, {0}, mono},
      {"5.1_left_only", 48000, 24, 6, {{20, -23}}, {0, kOff}, SineLoudness({-23, kOff, kOff, kOff, kOff, kOff}, k51)},
      {"5.1_surround_only",
       48000,
       24,
       6,
       {{20, -23}},
       {kOff, kOff, kOff, kOff, 0, kOff},
       SineLoudness({kOff, kOff, kOff, kOff, -23, kOff}, k51)},
      {"5.1_all_but_lfe",
       48000,
       24,
       6,
       {{20, -28}},
       {0, 0, 0, kOff, 0, 0},
       SineLoudness({-28, -28, -28, kOff, -28, -28}, k51)},
      {"5.1_lfe_ignored",
       48000,
       24,
       6,
       {{20, -28}},
       {0, 0, 0, 0, 0, 0},
       SineLoudness({-28, -28, -28, kOff, -28, -28}, k51)},
      {"7.1_side",
       48000,
       16,
       8,
       {{20, -23}},
       {kOff, kOff, kOff, kOff, kOff, kOff, 0, kOff},
       SineLoudness({-23}, {1.41})},
      {"7.1_back",
       48000,
       16,
       8,
       {{20, -23}},
       {kOff, kOff, kOff, kOff, 0, kOff, kOff, kOff},
       SineLoudness({-23}, {1.0})},
  };
}

class ToneTest : public testing::TestWithParam<ToneCase> {};

TEST_P(ToneTest, ReadsTheLoudnessOfItsDefinition) {
  const ToneCase& c = GetParam();
  const vxfix::PcmFormat format{c.rate, c.channels, c.bits};
  const StreamMeasure measure = Measure(vxfix::GenerateTone(format, 1000.0, c.segments, c.channel_levels), format);
  EXPECT_NEAR(LoudnessOf(measure), c.expected, 0.1);
  // Closer than the standard's tolerance where nothing but the sine is measured.
  // (Away from 44.1 to 96 kHz the digital stages' response at 1 kHz moves by a few hundredths.)
  if (c.bits >= 16 && c.segments.size() == 1 && c.rate >= 44100 && c.rate <= 96000) {
    EXPECT_NEAR(LoudnessOf(measure), c.expected, 0.02);
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, ToneTest, testing::ValuesIn(ToneCases()),
                         [](const testing::TestParamInfo<ToneCase>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

TEST(Loudness, NothingAboveTheAbsoluteGateGivesNoLoudness) {
  const vxfix::PcmFormat stereo{44100, 2, 16};
  const vxfix::PcmFormat surround{48000, 6, 16};
  struct Case {
    const char* what;
    vxfix::Bytes pcm;
    vxfix::PcmFormat format;
  };
  const Case cases[] = {
      {"silence", vxfix::GenerateSilence(44100 * 3, stereo), stereo},
      {"a sine below the gate", vxfix::GenerateTone(stereo, 1000, {{3, -75}}, {0}), stereo},
      {"shorter than one block", vxfix::GenerateTone(stereo, 1000, {{0.35, -10}}, {0}), stereo},
      {"nothing", {}, stereo},
      {"the low-frequency channel alone", vxfix::GenerateTone(surround, 60, {{3, -6}}, {kOff, kOff, kOff, 0, kOff}),
       surround},
  };
  for (const Case& c : cases) {
    const StreamMeasure measure = Measure(c.pcm, c.format);
    double lufs = 0;
    EXPECT_FALSE(GatedLoudness({&measure.blocks}, &lufs)) << c.what;
  }
}

TEST(Loudness, GatesAtTheirLevels) {
  // Blocks of known mean square: 10 at -20 LUFS and 10 at -40 (below the relative gate of the
  // two together, about -33) read -20; -30 ones are above it and count.
  const auto energy = [](double lufs) { return std::pow(10.0, (lufs + 0.691) / 10.0); };
  struct Case {
    std::vector<std::pair<int, double>> blocks;  // count, LUFS
    double expected;
  };
  const Case cases[] = {
      {{{10, -20}, {10, -40}}, -20.0},
      {{{10, -20}, {10, -75}}, -20.0},
      {{{10, -20}, {10, -28}}, 10 * std::log10((energy(-20) + energy(-28)) / 2) - 0.691},
      {{{1, -69}, {5, -80}}, -69.0},
  };
  for (const Case& c : cases) {
    std::vector<double> blocks;
    for (const auto& [count, lufs] : c.blocks) blocks.insert(blocks.end(), std::size_t(count), energy(lufs));
    double lufs = 0;
    ASSERT_TRUE(GatedLoudness({&blocks}, &lufs));
    EXPECT_NEAR(lufs, c.expected, 1e-9);
  }
}

TEST(Loudness, AlbumIsGatedOverAllBlocksTogether) {
  const vxfix::PcmFormat format{44100, 2, 16};
  const StreamMeasure loud = Measure(vxfix::GenerateTone(format, 1000, {{8, -12}}, {0}), format);
  const StreamMeasure quiet = Measure(vxfix::GenerateTone(format, 1000, {{20, -30}}, {0}), format);
  double album = 0;
  ASSERT_TRUE(GatedLoudness({&loud.blocks, &quiet.blocks}, &album));
  const double l = LoudnessOf(loud);
  // -30 is more than 10 LU below the loudness of all blocks together (about -17.3): only
  // the loud track's blocks pass the relative gate; the mean of the two tracks' values would
  // be -21.
  EXPECT_NEAR(album, l, 1e-9);
  const StreamMeasure middle = Measure(vxfix::GenerateTone(format, 1000, {{8, -18}}, {0}), format);
  ASSERT_TRUE(GatedLoudness({&loud.blocks, &middle.blocks}, &album));
  EXPECT_GT(album, LoudnessOf(middle));
  EXPECT_LT(album, l);
  const double energy = (std::pow(10.0, -12 / 10.0) + std::pow(10.0, -18 / 10.0)) / 2;
  EXPECT_NEAR(album, 10 * std::log10(energy), 0.02);
}

// Peaks, exact where the signal makes them exact.
TEST(Peaks, SamplePeaksAreExact) {
  struct Case {
    const char* what;
    vxfix::PcmFormat format;
    vxfix::Bytes pcm;
    double expected;
  };
  const vxfix::PcmFormat f16{44100, 2, 16}, f24{48000, 1, 24}, f8{22050, 1, 8}, f32{44100, 2, 32};
  const Case cases[] = {
      {"full-scale square, 16 bits", f16, vxfix::GenerateSquare(44100, f16), 1.0},
      {"full-scale square, 24 bits", f24, vxfix::GenerateSquare(48000, f24), 1.0},
      {"full-scale square, 8 bits", f8, vxfix::GenerateSquare(22050, f8), 1.0},
      {"full-scale square, 32 bits", f32, vxfix::GenerateSquare(44100, f32), 1.0},
      {"one sample at -1 dBFS, 16 bits", f16, vxfix::GenerateImpulse(44100, f16, -1.0, 30000),
       std::floor(32768 * std::pow(10.0, -1 / 20.0) + 0.5) / 32768},
      {"one sample at -1 dBFS, 24 bits", f24, vxfix::GenerateImpulse(48000, f24, -1.0, 100),
       std::floor(8388608 * std::pow(10.0, -1 / 20.0) + 0.5) / 8388608},
      {"one sample at full scale", f16, vxfix::GenerateImpulse(44100, f16, 0.0, 44099), 1.0},
      {"silence", f16, vxfix::GenerateSilence(1000, f16), 0.0},
  };
  for (const Case& c : cases) {
    for (bool true_peak : {false, true}) {
      const StreamMeasure measure = Measure(c.pcm, c.format, true_peak, 3);
      EXPECT_EQ(measure.sample_peak, c.expected) << c.what;
      // A lone sample: the interpolation between samples stays below it.
      if (true_peak && std::string(c.what).find("one sample") == 0) {
        EXPECT_EQ(measure.true_peak, c.expected) << c.what;
      }
    }
  }
}

TEST(Peaks, TruePeakFindsThePeakBetweenSamples) {
  struct Case {
    const char* what;
    std::uint32_t rate;
    double hz;
    double phase_degrees;
  };
  // A quarter of the rate at 45 degrees: every sample at 0.707 of the peak.
  const Case cases[] = {
      {"fs/4 at 45 degrees, 48 kHz", 48000, 12000, 45},
      {"fs/4 at 45 degrees, 44.1 kHz", 44100, 11025, 45},
      {"fs/6 at 30 degrees", 48000, 8000, 30},
      {"1 kHz", 48000, 1000, 10},
      {"5 kHz", 44100, 5000, 17},
  };
  for (const Case& c : cases) {
    const vxfix::PcmFormat format{c.rate, 2, 24};
    const vxfix::Bytes pcm =
        vxfix::GenerateTone(format, c.hz, {{2, -6}}, {0}, c.phase_degrees * std::numbers::pi / 180);
    const StreamMeasure measure = Measure(pcm, format, true);
    EXPECT_NEAR(20 * std::log10(measure.true_peak), -6.0, 0.1) << c.what;
    EXPECT_GE(measure.true_peak, measure.sample_peak) << c.what;
    EXPECT_EQ(Measure(pcm, format, false).true_peak, 0.0) << c.what;
  }
  // A loud part between quiet ones, and after a louder sample: found wherever it lies.
  {
    const vxfix::PcmFormat format{48000, 1, 24};
    for (const auto& levels :
         {std::vector<double>{-20, -6, -20}, std::vector<double>{-6, -20, -20}, std::vector<double>{-20, -20, -6}}) {
      std::vector<vxfix::ToneSegment> segments;
      for (double level : levels) segments.push_back({0.7, level});
      const StreamMeasure measure =
          Measure(vxfix::GenerateTone(format, 12000, segments, {0}, std::numbers::pi / 4), format, true, 5);
      EXPECT_NEAR(20 * std::log10(measure.true_peak), -6.0, 0.1);
    }
    vxfix::Bytes pcm = vxfix::GenerateTone(format, 12000, {{1.0, -9}}, {0}, std::numbers::pi / 4);
    const vxfix::Bytes loud = vxfix::GenerateImpulse(48000, format, -8.0, 100);
    pcm.insert(pcm.begin(), loud.begin(), loud.end());
    const StreamMeasure measure = Measure(pcm, format, true, 5);
    EXPECT_NEAR(20 * std::log10(measure.true_peak), -8.0, 0.01);
    EXPECT_NEAR(20 * std::log10(measure.sample_peak), -8.0, 0.01);
  }
  // The samples of fs/4 at 45 degrees miss the peak by 3 dB.
  const vxfix::PcmFormat format{48000, 2, 24};
  const StreamMeasure off =
      Measure(vxfix::GenerateTone(format, 12000, {{2, -6}}, {0}, std::numbers::pi / 4), format, true);
  EXPECT_NEAR(20 * std::log10(off.sample_peak), -6.0 - 3.01, 0.05);
}

// ---- Chunks measured apart are the whole, bit for bit ----

TEST(Chunks, AnyOrderAndAnyPiecesGiveTheSameBits) {
  struct Case {
    const char* what;
    vxfix::PcmFormat format;
    double seconds;
    std::int64_t chunk_steps;
  };
  const Case cases[] = {
      {"stereo, short chunks", {44100, 2, 16}, 9.3, 7},
      {"mono 24-bit, chunks of the warm-up's length", {48000, 1, 24}, 4.05, 5},
      {"5.1, 96 kHz", {96000, 6, 16}, 3.0, 8},
      {"a rate not divisible by ten", {11025, 2, 8}, 6.0, 9},
  };
  for (const Case& c : cases) {
    const vxfix::Bytes pcm = vxfix::GenerateMusic(c.seconds, c.format.sample_rate, c.format.channels, c.format.bits);
    const StreamMeasure whole = Measure(pcm, c.format, true, c.chunk_steps, 4096);
    ASSERT_GT(whole.blocks.size(), 10u) << c.what;
    for (std::int64_t piece : {std::int64_t(1), std::int64_t(777), std::int64_t(1) << 20}) {
      if (piece == 1 && c.seconds > 5) continue;  // block by block only for the short ones
      const StreamMeasure again = Measure(pcm, c.format, true, c.chunk_steps, piece);
      EXPECT_EQ(again.blocks, whole.blocks) << c.what << ", pieces of " << piece;
      EXPECT_EQ(again.true_peak, whole.true_peak) << c.what;
    }
    const StreamMeasure apart = MeasureApart(pcm, c.format, true, c.chunk_steps);
    EXPECT_EQ(apart.blocks, whole.blocks) << c.what;
    EXPECT_EQ(apart.sample_peak, whole.sample_peak) << c.what;
    EXPECT_EQ(apart.true_peak, whole.true_peak) << c.what;
    // The warm-up leaves nothing of the filters' start: one chunk over everything reads the same
    // to rounding.
    const StreamMeasure single = Measure(pcm, c.format, true, 1 << 30);
    ASSERT_EQ(single.blocks.size(), whole.blocks.size()) << c.what;
    for (std::size_t j = 0; j < whole.blocks.size(); ++j)
      ASSERT_NEAR(single.blocks[j], whole.blocks[j], 1e-12 * whole.blocks[j]) << c.what << ", block " << j;
    EXPECT_EQ(single.true_peak, whole.true_peak) << c.what;
  }
}

// Mono and stereo run the channels side by side, other counts one after the other: the same
// operations per channel, so a silent channel more changes no bit.
TEST(Chunks, ChannelsSideBySideGiveTheBitsOfOneAtATime) {
  const auto with_silent_channel = [](const vxfix::Bytes& pcm, int channels, int bytes) {
    vxfix::Bytes out;
    for (std::size_t at = 0; at < pcm.size(); at += static_cast<std::size_t>(channels * bytes)) {
      out.insert(out.end(), pcm.begin() + static_cast<std::ptrdiff_t>(at),
                 pcm.begin() + static_cast<std::ptrdiff_t>(at) + channels * bytes);
      out.insert(out.end(), static_cast<std::size_t>(bytes), 0);
    }
    return out;
  };
  for (std::uint16_t channels : {1, 2}) {
    const vxfix::PcmFormat format{44100, channels, 16};
    const vxfix::PcmFormat wider{44100, static_cast<std::uint16_t>(channels + 1), 16};
    const vxfix::Bytes pcm = vxfix::GenerateMusic(5.0, 44100, channels, 16);
    const StreamMeasure narrow = Measure(pcm, format, true);
    const StreamMeasure wide = Measure(with_silent_channel(pcm, channels, 2), wider, true);
    EXPECT_EQ(narrow.blocks, wide.blocks) << channels << " channels";
    EXPECT_EQ(narrow.true_peak, wide.true_peak) << channels << " channels";
  }
}

// ---- The parts ----

TEST(KWeighting, At48kHzTheStagesAreTheStandardsTable) {
  const Biquad shelf = KWeightingShelf(48000), high_pass = KWeightingHighPass(48000);
  const double expected_shelf[] = {1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241,
                                   0.73248077421585};
  const double got_shelf[] = {shelf.b0, shelf.b1, shelf.b2, shelf.a1, shelf.a2};
  const double expected_high_pass[] = {1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};
  const double got_high_pass[] = {high_pass.b0, high_pass.b1, high_pass.b2, high_pass.a1, high_pass.a2};
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(got_shelf[i], expected_shelf[i], 1e-8) << "shelf coefficient " << i;
    EXPECT_NEAR(got_high_pass[i], expected_high_pass[i], 1e-8) << "high-pass coefficient " << i;
  }
  // A corner above the Nyquist frequency: the stage passes the signal as it is.
  const Biquad low = KWeightingShelf(3000);
  EXPECT_EQ(low.b0, 1.0);
  EXPECT_EQ(low.a1, 0.0);
}

TEST(KWeighting, ChannelWeightsFollowTheLayouts) {
  const std::vector<std::vector<double>> expected = {{1},
                                                     {1, 1},
                                                     {1, 1, 1},
                                                     {1, 1, 1.41, 1.41},
                                                     {1, 1, 1, 1.41, 1.41},
                                                     {1, 1, 1, 0, 1.41, 1.41},
                                                     {1, 1, 1, 0, 1, 1.41, 1.41},
                                                     {1, 1, 1, 0, 1, 1, 1.41, 1.41}};
  for (int channels = 1; channels <= 8; ++channels)
    EXPECT_EQ(ChannelWeights(channels), expected[static_cast<std::size_t>(channels - 1)]) << channels << " channels";
}

TEST(PortableMath, AgreesWithTheCLibrary) {
  for (double x : {1e-300, 1e-10, 0.001, 0.5, 0.70710678, 0.9999999, 1.0, 1.0000001, 2.0, 10.0, 12345.678, 1e300}) {
    EXPECT_NEAR(PortableLog(x), std::log(x), 1e-15 * std::max(1.0, std::fabs(std::log(x)))) << x;
    EXPECT_NEAR(PortableLog10(x), std::log10(x), 1e-15 * std::max(1.0, std::fabs(std::log10(x)))) << x;
  }
  for (double x : {-700.0, -20.0, -1.0, -0.3, 0.0, 1e-9, 0.34, 1.0, 7.5, 100.0, 700.0})
    EXPECT_NEAR(PortableExp(x), std::exp(x), 2e-15 * std::exp(x)) << x;
  for (double x : {-6.0, -3.0, -1.0, 0.0, 1e-8, 0.1, 0.785, 1.0, 1.5707, 2.5, 3.14159, 4.0, 6.28})
    EXPECT_NEAR(PortableSin(x), std::sin(x), 2e-16 * 8) << x;
  for (double x : {-6.0, -1.0, 0.0, 0.5, 1.5, 3.0, 6.0}) EXPECT_NEAR(PortableCos(x), std::cos(x), 2e-16 * 8) << x;
  for (double x : {0.001, 0.1, 0.5, 1.0, 1.5}) EXPECT_NEAR(PortableTan(x), std::tan(x), 1e-15 * std::tan(x) * 4) << x;
  EXPECT_NEAR(PortablePow(10.0, 0.2), std::pow(10.0, 0.2), 1e-15);
}

TEST(Texts, TwoDecimalsForGainsSixForPeaksAndAPointInEveryLocale) {
  // The user's locale may use a comma; the items never do.
  const char* saved = std::setlocale(LC_NUMERIC, nullptr);
  const std::string restore = saved ? saved : "C";
  for (const char* locale : {"de_DE.UTF-8", "fr_FR.UTF-8", "C"})
    if (std::setlocale(LC_NUMERIC, locale)) break;
  struct Case {
    double gain;
    const char* gain_text;
    double peak;
    const char* peak_text;
  };
  const Case cases[] = {
      {-6.544, "-6.54 dB", 0.9876543, "0.987654"}, {-6.546, "-6.55 dB", 0.9876546, "0.987655"},
      {-0.004, "0.00 dB", 1.0, "1.000000"},        {12.0, "12.00 dB", 0.0, "0.000000"},
      {3.456, "3.46 dB", 1.1234567, "1.123457"},   {-23.999, "-24.00 dB", 0.0000004, "0.000000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GainText(c.gain), c.gain_text);
    EXPECT_EQ(PeakText(c.peak), c.peak_text);
  }
  std::setlocale(LC_NUMERIC, restore.c_str());
}

}  // namespace
}  // namespace vodaz_cli
