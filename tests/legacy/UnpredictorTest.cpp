// The legacy inverse filters against hand-computed arrays and against the reference
// formulations of ReferenceFilters.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codec/LegacyUnpredictors.h"
#include "tests/legacy/ReferenceFilters.h"

namespace {

using APE::LegacyUnpredictorKind;
using vxtest::Signal;

// Takes the input by value so the codec works on a copy and the caller can still hand the original
// to the reference. The output starts with a non-zero fill, so elements the codec leaves unwritten
// show up in the comparison.
Signal RunCodec(LegacyUnpredictorKind kind, Signal in) {
  Signal out(in.size(), 0x5A5A5A5A);
  if (kind == LegacyUnpredictorKind::kFastB) {
    out = in;  // fast-B works in place on the channel array
    APE::CLegacyUnpredictor(kind).Unpredict(nullptr, out.data(), static_cast<int>(out.size()));
  } else {
    APE::CLegacyUnpredictor(kind).Unpredict(in.data(), out.data(), static_cast<int>(in.size()));
  }
  return out;
}

// Counts up from start: Ramp(31, -5) runs from -5 to 25.
Signal Ramp(int n, std::int32_t start = 1) {
  Signal s(n);
  for (int i = 0; i < n; ++i) s[i] = start + i;
  return s;
}

// Hand-computed cases: the short-count copies and a few small arrays worked through by hand.
struct HandCase {
  // Becomes part of the GoogleTest name, so it must be unique in its table and hold only letters
  // and digits.
  const char* name;
  LegacyUnpredictorKind kind;
  Signal in;
  Signal expected;
};

// The residuals after the impulse are zero, so the weight stays at 4000 throughout. At index 8, p
// = 1 and 4000 >> 12 = 0; at index 9, p = -1 and -4000 >> 12 = -1. Rounding down keeps the result
// equal to p for these small negative values: at index 31, -92000 >> 12 = -23.
Signal FastAImpulseExpected() {
  Signal y(32, 1);                               // running sums of the impulse for y[0..7]
  for (int i = 8; i < 32; ++i) y[i] = -(i - 8);  // (4000 * p) >> 12 with p = 2y[i-1] - y[i-2]
  return y;
}

// Needs n of at least 1, as the first element is written unconditionally.
Signal Impulse(int n) {
  Signal s(n, 0);
  s[0] = 1;
  return s;
}

// The copy cases sit one below each filter's minimum length: 31 for 32, 7 for 8 and 2 for 3.
// FastBThree shows a prediction that rounds away: 2 * 3 - 5 = 1, 375 >> 9 = 0, so the last output
// is 3 + 1 = 4. In NormalCStep the fifth output comes from the leaky sum alone: 4 * 31 >> 5 = 3.
const HandCase kHandCases[] = {
    {"FastACopiesBelow32", LegacyUnpredictorKind::kFastA, Ramp(31), Ramp(31)},
    {"FastAImpulse", LegacyUnpredictorKind::kFastA, Impulse(32), FastAImpulseExpected()},
    {"FastBUnchangedBelow3", LegacyUnpredictorKind::kFastB, {7, -9}, {7, -9}},
    {"FastBThree", LegacyUnpredictorKind::kFastB, {5, 3, 1}, {5, 3, 4}},
    {"FastBStep", LegacyUnpredictorKind::kFastB, {0, 512, 0, 0}, {0, 512, 1262, 1987}},
    {"NormalACopiesBelow32", LegacyUnpredictorKind::kNormalA, Ramp(31, -5), Ramp(31, -5)},
    {"NormalBCopiesBelow8", LegacyUnpredictorKind::kNormalB, {1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4, 5, 6, 7}},
    {"NormalBPulse", LegacyUnpredictorKind::kNormalB, {0, 0, 0, 0, 1, 0, 0, 0}, {0, 0, 0, 0, 1, 1, -2, -7}},
    {"NormalCCopiesBelow8", LegacyUnpredictorKind::kNormalC, {1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4, 5, 6, 7}},
    {"NormalCStep", LegacyUnpredictorKind::kNormalC, {1, 1, 1, 1, 0, 0, 0, 0}, {1, 2, 3, 4, 3, 0, -3, -6}},
    {"HighACopiesBelow32", LegacyUnpredictorKind::kHighA, Ramp(31, 100), Ramp(31, 100)},
    {"HighBCopiesBelow8", LegacyUnpredictorKind::kHighB, {9, 8, 7, 6, 5, 4, 3}, {9, 8, 7, 6, 5, 4, 3}},
    {"NoneCopies", LegacyUnpredictorKind::kNone, {3, -4, 5}, {3, -4, 5}},
};

class LegacyUnpredictorHand : public ::testing::TestWithParam<HandCase> {};

TEST_P(LegacyUnpredictorHand, MatchesHandComputation) {
  const HandCase& c = GetParam();
  // Vector equality also compares the lengths.
  EXPECT_EQ(RunCodec(c.kind, c.in), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, LegacyUnpredictorHand, ::testing::ValuesIn(kHandCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Against the reference formulations over random residuals of several lengths, including the
// copy thresholds and values large enough to wrap the products.
struct RefCase {
  const char* name;
  LegacyUnpredictorKind kind;
  // A plain function pointer, so only filters that take nothing but the signal fit here; the
  // offset chains need lags and have their own table.
  Signal (*reference)(const Signal&);
};

// The kind and the reference in a row must belong together. kNone has no reference function and is
// covered by the hand cases.
const RefCase kRefCases[] = {
    {"FastA", LegacyUnpredictorKind::kFastA, vxtest::RefFastA},
    {"FastB", LegacyUnpredictorKind::kFastB, vxtest::RefFastB},
    {"NormalA", LegacyUnpredictorKind::kNormalA, vxtest::RefNormalA},
    {"NormalB", LegacyUnpredictorKind::kNormalB, vxtest::RefNormalB},
    {"NormalC", LegacyUnpredictorKind::kNormalC, vxtest::RefNormalC},
    {"HighA", LegacyUnpredictorKind::kHighA, vxtest::RefHighA},
    {"HighB", LegacyUnpredictorKind::kHighB, vxtest::RefHighB},
};

class LegacyUnpredictorReference : public ::testing::TestWithParam<RefCase> {};

TEST_P(LegacyUnpredictorReference, MatchesReferenceFormulation) {
  const RefCase& c = GetParam();
  // The fixed seed repeats the same residuals on every run with a given standard library. Another
  // library may map the generator to other values, which does no harm because both sides get the
  // same array.
  std::mt19937 rng(1234);
  // Lengths lie on and around the thresholds 3, 8 and 32, then go on to longer runs in which the
  // weights drift.
  const int lengths[] = {0, 1, 2, 3, 5, 6, 7, 8, 9, 31, 32, 33, 64, 65, 300, 1000};
  // The spread of 3 yields many zeros and equal values, which take the special paths of the sign
  // tests; 1 << 30 makes the products overflow 32 bits.
  const int spreads[] = {3, 300, 40000, 1 << 30};
  for (int n : lengths) {
    for (int spread : spreads) {
      std::uniform_int_distribution<std::int32_t> dist(-spread, spread);
      Signal in(n);
      for (auto& v : in) v = dist(rng);
      EXPECT_EQ(RunCodec(c.kind, in), c.reference(in)) << "n=" << n << " spread=" << spread;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Filters, LegacyUnpredictorReference, ::testing::ValuesIn(kRefCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Offset chains of level 4000.
struct ChainCase {
  const char* name;
  int n;
  // Both lists need the same length. Lags must not exceed 32, the index where chain F starts, or
  // it would read before the array; 0 turns a pass off.
  std::vector<int> lag_a, lag_b;
};

// The thresholds differ by chain: 64 samples skip chain E's passes but not chain F's, which need
// more than 32. With 65 samples chain E's passes touch only index 64. Twenty samples are also too
// short for high-A, so the output equals the input.
const ChainCase kChainCases[] = {
    {"OnePair", 400, {5}, {9}},
    {"ThreePairs", 500, {1, 17, 31}, {30, 2, 8}},
    {"ZeroLagCopies", 300, {0, 4}, {6, 0}},
    {"ShortCopiesPasses", 64, {3}, {4}},
    {"JustAboveThreshold", 65, {1}, {1}},
    {"VeryShort", 20, {2}, {3}},
};

class LegacyOffsetChain : public ::testing::TestWithParam<ChainCase> {};

TEST_P(LegacyOffsetChain, MatchesReferenceFormulation) {
  const ChainCase& c = GetParam();
  std::mt19937 rng(99);
  std::uniform_int_distribution<std::int32_t> dist(-5000, 5000);
  Signal x(c.n);
  for (auto& v : x) v = dist(rng);
  // This is the index of the last pair, not the number of pairs: three pairs give 2.
  const int count = static_cast<int>(c.lag_a.size()) - 1;
  for (bool chain_f : {false, true}) {
    // A fresh copy for each chain, because the codec gets a writable pointer to it and the second
    // chain must start from the same input.
    Signal work = x, out(c.n, 0);
    if (chain_f)
      APE::RunOffsetChainF(work.data(), out.data(), c.n, c.lag_a.data(), c.lag_b.data(), count);
    else
      APE::RunOffsetChainE(work.data(), out.data(), c.n, c.lag_a.data(), c.lag_b.data(), count);
    const Signal expected = chain_f ? vxtest::RefChainF(x, c.lag_a, c.lag_b) : vxtest::RefChainE(x, c.lag_a, c.lag_b);
    EXPECT_EQ(out, expected) << (chain_f ? "chain F" : "chain E");
  }
}

INSTANTIATE_TEST_SUITE_P(Chains, LegacyOffsetChain, ::testing::ValuesIn(kChainCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The parameterized tests are registered under the Chains/ prefix, so this plain test forms a
// suite of its own despite the shared name.
TEST(LegacyOffsetChain, ZeroLagsLeaveOnlyHighA) {
  Signal x(200);
  // Gives a fixed sequence in -50..50 that visits all 101 values before it repeats, as 37 and 101
  // share no factor.
  for (int i = 0; i < 200; ++i) x[i] = (i * 37) % 101 - 50;
  const int zeros[] = {0, 0};
  Signal work = x, out(200);
  // Two pairs, so the last index is 1.
  APE::RunOffsetChainE(work.data(), out.data(), 200, zeros, zeros, 1);
  EXPECT_EQ(out, vxtest::RefHighA(x));
}

TEST(LegacyOffsetChain, ChainEHandPulse) {
  // An impulse of 8 at 64 with both lags 8: the lag-B pass puts -(8 >> 3) = -1 at 72, the
  // lag-A pass adds (8 >> 3) back there, so only high-A changes the signal.
  Signal x(80, 0);
  // The length of 80 matters. At index 80 the lag-B pass would leave -(-1 >> 3) = 1, and the lag-A
  // pass would add only 0 >> 3 = 0, so the signal would no longer cancel out.
  x[64] = 8;
  Signal work = x, out(80);
  const int lag_a[] = {8}, lag_b[] = {8};
  APE::RunOffsetChainE(work.data(), out.data(), 80, lag_a, lag_b, 0);
  EXPECT_EQ(out, vxtest::RefHighA(x));
}

struct SelectCase {
  int level, version;
  LegacyUnpredictorKind kind;
};

// The rows take both sides of the version limits: 3319 and 3320, 3599 and 3600 for level 3000,
// 3799 and 3800 for level 2000. Levels 4000 and 5000 expect kNone.
TEST(LegacyUnpredictorSelect, FollowsLevelAndVersion) {
  const SelectCase cases[] = {
      {1000, 3000, LegacyUnpredictorKind::kFastA},       {1000, 3319, LegacyUnpredictorKind::kFastA},
      {1000, 3320, LegacyUnpredictorKind::kFastB},       {1000, 3920, LegacyUnpredictorKind::kFastB},
      {2000, 3319, LegacyUnpredictorKind::kNormalA},     {2000, 3320, LegacyUnpredictorKind::kNormalB},
      {2000, 3799, LegacyUnpredictorKind::kNormalB},     {2000, 3800, LegacyUnpredictorKind::kNormalC},
      {3000, 3319, LegacyUnpredictorKind::kHighA},       {3000, 3320, LegacyUnpredictorKind::kHighB},
      {3000, 3599, LegacyUnpredictorKind::kHighB},       {3000, 3600, LegacyUnpredictorKind::kUnsupported},
      {3000, 3800, LegacyUnpredictorKind::kUnsupported}, {4000, 3000, LegacyUnpredictorKind::kNone},
      {5000, 3900, LegacyUnpredictorKind::kNone},
  };
  for (const auto& c : cases)
    EXPECT_EQ(APE::SelectLegacyUnpredictor(c.level, c.version), c.kind) << c.level << "/" << c.version;
}

}  // namespace
