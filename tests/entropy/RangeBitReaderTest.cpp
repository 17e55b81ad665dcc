#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>

#include "codec/CodecErrors.h"
#include "codec/RangeBitReader.h"
#include "tests/entropy/EntropyTestSupport.h"
#include "tests/entropy/RangeTestEncoder.h"
#include "tests/support/CodecError.h"

#if __has_include("tools/apeenc/RangeEncoder.h")
#include "tools/apeenc/RangeEncoder.h"
#define VODAZ_HAVE_FIXTURE_ENCODER 1
#endif

namespace {

using APE::BitReaderState;
using APE::CodecException;
using APE::CRangeBitReader;
using vxtest::Bytes;
using vxtest::CFakeIO;
using vxtest::EncoderState;
using vxtest::RangeTestEncoder;

// A reader over bytes, set up and positioned at the start.
struct ReaderOver {
  ReaderOver(Bytes bytes, std::int64_t version) : io(std::move(bytes)) {
    EXPECT_EQ(reader.SetUp(&io, version), 0);
    EXPECT_EQ(reader.FillAndReset(0, 0), 0);
  }
  CFakeIO io;
  CRangeBitReader reader;
};

TEST(RangeTables, MatchTheirDefinition) {
  const auto c3990 = vxtest::Cumulative3990();
  const auto c3900 = vxtest::Cumulative3900();
  for (int i = 0; i < 65; ++i) {
    EXPECT_EQ(APE::range_coding::kCumulative3990[i], c3990[i]) << i;
    EXPECT_EQ(APE::range_coding::kCumulative3900[i], c3900[i]) << i;
  }
  EXPECT_EQ(APE::range_coding::kBoundary[0], 0u);
  for (int k = 1; k <= 27; ++k) EXPECT_EQ(APE::range_coding::kBoundary[k], std::uint64_t{1} << (k + 4)) << k;
}

// The multiply-shift that stands for the pivot division, for every divisor it takes, at the
// dividends where a quotient changes (each side of the multiples of d, the largest multiple
// below 2^32), the ends of the range, and random ones.
TEST(RangeSmallDivision, EqualsTheDivisionForEveryDivisor) {
  std::mt19937 rng(16);
  for (std::uint32_t d = 1; d <= APE::range_coding::kMaxSmallDivisor; ++d) {
    const std::uint64_t m = APE::range_coding::SmallDivisorMultiplier(d);
    ASSERT_EQ(m, APE::range_coding::SmallDivisorMultiplier(d)) << d;  // kept once computed
    const std::uint32_t top = 0xFFFFFFFFu / d * d;
    const std::uint32_t random = static_cast<std::uint32_t>(rng());
    const std::uint32_t near = random / d * d;
    for (const std::uint32_t n : {0u, 1u, d - 1, d, d + 1, 2 * d - 1, 2 * d, top - 1, top, 0xFFFFFFFFu, 0x80000000u,
                                  0x7FFFFFFFu, near - 1, near, random}) {
      ASSERT_EQ(APE::range_coding::DivideBySmall(n, m), n / d) << n << " / " << d;
    }
  }
}

TEST(RangeSignMapping, OddPositiveEvenNegative) {
  struct Case {
    std::uint32_t value;
    std::int32_t residual;
  } cases[] = {{0, 0}, {1, 1}, {2, -1}, {3, 2}, {4, -2}, {0xFFFFFFFEu, -0x7FFFFFFF}, {0xFFFFFFFFu, INT32_MIN}};
  for (const Case& c : cases) EXPECT_EQ(APE::range_coding::ToSigned(c.value), c.residual) << c.value;
}

TEST(RangeAdaptation, MovesKOneStepWithinTheTable) {
  struct Case {
    std::uint32_t k, k_sum, value;
    std::uint32_t want_k, want_sum;
  } cases[] = {
      // k-sum + (v + 1) / 2 - ((k-sum + 16) >> 5)
      {10, 16384, 0, 9, 15872},                         // drops below B[10] = 16384
      {10, 16384, 1024, 10, 16384},                     // 16384 + 512 - 512
      {10, 16384, 33792, 11, 32768},                    // reaches B[11] = 32768
      {0, 0, 0, 0, 0},                                  // k never goes below 0: B[0] = 0, unsigned compare
      {1, 40, 0, 1, 39},                                // 39 lies in [B[1], B[2]) = [32, 64)
      {1, 20, 0, 0, 19},                                // 19 < B[1] = 32
      {27, 0xF0000000u, 64, 27, 0xE8800020u},           // no B[28]: k stays 27
      {26, 0x7FFFFFF0u, 0x08000100u, 27, 0x80000070u},  // reaches B[27] = 2^31
      {27, 0xFFFFFFF0u, 64, 26, 16},                    // k-sum wraps at 32 bits
      {10, 16384, 0xFFFFFFFFu, 9, 15872},               // (v + 1) / 2 wraps to 0 in 32 bits
  };
  for (const Case& c : cases) {
    BitReaderState s{c.k, c.k_sum};
    APE::range_coding::Adapt(s, c.value);
    EXPECT_EQ(s.k_sum, c.want_sum) << c.k << " " << c.k_sum << " " << c.value;
    EXPECT_EQ(s.k, c.want_k) << c.k << " " << c.k_sum << " " << c.value;
  }
}

// Traced by hand from the decoding rules: an all-zero stream decodes zeros (symbol 0, base 0),
// and the state decays towards smaller k.
TEST(RangeDecoding, AllZeroStreamByHand) {
  for (std::int64_t version : {3900, 3990}) {
    ReaderOver r(Bytes(64, 0), version);
    r.reader.StartRangeDecoding();
    EXPECT_EQ(r.reader.bit_index(), 16u);
    BitReaderState s;
    EXPECT_EQ(r.reader.DecodeValueRange(s), 0);
    EXPECT_EQ(s.k, 9u);
    EXPECT_EQ(s.k_sum, 15872u);
    EXPECT_EQ(r.reader.bit_index(), 40u) << version;  // three bytes to normalise from 128
    EXPECT_EQ(r.reader.DecodeValueRange(s), 0);
    EXPECT_EQ(s.k, 9u);
    EXPECT_EQ(s.k_sum, 15376u);
  }
  // 3990: after the symbol the range is 19578 * 32768 and the base divides it by 512.
  ReaderOver r(Bytes(64, 0), 3990);
  r.reader.StartRangeDecoding();
  BitReaderState s;
  r.reader.DecodeValueRange(s);
  EXPECT_EQ(r.reader.range(), 19578u * 32768u / 512u);
  EXPECT_EQ(r.reader.low(), 0u);
}

// All ones, traced by hand. 3990: the lookup is 65535, the escape symbol; both overflow halves
// are 0xFFFF and the base is 511, so the value is 0xFFFFFFFF * 512 + 511 = 0xFFFFFFFF.
// 3900 to 3989: escape with a width of 31 from five bits; from 3910 it is read as 16 + 15 bits
// (0x7FFFFFFF), before 3910 in one step, where the range cannot hold 31 bits.
TEST(RangeDecoding, AllOnesStreamByHand) {
  {
    ReaderOver r(Bytes(64, 0xFF), 3990);
    r.reader.StartRangeDecoding();
    BitReaderState s;
    EXPECT_EQ(r.reader.DecodeValueRange(s), INT32_MIN);
    EXPECT_EQ(s.k_sum, 15872u);
    EXPECT_EQ(s.k, 9u);
    EXPECT_EQ(r.reader.low(), 4194303u);
    EXPECT_EQ(r.reader.range(), 4194304u);
  }
  {
    ReaderOver r(Bytes(64, 0xFF), 3910);
    r.reader.StartRangeDecoding();
    BitReaderState s;
    EXPECT_EQ(r.reader.DecodeValueRange(s), 0x40000000);
    EXPECT_EQ(s.k_sum, 16384u + 0x40000000u - 512u);
    EXPECT_EQ(s.k, 11u);
    EXPECT_EQ(r.reader.low(), 2047u);
    EXPECT_EQ(r.reader.range(), 2048u);
  }
  {
    ReaderOver r(Bytes(64, 0xFF), 3909);
    r.reader.StartRangeDecoding();
    BitReaderState s;
    EXPECT_EQ(vxtest::CodeOf([&] { r.reader.DecodeValueRange(s); }), APE::kErrorDecode);
  }
}

// Start reads two bytes; finish shifts the range up (128 -> 2^31 is three bytes) and, up to
// version 3950, steps back two bytes.
TEST(RangeDecoding, FinishStepsBackOnlyUpTo3950) {
  struct Case {
    std::int64_t version;
    std::uint32_t index_after_finish;
  } cases[] = {{3900, 8 + 16 + 24 - 16}, {3950, 8 + 16 + 24 - 16}, {3951, 8 + 16 + 24}, {3990, 8 + 16 + 24}};
  for (const Case& c : cases) {
    ReaderOver r(Bytes(64, 0x5A), c.version);
    r.reader.ReadRawBits(5);
    r.reader.StartRangeDecoding();  // aligns to bit 8 first
    EXPECT_EQ(r.reader.bit_index(), 24u);
    r.reader.FinishRangeDecoding();
    EXPECT_EQ(r.reader.bit_index(), c.index_after_finish) << c.version;
  }
}

struct RoundTripCase {
  const char* name;
  std::int64_t version;
  std::uint32_t max_value;  // values drawn below this (and some at it)
  bool with_extremes;       // include values that force the escape and the wide paths
};

class RangeRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Values coded by the independent encoder decode back, with the same state after each.
TEST_P(RangeRoundTrip, DecodesWhatWasEncoded) {
  const RoundTripCase& c = GetParam();
  std::mt19937 rng(static_cast<unsigned>(c.version) * 7 + c.max_value);
  std::vector<std::int32_t> residuals;
  for (int i = 0; i < 20000; ++i) {
    // Runs of quiet and loud values so k and k-sum travel up and down.
    const std::uint32_t scale = ((i / 500) % 4 == 3) ? c.max_value : (c.max_value >> ((i / 500) % 4 * 6));
    std::uint32_t v = scale == 0 ? 0 : rng() % (scale + 1);
    if (c.with_extremes && i % 97 == 0) v = c.max_value;
    std::int32_t residual = (v & 1) ? static_cast<std::int32_t>((v >> 1) + 1) : -static_cast<std::int32_t>(v >> 1);
    residuals.push_back(residual);
  }
  RangeTestEncoder enc;
  enc.Start();
  std::vector<EncoderState> states;
  EncoderState es;
  for (std::int32_t r : residuals) {
    if (c.version >= 3990) {
      enc.EncodeValue3990(es, vxtest::ToUnsigned(r));
    } else {
      enc.EncodeValue3900(es, vxtest::ToUnsigned(r), c.version >= 3910);
    }
    states.push_back(es);
  }
  enc.Finish();
  Bytes stream = {0xDE, 0xAD, 0xBE, 0xEF};  // a raw word in front
  const Bytes coded = enc.StreamBytes();
  stream.insert(stream.end(), coded.begin(), coded.end());

  CFakeIO io(stream);
  io.max_read = 1000;  // short reads on every refill
  CRangeBitReader reader;
  ASSERT_EQ(reader.SetUp(&io, c.version), 0);
  ASSERT_EQ(reader.FillAndReset(0, 0), 0);
  EXPECT_EQ(reader.ReadRawBits(32), 0xEFBEADDEu);
  reader.StartRangeDecoding();
  BitReaderState s;
  for (std::size_t i = 0; i < residuals.size(); ++i) {
    ASSERT_EQ(reader.DecodeValueRange(s), residuals[i]) << "value " << i;
    ASSERT_EQ(s.k, states[i].k) << i;
    ASSERT_EQ(s.k_sum, states[i].k_sum) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Generations, RangeRoundTrip,
    ::testing::Values(RoundTripCase{"v3990_16bit", 3990, 70000, false},
                      RoundTripCase{"v3990_wide", 3990, 0x7FFFFFFF, true},  // pivots of 2^16 and more
                      RoundTripCase{"v3990_full", 3990, 0xFFFFFFFE, true},  // escapes with 32-bit overflow
                      RoundTripCase{"v3999", 3999, 1u << 24, true},
                      RoundTripCase{"v3989", 3989, 1u << 26, true},  // widths above 16, split
                      RoundTripCase{"v3950", 3950, 1u << 20, true}, RoundTripCase{"v3910", 3910, 1u << 30, true},
                      RoundTripCase{"v3900_narrow", 3900, 60000, false},
                      RoundTripCase{"v3909", 3909, 1u << 20, true}),  // one-step widths up to 21
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

#ifdef VODAZ_HAVE_FIXTURE_ENCODER
// The fixture encoder is a second, separately written encoder of the 3990 coding.
TEST(RangeDecoding, DecodesTheFixtureEncodersResiduals) {
  std::mt19937 rng(5);
  std::vector<std::int32_t> residuals;
  for (int i = 0; i < 30000; ++i) {
    const int band = (i / 1000) % 5;
    const std::int32_t limit = band == 4 ? 0x7FFFFFFF : (1 << (4 * band + 4));
    residuals.push_back(static_cast<std::int32_t>(static_cast<std::int64_t>(rng() % (2u * limit + 1)) - limit));
  }
  std::vector<std::uint8_t> bytes;
  vxfix::RangeEncoder coder(bytes);
  vxfix::ResidualCoderState state;
  coder.Start();
  for (std::int32_t r : residuals) vxfix::EncodeResidual(coder, state, r);
  coder.Finish();
  bytes.insert(bytes.end(), 16, 0);

  ReaderOver r(RangeTestEncoder::ToStreamOrder(bytes), 3990);
  r.reader.StartRangeDecoding();
  BitReaderState s;
  for (std::size_t i = 0; i < residuals.size(); ++i) ASSERT_EQ(r.reader.DecodeValueRange(s), residuals[i]) << i;
}

// Frames one after another, each a raw check word and its range-coded values: finishing a
// frame (3990) leaves the reader exactly at the next frame's raw word, wherever it starts.
TEST(RangeDecoding, FinishLeavesTheReaderAtTheNextFrame) {
  std::vector<std::uint8_t> coded;  // in coding order
  vxfix::RangeEncoder coder(coded);
  std::vector<std::vector<std::int32_t>> frames;
  for (int f = 0; f < 12; ++f) {
    const std::uint32_t check = 0x01020304u * static_cast<std::uint32_t>(f + 1);
    for (int b = 3; b >= 0; --b) coded.push_back(static_cast<std::uint8_t>(check >> (8 * b)));
    std::vector<std::int32_t> values;
    for (int i = 0; i < 50 + 37 * f; ++i) values.push_back((i * 7919 + f) % 4001 - 2000);
    vxfix::ResidualCoderState state;
    coder.Start();
    for (std::int32_t v : values) vxfix::EncodeResidual(coder, state, v);
    coder.Finish();
    frames.push_back(values);
  }
  coded.insert(coded.end(), 8, 0);
  CFakeIO io(RangeTestEncoder::ToStreamOrder(coded));
  io.max_read = 300;
  CRangeBitReader reader;
  ASSERT_EQ(reader.CBitStreamReader::SetUp(&io, 256, 3990), 0);  // small: frames cross refills
  ASSERT_EQ(reader.FillAndReset(0, 0), 0);
  for (std::size_t f = 0; f < frames.size(); ++f) {
    ASSERT_EQ(reader.ReadRawBits(32), 0x01020304u * static_cast<std::uint32_t>(f + 1)) << "frame " << f;
    reader.StartRangeDecoding();
    BitReaderState s;
    for (std::size_t i = 0; i < frames[f].size(); ++i)
      ASSERT_EQ(reader.DecodeValueRange(s), frames[f][i]) << f << " " << i;
    reader.FinishRangeDecoding();
  }
}
#endif

// A stream that ends raises kErrorDecode on the value that needs the missing bytes, and again
// on every later call; nothing is read beyond the data.
TEST(RangeDecoding, RunningOutOfDataRaisesDeterministically) {
  RangeTestEncoder enc;
  enc.Start();
  EncoderState es;
  for (int i = 0; i < 2000; ++i) enc.EncodeValue3990(es, static_cast<std::uint32_t>(i * 7919 % 5000));
  enc.Finish(0);
  Bytes bytes = enc.StreamBytes();
  bytes.resize(bytes.size() / 2);
  const std::int64_t half = static_cast<std::int64_t>(bytes.size());
  bytes.insert(bytes.end(), 4096, 0x77);  // beyond the data end: must never be read

  CFakeIO io(bytes);
  CRangeBitReader reader;
  ASSERT_EQ(reader.SetUp(&io, 3990), 0);
  reader.SetDataEnd(half);
  ASSERT_EQ(reader.FillAndReset(0, 0), 0);
  reader.StartRangeDecoding();
  BitReaderState s;
  int decoded = 0;
  int code = 0;
  try {
    for (; decoded < 2000; ++decoded) reader.DecodeValueRange(s);
  } catch (const CodecException& e) {
    code = e.code();
  }
  EXPECT_EQ(code, APE::kErrorDecode);
  EXPECT_GT(decoded, 100);
  EXPECT_LT(decoded, 2000);
  EXPECT_LE(reader.valid_bytes(), static_cast<std::uint32_t>(half));
  for (int again = 0; again < 3; ++again) {
    EXPECT_EQ(vxtest::CodeOf([&] { reader.DecodeValueRange(s); }), APE::kErrorDecode);
  }
}

// Random bytes for every generation: decoding may raise the codec's exception, nothing else,
// and never reads outside the buffer (the sanitizer build checks the latter).
TEST(RangeDecoding, GarbageOnlyRaisesCodecErrors) {
  std::mt19937 rng(11);
  std::map<int, int> seen;
  for (std::int64_t version : {3900, 3909, 3910, 3950, 3951, 3989, 3990, 3999}) {
    for (int trial = 0; trial < 40; ++trial) {
      Bytes bytes(3000 + rng() % 3000);
      for (auto& b : bytes) b = static_cast<std::uint8_t>(rng() >> (trial % 3 == 0 ? 29 : 24));
      ReaderOver r(bytes, version);
      BitReaderState s;
      if (trial % 5 == 0) s = BitReaderState{27, 0xF0000000u};
      const int code = vxtest::CodeOf([&] {
        for (int frame = 0; frame < 4; ++frame) {
          r.reader.ReadRawBits(32);
          r.reader.StartRangeDecoding();
          for (int i = 0; i < 5000; ++i) {
            r.reader.DecodeValueRange(s);
            ASSERT_LE(s.k, APE::range_coding::kMaxK);
          }
          r.reader.FinishRangeDecoding();
        }
      });
      EXPECT_TRUE(code == 0 || code == APE::kErrorDecode || code == APE::kErrorInvalidInput) << code;
      ++seen[code];
    }
  }
  // Garbage soon meets an impossible frequency lookup (invalid input) or the end of the data.
  EXPECT_GT(seen[APE::kErrorInvalidInput], 0);
  EXPECT_GT(seen[APE::kErrorDecode], 0);
}

// k is kept within the boundary table even when the coded values keep k-sum at its top.
TEST(RangeDecoding, KStaysWithinTheTableForHugeValues) {
  RangeTestEncoder enc;
  enc.Start();
  EncoderState es;
  for (int i = 0; i < 3000; ++i) enc.EncodeValue3990(es, 0xFFFFFFF0u - static_cast<std::uint32_t>(i));
  enc.Finish();
  ReaderOver r(enc.StreamBytes(), 3990);
  r.reader.StartRangeDecoding();
  BitReaderState s;
  std::uint32_t max_k = 0;
  for (int i = 0; i < 3000; ++i) {
    r.reader.DecodeValueRange(s);
    max_k = std::max(max_k, s.k);
  }
  EXPECT_EQ(max_k, 27u);
  EXPECT_EQ(es.k, s.k);
}

// The legacy decompressor's array form: a fresh state per array, range coding started and
// finished around it.
TEST(RangeDecoding, GenerateArrayDecodesOneChannel) {
  std::vector<std::int32_t> residuals;
  for (int i = 0; i < 3000; ++i) residuals.push_back((i % 2 ? 1 : -1) * (i * 37 % 3000));
  RangeTestEncoder enc;
  enc.Start();
  EncoderState es;
  for (std::int32_t r : residuals) enc.EncodeValue3900(es, vxtest::ToUnsigned(r), true);
  enc.Finish();
  ReaderOver r(enc.StreamBytes(), 3920);
  std::vector<std::int32_t> out(residuals.size());
  r.reader.GenerateArray(out.data(), static_cast<std::int32_t>(out.size()), 0);
  EXPECT_EQ(out, residuals);
}

TEST(RangeDecoding, SetUpNeedsASource) {
  CRangeBitReader reader;
  EXPECT_EQ(reader.SetUp(nullptr, 3990), APE::kErrorBadParameter);
  CFakeIO io(Bytes(16, 0));
  EXPECT_EQ(reader.SetUp(&io, 3990), 0);
  EXPECT_EQ(reader.buffer_words(), 4096u);
}

}  // namespace
