#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "codec/CodecErrors.h"
#include "codec/DecoderDsp.h"
#include "codec/PredictorSupport.h"
#include "codec/PredictorV3930.h"
#include "codec/PredictorV3950.h"
#include "tests/predict/ReferenceModels.h"
#include "tests/support/CodecError.h"

#if __has_include("tools/apeenc/PredictorEncoder.h")
#include "tools/apeenc/PredictorEncoder.h"
#define VODAZ_HAVE_FIXTURE_ENCODER 1
#endif

namespace {

using APE::CPredictorV3930;
using APE::CPredictorV3950;

// Residual-like input: a tone, noise, zeros and occasional large values.
std::vector<std::int64_t> Signal(std::size_t n, unsigned seed, std::int64_t scale) {
  std::mt19937 rng(seed);
  std::vector<std::int64_t> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::int64_t x =
        static_cast<std::int64_t>(static_cast<double>(scale) * std::sin(0.05 * static_cast<double>(i)) / 8) +
        static_cast<std::int64_t>(rng() % 201) - 100;
    if (i % 53 == 0) x = 0;
    if (i % 389 == 7) x = (i % 2 ? scale : -scale);
    v[i] = x;
  }
  return v;
}

TEST(PredictorSupport, AdaptSignLooksAtBit31Only) {
  struct Case {
    std::int64_t x;
    std::int64_t sign;
  } cases[] = {{0, 0},
               {-1, 1},
               {1, -1},
               {std::int64_t{1} << 31, 1},
               {std::int64_t{1} << 32, -1},
               {-(std::int64_t{1} << 32), -1},
               {0x7FFFFFFF, -1},
               {INT64_MIN, -1}};
  for (const Case& c : cases) EXPECT_EQ(APE::AdaptSign(c.x), c.sign) << c.x;
}

struct V3950Case {
  int level;
  std::int64_t version;
  int bits;
  bool interim;
};

std::string Name3950(const ::testing::TestParamInfo<V3950Case>& info) {
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on a literal + std::string
  // temporary.
  std::string name = "l";
  name += std::to_string(info.param.level);
  name += "_v";
  name += std::to_string(info.param.version);
  name += "_b";
  name += std::to_string(info.param.bits);
  name += info.param.interim ? "_interim" : "";
  return name;
}

class V3950AgainstReference : public ::testing::TestWithParam<V3950Case> {};

