#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "codec/AdaptiveNNFilter.h"
#include "codec/DecoderDsp.h"
#include "tests/predict/ReferenceModels.h"

namespace {

using APE::CAdaptiveNNFilter;

struct StageCase {
  std::uint32_t order;
  std::uint32_t shift;
  std::int64_t version;
  bool wide;
};

std::string Name(const ::testing::TestParamInfo<StageCase>& info) {
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on a literal + std::string
  // temporary.
  std::string name = "o";
  name += std::to_string(info.param.order);
  name += "_s";
  name += std::to_string(info.param.shift);
  name += "_v";
  name += std::to_string(info.param.version);
  name += info.param.wide ? "_w32" : "_w16";
  return name;
}

class NNFilterAgainstReference : public ::testing::TestWithParam<StageCase> {};

// Random residuals over several window roll-backs and two frames (reset in between): outputs,
// coefficients and the running average agree with the plain-array reference.
TEST_P(NNFilterAgainstReference, SameOutputsAndState) {
  const StageCase& c = GetParam();
  CAdaptiveNNFilter filter(c.order, c.shift, c.version, c.wide);
  vxtest::ReferenceNN reference(static_cast<int>(c.order), static_cast<int>(c.shift), c.version, c.wide);
  std::mt19937 rng(c.order * 13 + c.shift + static_cast<unsigned>(c.version));
  for (int frame = 0; frame < 2; ++frame) {
    filter.Reset();
    reference.Reset();
    double phase = 0;
    for (int i = 0; i < 1800; ++i) {
      // A tone with noise and the odd spike: outputs beyond 16 bits reach the saturation.
      phase += 0.03 + 0.01 * frame;
      std::int64_t x = static_cast<std::int64_t>(20000 * std::sin(phase)) + static_cast<int>(rng() % 2001) - 1000;
      if (i % 211 == 0) x = (i % 2 ? 1 : -1) * 70000;
      if (i % 37 == 0) x = 0;
      ASSERT_EQ(filter.Apply(x), reference.Apply(x)) << "frame " << frame << " sample " << i;
    }
    for (std::uint32_t k = 0; k < c.order; ++k) ASSERT_EQ(filter.coefficient(k), reference.coefficients()[k]) << k;
    EXPECT_EQ(filter.running_average(), c.version >= 3980 ? reference.average() : 0);
  }
}

// Each tier's stage steps (its kernels, inline where it takes them so, and two values at a time)
// give what the reference gives value by value, over several roll-backs, with the pairs now on
// one side of a roll-back and now straddling it (a single value now and then shifts them): in
// 16-bit mode on a tier with pair steps the one-pass kernel, whose last 16 taps of the second
// value come from the first one's new entries, and otherwise the fallback.
TEST_P(NNFilterAgainstReference, EveryTiersStepsMatchTheReference) {
  const StageCase& c = GetParam();
  const APE::DecoderDsp* tiers[APE::kDecoderTierCount];
  const std::uint32_t count = APE::DecoderDspTiers(tiers);
  for (std::uint32_t t = 0; t < count; ++t) {
    const APE::DecoderDsp& dsp = *tiers[t];
    CAdaptiveNNFilter filter(c.order, c.shift, c.version, c.wide, dsp.nn);
    vxtest::ReferenceNN reference(static_cast<int>(c.order), static_cast<int>(c.shift), c.version, c.wide);
    std::mt19937 rng(c.order * 7 + c.shift + static_cast<unsigned>(c.version));
    double phase = 0;
    const auto next_input = [&](int i) {
      phase += 0.05;
      std::int64_t x = static_cast<std::int64_t>(20000 * std::sin(phase)) + static_cast<int>(rng() % 2001) - 1000;
      if (i % 211 == 0) x = (i % 2 ? 1 : -1) * 70000;
      if (i % 37 == 0) x = 0;
      return x;
    };
    for (int i = 0; i < 2400;) {
      if (i % 301 == 0) {
        const std::int64_t x = next_input(i);
        ASSERT_EQ(dsp.nn_stage(filter, x), reference.Apply(x)) << dsp.tier << " single value " << i;
        ++i;
      }
      std::int64_t x[2] = {next_input(i), next_input(i + 1)};
      const std::int64_t want0 = reference.Apply(x[0]);
      const std::int64_t want1 = reference.Apply(x[1]);
      dsp.nn_stage_pair(filter, x);
      ASSERT_EQ(x[0], want0) << dsp.tier << " first of the pair at " << i;
      ASSERT_EQ(x[1], want1) << dsp.tier << " second of the pair at " << i;
      i += 2;
    }
    for (std::uint32_t k = 0; k < c.order; ++k) {
      ASSERT_EQ(filter.coefficient(k), reference.coefficients()[k]) << dsp.tier << " " << k;
    }
    EXPECT_EQ(filter.running_average(), c.version >= 3980 ? reference.average() : 0) << dsp.tier;
  }
}

INSTANTIATE_TEST_SUITE_P(Stages, NNFilterAgainstReference,
                         ::testing::Values(StageCase{16, 11, 3950, false}, StageCase{16, 11, 3990, false},
                                           StageCase{64, 11, 3970, false}, StageCase{64, 11, 3980, true},
                                           StageCase{256, 13, 3930, false}, StageCase{32, 10, 3990, false},
                                           StageCase{256, 13, 3990, true}, StageCase{32, 10, 3960, true},
                                           StageCase{1280, 15, 3990, false}, StageCase{1280, 15, 3990, true},
                                           StageCase{16, 11, 3990, true}, StageCase{1280, 15, 3970, false}),
                         Name);

// Outputs are saturated into the input window, in both width modes, but returned whole.
TEST(NNFilter, SaturatesTheWindowNotTheOutput) {
  for (bool wide : {false, true}) {
    CAdaptiveNNFilter filter(16, 11, 3990, wide);
    EXPECT_EQ(filter.Apply(40000), 40000);  // no coefficients yet: the output is the input
    EXPECT_EQ(filter.input_back(1), 32767);
    EXPECT_EQ(filter.Apply(-40000), -40000);
    EXPECT_EQ(filter.input_back(1), -32768);
    EXPECT_EQ(filter.input_back(2), 32767);
  }
}

// Deltas: 3980 and later start at +-32 (the average is 0); earlier versions use +-4, and 0 for
// a zero output. "Negative" means bit 31 of the output.
TEST(NNFilter, DeltaRules) {
  struct Case {
    std::int64_t version;
    std::int64_t x;
    std::int32_t delta;
  } cases[] = {{3990, 5, -32},
               {3990, -5, 32},
               {3990, 0, 0},
               {3979, 5, -4},
               {3979, -5, 4},
               {3979, 0, 0},
               {3979, std::int64_t{1} << 32, -4},                 // bit 31 clear: "positive"
               {3979, (std::int64_t{1} << 32) + (1u << 31), 4}};  // bit 31 set
  for (const Case& c : cases) {
    CAdaptiveNNFilter filter(16, 11, c.version, false);
    filter.Apply(c.x);
    EXPECT_EQ(filter.delta_back(1), c.delta) << c.version << " " << c.x;
  }
}

// The average moves by (|y| - A) / 16 truncated towards zero, and the delta steps down as the
// output falls below 3A and 4A/3.
TEST(NNFilter, RunningAverageAndDeltaSteps) {
  CAdaptiveNNFilter filter(16, 11, 3990, false);
  filter.Apply(1600);  // A = 100
  EXPECT_EQ(filter.running_average(), 100);
  filter.Apply(110);                         // the first coefficients change only after this dot product: y = x
  EXPECT_EQ(filter.running_average(), 100);  // (110 - 100) / 16 = 0
  EXPECT_EQ(filter.delta_back(1), -8);       // 110 <= 4 * 100 / 3 = 133
  CAdaptiveNNFilter other(16, 11, 3990, false);
  other.Apply(1600);
  other.Apply(-200);  // 133 < 200 <= 300
  EXPECT_EQ(other.delta_back(1), 16);
  EXPECT_EQ(other.running_average(), 106);   // 100 + 100 / 16
  EXPECT_EQ(other.delta_back(2), -32 >> 1);  // the previous delta is halved (one back)
}

// x = 0 stores an output and a delta but leaves the coefficients.
TEST(NNFilter, ZeroInputLeavesCoefficients) {
  CAdaptiveNNFilter filter(16, 11, 3990, false);
  for (int i = 0; i < 40; ++i) filter.Apply((i % 3 - 1) * 3000 + i);
  std::vector<std::int32_t> before;
  for (std::uint32_t k = 0; k < 16; ++k) before.push_back(filter.coefficient(k));
  const std::uint32_t position = filter.position();
  const std::int64_t y = filter.Apply(0);
  for (std::uint32_t k = 0; k < 16; ++k) EXPECT_EQ(filter.coefficient(k), before[k]) << k;
  EXPECT_EQ(filter.position(), position + 1);
  EXPECT_EQ(filter.input_back(1), y);
  EXPECT_NE(y, 0);
}

// Order 16 halves the delta 8 positions back, inside its 16-element history.
TEST(NNFilter, OrderSixteenHalvesEightBack) {
  CAdaptiveNNFilter filter(16, 11, 3979, false);
  filter.Apply(100);                            // delta -4 at sample 0
  for (int i = 0; i < 7; ++i) filter.Apply(0);  // zero inputs: outputs and deltas 0
  EXPECT_EQ(filter.delta_back(8), -2);          // halved once, 4 back (at sample 4)
  filter.Apply(0);
  EXPECT_EQ(filter.delta_back(9), -1);  // and again, 8 back (at sample 8)
  filter.Apply(0);
  EXPECT_EQ(filter.delta_back(10), -1);
}

// The window rolls back after 512 values without changing what the stage computes.
TEST(NNFilter, RollsBackAfterTheWindow) {
  CAdaptiveNNFilter filter(32, 10, 3990, false);
  EXPECT_EQ(filter.position(), 32u);
  for (int i = 0; i < 511; ++i) filter.Apply(i % 5);
  EXPECT_EQ(filter.position(), 32u + 511);
  filter.Apply(1);
  EXPECT_EQ(filter.position(), 32u);
  filter.Reset();
  EXPECT_EQ(filter.position(), 32u);
  EXPECT_EQ(filter.running_average(), 0);
}

TEST(NNFilter, OrderMustBeAMultipleOfSixteen) {
  for (std::uint32_t order : {0u, 8u, 17u, 100u}) {
    try {
      CAdaptiveNNFilter filter(order, 11, 3990, false);
      ADD_FAILURE() << order;
    } catch (const APE::CodecException& e) {
      EXPECT_EQ(e.code(), APE::kErrorDecode);
    }
  }
}

}  // namespace
