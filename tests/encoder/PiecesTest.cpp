// The encoder's stages against the decoder's own classes: every residual the range encoder
// codes comes back from CRangeBitReader, and the encoder-side NN filter and predictor produce
// residuals from which CAdaptiveNNFilter and CPredictorV3950 rebuild the values exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "codec/AdaptiveNNFilter.h"
#include "codec/MemoryIO.h"
#include "codec/PredictorV3950.h"
#include "codec/RangeBitReader.h"
#include "tools/apeenc/NNFilterEncoder.h"
#include "tools/apeenc/PredictorEncoder.h"
#include "tools/apeenc/RangeEncoder.h"

namespace {

using Residuals = std::vector<std::int32_t>;
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// Two coded segments, each preceded by a raw marker word as a frame's check word precedes its
// range coding. Returns the file bytes (words stored little-endian, read from the top byte).
std::vector<std::uint8_t> CodeSegments(const Residuals& residuals, std::size_t* segment_two_at) {
  std::vector<std::uint8_t> stream;
  vxfix::RangeEncoder coder(stream);
  for (int segment = 0; segment < 2; ++segment) {
    // The offset is taken before the marker is pushed, so it counts whole bytes from the stream's
    // start. The padding and word reversal below leave it usable as a bit position once multiplied
    // by 8.
    if (segment == 1) *segment_two_at = stream.size();
    // Bytes go in most significant first: A5 5A C3 3C reads back as 0xA55AC33C, and the second
    // segment's last byte of 3D gives 0xA55AC33D, so the two markers can be told apart.
    for (int b : {0xA5, 0x5A, 0xC3, 0x3C + segment}) stream.push_back(std::uint8_t(b));
    // A fresh state for each segment matches the fresh BitReaderState the test makes; carrying
    // adaptation over would put the two sides out of step.
    vxfix::ResidualCoderState state;
    coder.Start();
    for (std::int32_t r : residuals) vxfix::EncodeResidual(coder, state, r);
    coder.Finish();
  }
  // The padding is one to four zero bytes and never none: 10 bytes become 12, and 12 become 16.
  // Whole words are needed by the reversal below, and the reader refuses a read that would reach
  // the last bit of its data.
  stream.resize(stream.size() + 4 - stream.size() % 4, 0);
  // The coder emits bytes in reading order while the reader loads little-endian words, so A5 5A C3
  // 3C must be stored as 3C C3 5A A5.
  for (std::size_t i = 0; i < stream.size(); i += 4)
    std::reverse(stream.begin() + std::ptrdiff_t(i), stream.begin() + std::ptrdiff_t(i + 4));
  return stream;
}

struct ResidualCase {
  // This becomes the suffix of the generated test name, so it must be unique within the suite and
  // hold only letters, digits and underscores.
  const char* name;
  Residuals values;
};

// Draws from -spread to spread inclusive. With kMax as the spread the negation cannot overflow,
// but kMin is never drawn, which is why other cases list it explicitly. The fixed seed makes a run
// repeatable.
Residuals Random(std::size_t n, std::int32_t spread, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<std::int32_t> dist(-spread, spread);
  Residuals out(n);
  for (auto& v : out) v = dist(gen);
  return out;
}

// Large values first drive the k-sum above 2^21 (pivot of 65,536 and more), then small ones
// bring it back down.
Residuals LargeThenSmall() {
  Residuals out(3000, 50000000);
  // Even entries turn negative, so the signs alternate while the magnitude stays at 50,000,000.
  for (std::size_t i = 0; i < out.size(); i += 2) out[i] = -out[i];
  const Residuals small = Random(3000, 3, 5);
  out.insert(out.end(), small.begin(), small.end());
  return out;
}

class RangeCoding : public ::testing::TestWithParam<ResidualCase> {};

TEST_P(RangeCoding, DecoderReadsBackEveryResidualAndEndsAtTheNextSegment) {
  const Residuals& values = GetParam().values;
  std::size_t segment_two_at = 0;
  APE::CMemoryIO io(CodeSegments(values, &segment_two_at));
  APE::CRangeBitReader reader;
  ASSERT_EQ(reader.SetUp(&io, 3990), 0);
  ASSERT_EQ(reader.FillAndReset(0, 0), 0);
  // Both segments carry the same residuals, so the second pass shows that the reader can resume
  // raw reads and restart range decoding after a finish.
  for (int segment = 0; segment < 2; ++segment) {
    SCOPED_TRACE(segment);
    // bit_index counts from the start of the reader's current buffer, so this comparison with a
    // stream offset relies on the first segment being read without a refill.
    if (segment == 1) {
      EXPECT_EQ(reader.bit_index(), segment_two_at * 8) << "finish did not stop at the next segment";
    }
    EXPECT_EQ(reader.ReadRawBits(32), 0xA55AC33Cu + std::uint32_t(segment));
    APE::BitReaderState state;
    vxfix::ResidualCoderState mirror;
    reader.StartRangeDecoding();
    std::vector<std::uint8_t> scratch;
    // This encoder exists only to advance the mirror state; its output in scratch is never looked
    // at.
    vxfix::RangeEncoder unused(scratch);
    for (std::size_t i = 0; i < values.size(); ++i) {
      ASSERT_EQ(reader.DecodeValueRange(state), values[i]) << "value " << i;
      vxfix::EncodeResidual(unused, mirror, values[i]);
      // Comparing the adaptation sums after each value pins a divergence to the value that caused
      // it, rather than to a later residual that decodes wrongly.
      ASSERT_EQ(state.k_sum, mirror.k_sum) << "value " << i;
    }
    reader.FinishRangeDecoding();
  }
}

INSTANTIATE_TEST_SUITE_P(Encoder, RangeCoding,
                         ::testing::Values(ResidualCase{"empty", {}}, ResidualCase{"zeros", Residuals(100, 0)},
                                           ResidualCase{"small", {0, 1, -1, 2, -2, 3, -3, 100, -100}},
                                           ResidualCase{"extremes", {kMax, kMin, -kMax, kMax, 65535, -65536, kMin, 0}},
                                           ResidualCase{"escapes", Residuals(50, kMin)},
                                           ResidualCase{"random_16bit", Random(5000, 32768, 1)},
                                           ResidualCase{"random_32bit", Random(2000, kMax, 2)},
                                           ResidualCase{"large_then_small", LargeThenSmall()}),
                         [](const ::testing::TestParamInfo<ResidualCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- NN filter ----

struct FilterCase {
  std::uint32_t order;
  std::uint32_t shift;
  // Passed to both filters; it also adds inputs from the whole 32-bit range to the signal.
  bool wide;
};

class NNFilterInverse : public ::testing::TestWithParam<FilterCase> {};

TEST_P(NNFilterInverse, DecoderStageRebuildsEveryOutput) {
  const FilterCase c = GetParam();
  vxfix::NNFilterEncoder encoder(int(c.order), int(c.shift), c.wide);
  APE::CAdaptiveNNFilter decoder(c.order, c.shift, 3990, c.wide);
  // The narrow and wide cases of one order and shift share a seed, but the wide case takes an
  // extra draw at sample 0, so their noise differs from then on.
  std::mt19937 gen(c.order + c.shift);
  // A tone with noise, with bursts beyond the 16-bit range (saturated in the window) and
  // runs of zeros; long enough to roll the windows several times. Reset mid-way, as at a frame.
  for (int i = 0; i < 2000; ++i) {
    // Both sides must reset before the same sample, because each carries state from one sample to
    // the next.
    if (i == 1300) {
      encoder.Reset();
      decoder.Reset();
    }
    std::int64_t y = std::int64_t(12000 * std::sin(i * 0.05)) + std::int64_t(gen() % 200) - 100;
    // Samples 281 to 299 of each 300 are scaled, giving magnitudes up to 48,400 against a 16-bit
    // limit of 32,767.
    if (i % 300 > 280) y *= 4;
    // This follows the scaling so that zero wins where the two overlap, as at samples 1491 to
    // 1499.
    if (i % 500 > 490) y = 0;
    // A draw of 0 to 2^32 - 1 less 2^31 covers exactly the signed 32-bit range; the 64-bit casts
    // keep the subtraction from wrapping.
    if (c.wide && i % 97 == 0) y = std::int64_t(gen()) - (std::int64_t(1) << 31);
    const std::int64_t x = encoder.Compress(y);
    ASSERT_EQ(decoder.Apply(x), y) << "sample " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Encoder, NNFilterInverse,
                         ::testing::Values(FilterCase{16, 11, false}, FilterCase{32, 10, false},
                                           FilterCase{64, 11, false}, FilterCase{256, 13, false},
                                           FilterCase{1280, 15, false}, FilterCase{16, 11, true},
                                           FilterCase{256, 13, true}, FilterCase{1280, 15, true}),
                         [](const ::testing::TestParamInfo<FilterCase>& info) {
                           // The width suffix is needed for unique names: order 16 with shift 11
                           // appears both narrow and wide.
                           return std::to_string(info.param.order) + "_" + std::to_string(info.param.shift) +
                                  (info.param.wide ? "_32bit" : "_16bit");
                         });

// ---- predictor ----

struct PredictorCase {
  int level;
  int bits;
};

class PredictorInverse : public ::testing::TestWithParam<PredictorCase> {};

TEST_P(PredictorInverse, DecoderPredictorRebuildsEveryValue) {
  const PredictorCase c = GetParam();
  vxfix::PredictorEncoder encoder(c.level, c.bits);
  APE::CPredictorV3950 decoder(c.level, 3990, c.bits);
  std::mt19937 gen(std::uint32_t(c.level + c.bits));
  // The 24-bit case uses the 16-bit amplitude too. At most 30,000 + 63 is reached by the tone,
  // which leaves full scale to the jumps below.
  const std::int64_t scale = c.bits == 32 ? (std::int64_t(1) << 30) : 30000;
  int moved = 0;
  for (int i = 0; i < 1600; ++i) {
    if (i == 1100) {
      encoder.Reset();
      decoder.ResetState();
    }
    std::int64_t value = std::int64_t(double(scale) * std::sin(i * 0.03)) + std::int64_t(gen() % 64);
    // Full-scale jumps; at 32 bits their residuals only fit after a move by 2^32.
    if (i % 200 == 100) value = c.bits == 32 ? std::numeric_limits<std::int32_t>::min() : -32768;
    // Following the minimum directly, this makes a step of 65,535, or of 4,294,967,295 at 32 bits,
    // which no signed 32-bit difference can hold.
    if (i % 200 == 101) value = c.bits == 32 ? std::numeric_limits<std::int32_t>::max() : 32767;
    const std::int64_t partner = std::int64_t(gen() % 2000) - 1000;
    // Compress may change this argument, so it works on a copy and the original value stays
    // available for the checks.
    std::int64_t coded = value;
    const std::int64_t residual = encoder.Compress(coded, partner);
    ASSERT_EQ(residual, std::int64_t(std::int32_t(residual))) << "sample " << i;
    // Only the low 32 bits have to agree: 2147483647 moved down by 2^32 is -2147483649, and both
    // end in 0x7FFFFFFF.
    EXPECT_EQ(std::uint32_t(coded), std::uint32_t(value)) << "moved by a multiple of 2^32 only";
    moved += coded != value;
    // The decoder has to return the moved value, not the original one, since its later predictions
    // must follow the same history as the encoder's.
    ASSERT_EQ(decoder.Reconstruct(residual, partner), coded) << "sample " << i;
  }
  // Without this check the 32-bit cases could pass without ever exercising a move; at lower depths
  // any move at all is a failure.
  if (c.bits == 32) {
    EXPECT_GT(moved, 0) << "the full-scale jumps should need a move";
  } else {
    EXPECT_EQ(moved, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Encoder, PredictorInverse,
                         ::testing::Values(PredictorCase{1000, 16}, PredictorCase{2000, 16}, PredictorCase{3000, 24},
                                           PredictorCase{4000, 16}, PredictorCase{5000, 16}, PredictorCase{1000, 32},
                                           PredictorCase{3000, 32}, PredictorCase{5000, 32}),
                         [](const ::testing::TestParamInfo<PredictorCase>& info) {
                           // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on
                           // a literal + std::string temporary.
                           std::string name = "L";
                           name += std::to_string(info.param.level);
                           name += "_";
                           name += std::to_string(info.param.bits);
                           name += "bit";
                           return name;
                         });

}  // namespace