// Two frames of 1,300 samples (past two roll-backs of the windows), with a partner channel:
// every output matches the plain-array reference, and so do the coefficients at the end.
TEST_P(V3950AgainstReference, SameOutputs) {
  const V3950Case& c = GetParam();
  CPredictorV3950 predictor(c.level, c.version, c.bits);
  vxtest::ReferenceV3950 reference(c.level, c.version, c.bits);
  predictor.SetInterimMode(c.interim);
  reference.set_interim(c.interim);
  const std::int64_t scale = c.bits == 32 ? (std::int64_t{1} << 30) : (c.bits == 24 ? (1 << 22) : 30000);
  for (int frame = 0; frame < 2; ++frame) {
    predictor.ResetState();
    reference.Reset();
    const auto residuals = Signal(1300, 7 + frame, scale);
    const auto partners = Signal(1300, 99 + frame, scale * 4);
    for (std::size_t i = 0; i < residuals.size(); ++i) {
      ASSERT_EQ(predictor.Reconstruct(residuals[i], partners[i]), reference.Reconstruct(residuals[i], partners[i]))
          << "frame " << frame << " sample " << i;
    }
    for (int k = 0; k < 4; ++k) EXPECT_EQ(predictor.coefficient_a(k), reference.a(k)) << k;
    for (int k = 0; k < 5; ++k) EXPECT_EQ(predictor.coefficient_b(k), reference.b(k)) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, V3950AgainstReference,
                         ::testing::Values(V3950Case{1000, 3990, 16, false}, V3950Case{2000, 3990, 16, false},
                                           V3950Case{3000, 3950, 16, false}, V3950Case{4000, 3970, 24, false},
                                           V3950Case{5000, 3950, 16, false}, V3950Case{5000, 3990, 32, false},
                                           V3950Case{2000, 3990, 32, false}, V3950Case{1000, 3990, 32, true},
                                           V3950Case{3000, 3990, 24, true}, V3950Case{4000, 3990, 32, true}),
                         Name3950);

class V3930AgainstReference : public ::testing::TestWithParam<int> {};

TEST_P(V3930AgainstReference, SameOutputs) {
  const int level = GetParam();
  CPredictorV3930 predictor(level, 3940);
  vxtest::ReferenceV3930 reference(level, 3940);
  for (int frame = 0; frame < 2; ++frame) {
    predictor.ResetState();
    reference.Reset();
    const auto residuals = Signal(1300, 3 + frame, 30000);
    for (std::size_t i = 0; i < residuals.size(); ++i) {
      ASSERT_EQ(predictor.Reconstruct(residuals[i], 12345), reference.Reconstruct(residuals[i]))
          << "frame " << frame << " sample " << i;
    }
    for (int k = 0; k < 4; ++k) EXPECT_EQ(predictor.coefficient(k), reference.c(k)) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, V3930AgainstReference, ::testing::Values(1000, 2000, 3000, 4000));

// A frame of 512 samples does not roll; the 513th rolls first and still sees its history.
TEST(Predictors, WindowRollsAtTheFiveHundredThirteenthSample) {
  CPredictorV3950 a(1000, 3990, 16);
  CPredictorV3930 b(1000, 3930);
  for (int i = 0; i < 512; ++i) {
    a.Reconstruct(i % 7 - 3, 0);
    b.Reconstruct(i % 7 - 3);
  }
  EXPECT_EQ(a.window_position(), 520u);
  EXPECT_EQ(b.window_position(), 520u);
  a.Reconstruct(5, 0);
  b.Reconstruct(5);
  EXPECT_EQ(a.window_position(), 9u);
  EXPECT_EQ(b.window_position(), 9u);
}

// A residual of 0 (at level 1000, where no NN stage changes it) leaves every coefficient.
TEST(Predictors, ZeroResidualLeavesCoefficients) {
  CPredictorV3950 a(1000, 3990, 16);
  CPredictorV3930 b(1000, 3930);
  for (int i = 0; i < 50; ++i) {
    a.Reconstruct((i * 37) % 201 - 100, (i * 11) % 51 - 25);
    b.Reconstruct((i * 37) % 201 - 100);
  }
  std::int64_t ca[4], cb[5], cc[4];
  for (int k = 0; k < 4; ++k) ca[k] = a.coefficient_a(k), cc[k] = b.coefficient(k);
  for (int k = 0; k < 5; ++k) cb[k] = a.coefficient_b(k);
  a.Reconstruct(0, 77);
  b.Reconstruct(0);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(a.coefficient_a(k), ca[k]);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(a.coefficient_b(k), cb[k]);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(b.coefficient(k), cc[k]);
}

// Every tier's adaptation against the portable one, step by step, on values that tell the
// 64-bit lanes' halves apart: a low half of 0 under a nonzero high half, bit 31 set or clear
// with either high half, and residuals whose sign or zeroness lies only in one half.
TEST(Predictors, EveryTiersAdaptationMatchesThePortableOne) {
  const std::int64_t edges[] = {0,
                                1,
                                -1,
                                0x7FFFFFFF,
                                0x80000000,
                                0xFFFFFFFF,
                                std::int64_t{1} << 32,
                                -(std::int64_t{1} << 32),
                                static_cast<std::int64_t>(0x80000000'80000000u),
                                static_cast<std::int64_t>(0x7FFFFFFF'00000000u),
                                std::numeric_limits<std::int64_t>::min(),
                                std::numeric_limits<std::int64_t>::max()};
  const APE::DecoderDsp* tiers[APE::kDecoderTierCount];
  const std::uint32_t count = APE::DecoderDspTiers(tiers);
  for (std::uint32_t t = 0; t < count; ++t) {
    const APE::DecoderDsp& dsp = *tiers[t];
    APE::Adapt3950State got = {{}, {}, {360, 317, -109, 98}, {}};
    APE::Adapt3950State want = got;
    std::mt19937_64 rng(7);
    auto pick = [&] {
      const std::uint64_t r = rng();
      return (r & 3) == 0 ? static_cast<std::int64_t>(rng()) : edges[(r >> 2) % std::size(edges)];
    };
    for (int i = 0; i < 20000; ++i) {
      const std::int64_t residual = pick();
      // The histories' current entries and the ones behind them.
      const std::int64_t ha[2] = {pick(), pick()};
      const std::int64_t hb[2] = {pick(), pick()};
      dsp.adapt3950(got, residual, ha + 1, hb + 1);
      APE::Adapt3950Portable(want, residual, ha + 1, hb + 1);
      for (std::uint32_t k = 0; k < 4; ++k) ASSERT_EQ(got.a[k], want.a[k]) << dsp.tier << " " << i << " a" << k;
      for (std::uint32_t k = 0; k < 5; ++k) ASSERT_EQ(got.b[k], want.b[k]) << dsp.tier << " " << i << " b" << k;
      for (std::uint32_t k = 0; k < 2; ++k) ASSERT_EQ(got.older_a[k], want.older_a[k]) << dsp.tier << " " << i;
      for (std::uint32_t k = 0; k < 3; ++k) ASSERT_EQ(got.older_b[k], want.older_b[k]) << dsp.tier << " " << i;
    }
  }
}

// A configuration of the tier step tests.
struct StepCase {
  std::int32_t level;
  std::int32_t bits;
  bool interim;
};

// Residual i of the tier step tests: a tone with noise, the odd spike beyond 16 bits, and zeros.
std::int64_t StepResidual(std::mt19937& rng, int i) {
  std::int64_t residual = static_cast<std::int64_t>(rng() % 4001) - 2000;
  if (i % 97 == 0) residual = (i % 2 ? 1 : -1) * 90000;
  if (i % 13 == 0) residual = 0;
  return residual;
}

// Every tier's whole step (with and without NN stages, the short ones with their kernels inline
// where the tier takes them so, in both stage modes and in interim mode) gives the same outputs
// as the portable step on the portable kernels, value by value.
TEST(Predictors, EveryTiersStepMatchesThePortableStep) {
  const StepCase cases[] = {{1000, 16, false}, {1000, 32, true},  {2000, 16, false}, {3000, 16, false},
                            {4000, 24, false}, {5000, 16, false}, {5000, 32, false}};
  const APE::DecoderDsp* tiers[APE::kDecoderTierCount];
  const std::uint32_t count = APE::DecoderDspTiers(tiers);
  for (std::uint32_t t = 0; t < count; ++t) {
    const APE::DecoderDsp& dsp = *tiers[t];
    for (const StepCase& c : cases) {
      CPredictorV3950 tier(c.level, 3990, c.bits, dsp.nn);
      CPredictorV3950 base(c.level, 3990, c.bits, &APE::NNFilterKernelsScalar());
      tier.SetInterimMode(c.interim);
      base.SetInterimMode(c.interim);
      std::mt19937 rng(static_cast<unsigned>(c.level + c.bits));
      std::int64_t partner = 0;
      const bool stageless = c.level == 1000;
      for (int i = 0; i < 3000; ++i) {
        const std::int64_t residual = StepResidual(rng, i);
        const std::int64_t got =
            stageless ? dsp.step3950_stageless(tier, residual, partner) : dsp.step3950(tier, residual, partner);
        const std::int64_t want = base.Reconstruct(residual, partner);
        ASSERT_EQ(got, want) << dsp.tier << " level " << c.level << " bits " << c.bits << " sample " << i;
        partner = want / 2 + static_cast<std::int64_t>(rng() % 101) - 50;
      }
    }
  }
}

// Two values at a time through the stages (each tier's stage pair step), then each through the
// rest of the step, give what the portable step gives value by value; now and then a single
// value shifts the pairs against the windows' roll-backs.
TEST(Predictors, EveryTiersPairStepMatchesThePortableStep) {
  const StepCase cases[] = {
      {2000, 16, false}, {3000, 16, true}, {4000, 24, false}, {5000, 16, false}, {5000, 32, false}};
  const APE::DecoderDsp* tiers[APE::kDecoderTierCount];
  const std::uint32_t count = APE::DecoderDspTiers(tiers);
  for (std::uint32_t t = 0; t < count; ++t) {
    const APE::DecoderDsp& dsp = *tiers[t];
    for (const StepCase& c : cases) {
      CPredictorV3950 pairs(c.level, 3990, c.bits, dsp.nn);
      CPredictorV3950 base(c.level, 3990, c.bits, &APE::NNFilterKernelsScalar());
      pairs.SetInterimMode(c.interim);
      base.SetInterimMode(c.interim);
      std::mt19937 rng(static_cast<unsigned>(c.level * 3 + c.bits));
      const auto residual = [&](int i) { return StepResidual(rng, i); };
      std::int64_t partner = 0;
      const auto next_partner = [&](std::int64_t output) {
        return output / 2 + static_cast<std::int64_t>(rng() % 101) - 50;
      };
      for (int i = 0; i < 3000;) {
        if (i % 331 == 0) {
          const std::int64_t r = residual(i);
          const std::int64_t want = base.Reconstruct(r, partner);
          ASSERT_EQ(dsp.step3950(pairs, r, partner), want) << dsp.tier << " level " << c.level << " single " << i;
          partner = next_partner(want);
          ++i;
        }
        const std::int64_t r[2] = {residual(i), residual(i + 1)};
        std::int64_t stages[2] = {r[0], r[1]};
        dsp.stages3950_pair(pairs, stages);
        for (int k = 0; k < 2; ++k) {
          const std::int64_t want = base.Reconstruct(r[k], partner);
          ASSERT_EQ(dsp.step3950_stageless(pairs, stages[k], partner), want)
              << dsp.tier << " level " << c.level << " bits " << c.bits << " value " << i + k;
          partner = next_partner(want);
        }
        i += 2;
      }
    }
  }
}

// Every tier's 3930 step against the portable one.
TEST(Predictors, EveryTiers3930StepMatchesThePortableStep) {
  const APE::DecoderDsp* tiers[APE::kDecoderTierCount];
  const std::uint32_t count = APE::DecoderDspTiers(tiers);
  for (std::uint32_t t = 0; t < count; ++t) {
    const APE::DecoderDsp& dsp = *tiers[t];
    for (const std::int32_t level : {1000, 2000, 3000, 4000}) {
      CPredictorV3930 tier(level, 3930, dsp.nn);
      CPredictorV3930 base(level, 3930, &APE::NNFilterKernelsScalar());
      std::mt19937 rng(static_cast<unsigned>(level));
      for (int i = 0; i < 3000; ++i) {
        const std::int64_t r = StepResidual(rng, i);
        ASSERT_EQ(dsp.step3930(tier, r), base.Reconstruct(r)) << dsp.tier << " level " << level << " sample " << i;
      }
    }
  }
}

// The start state: a0..a3 (c0..c3) = 360, 317, -109, 98, b = 0; the first output is the
// residual itself.
TEST(Predictors, StartStateAndReset) {
  CPredictorV3950 a(1000, 3990, 16);
  const std::int64_t start[4] = {360, 317, -109, 98};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(a.coefficient_a(k), start[k]);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(a.coefficient_b(k), 0);
  EXPECT_EQ(a.Reconstruct(1234, 999), 1234);
  std::vector<std::int64_t> first;
  a.ResetState();
  for (int i = 0; i < 700; ++i) first.push_back(a.Reconstruct(i % 13 - 6, i % 5));
  a.ResetState();
  for (int i = 0; i < 700; ++i) ASSERT_EQ(a.Reconstruct(i % 13 - 6, i % 5), first[static_cast<std::size_t>(i)]) << i;
  CPredictorV3930 b(2000, 3930);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(b.coefficient(k), start[k]);
  EXPECT_EQ(b.Reconstruct(-55), -55);
}

// Interim mode: the stage output wraps at 32 bits while the integrator stays 64-bit; the flag
// survives ResetState.
TEST(Predictors, InterimModeWrapsTheStageOutputOnly) {
  const std::int64_t big = (std::int64_t{1} << 31) + 5;
  CPredictorV3950 normal(1000, 3990, 32);
  CPredictorV3950 interim(1000, 3990, 32);
  interim.SetInterimMode(true);
  interim.ResetState();
  EXPECT_TRUE(interim.interim());
  EXPECT_EQ(normal.Reconstruct(big, 0), big);
  EXPECT_EQ(interim.Reconstruct(big, 0), INT32_MIN + 5);  // low 32 bits, sign-extended
  // Second sample: A0 = A1 = the first stage output s0 (the partner is 0), so the stage output
  // is r + (s0 * (360 + 317)) >> 10 on 32 bits (r picked to make it INT32_MIN + 100); the
  // integrator adds 31/32 of s0 in 64 bits.
  const std::int64_t s0 = INT32_MIN + 5;
  const std::int32_t prediction32 = static_cast<std::int32_t>(static_cast<std::uint32_t>(s0 * 677));
  const std::int32_t stage32 = static_cast<std::int32_t>(static_cast<std::uint32_t>(-2145386399) +
                                                         static_cast<std::uint32_t>(prediction32 >> 10));
  const std::int64_t want = std::int64_t{stage32} + ((s0 * 31) >> 5);
  EXPECT_EQ(want, -4227858328ll);  // worked out separately
  EXPECT_EQ(interim.Reconstruct(-2145386399, 0), want);
  EXPECT_LT(want, INT32_MIN);  // the 64-bit integrator leaves the 32-bit range
  interim.ResetState();
  EXPECT_TRUE(interim.interim());
}

TEST(Predictors, ConstructionByLevel) {
  for (int level : {0, 999, 1500, 6000}) {
    EXPECT_EQ(vxtest::CodeOf([&] { CPredictorV3950 p(level, 3990, 16); }), APE::kErrorDecode) << level;
    EXPECT_EQ(vxtest::CodeOf([&] { CPredictorV3930 p(level, 3930); }), APE::kErrorDecode) << level;
  }
  EXPECT_EQ(vxtest::CodeOf([&] { CPredictorV3930 p(5000, 3940); }), APE::kErrorDecode);

  struct Case {
    int level;
    std::uint32_t orders[3];
  } cases[] = {
      {1000, {0, 0, 0}}, {2000, {16, 0, 0}}, {3000, {64, 0, 0}}, {4000, {256, 32, 0}}, {5000, {1280, 256, 16}}};
  for (const Case& c : cases) {
    CPredictorV3950 p(c.level, 3950, 32);
    for (std::uint32_t s = 0; s < 3; ++s) {
      const APE::CAdaptiveNNFilter* stage = p.stage(s);
      ASSERT_EQ(stage != nullptr, c.orders[s] != 0) << c.level << " " << s;
      if (!stage) continue;
      EXPECT_EQ(stage->order(), c.orders[s]);
      EXPECT_TRUE(stage->wide());
      // Level 5000's stages follow the 3990 rules; the others get the file's version.
      EXPECT_EQ(stage->version(), c.level == 5000 ? 3990 : 3950);
    }
  }
  CPredictorV3950 narrow(4000, 3990, 24);
  EXPECT_FALSE(narrow.stage(0)->wide());
  CPredictorV3930 old(4000, 3935);
  ASSERT_NE(old.second_stage(), nullptr);
  EXPECT_EQ(old.first_stage()->order(), 256u);
  EXPECT_EQ(old.second_stage()->order(), 32u);
  EXPECT_EQ(old.first_stage()->shift(), 13u);
  EXPECT_EQ(old.second_stage()->shift(), 10u);
  EXPECT_FALSE(old.first_stage()->wide());
  EXPECT_EQ(old.first_stage()->version(), 3935);
}

#ifdef VODAZ_HAVE_FIXTURE_ENCODER
// The fixture encoder's predictor is a separately written inverse: what it turns into
// residuals, the decoder's predictor turns back.
TEST(Predictors, InvertsTheFixtureEncodersPredictor) {
  for (int level : {1000, 2000, 3000, 4000, 5000}) {
    for (int bits : {16, 24}) {
      vxfix::PredictorEncoder encoder(level, bits);
      CPredictorV3950 decoder(level, 3990, bits);
      encoder.Reset();
      decoder.ResetState();
      const std::int64_t scale = bits == 24 ? (1 << 22) : 30000;
      auto values = Signal(2000, static_cast<unsigned>(level + bits), scale);
      auto partners = Signal(2000, 5, scale);
      for (std::size_t i = 0; i < values.size(); ++i) {
        std::int64_t value = values[i];
        const std::int64_t residual = encoder.Compress(value, partners[i]);
        ASSERT_EQ(decoder.Reconstruct(residual, partners[i]), value) << level << " " << bits << " " << i;
      }
    }
  }
}
#endif

}  // namespace
