#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "codec/BlockLoop.h"
#include "codec/ChannelCoupling.h"
#include "codec/PredictorV3950.h"
#include "tests/entropy/EntropyTestSupport.h"
#include "tests/entropy/RangeTestEncoder.h"

namespace {

using APE::CBlockLoop;
using APE::ChannelLayout;

TEST(ChannelCoupling, UncoupleStereo) {
  struct Case {
    std::int64_t x, y;
    std::int32_t left, right;
  } cases[] = {
      {10, 3, 9, 12},   // L = X - trunc(Y / 2), R = L + Y
      {10, -3, 11, 8},  // truncation towards zero: -3 / 2 = -1
      {0, -1, 0, -1},
      {-32768, 0, -32768, -32768},
      {0, INT32_MIN, 0x40000000, -0x40000000},
      {std::int64_t{1} << 31, 0, INT32_MIN, INT32_MIN},  // only the low 32 bits count
      {INT32_MAX, 2, INT32_MAX - 1, INT32_MIN},          // wraps at 32 bits
      {(std::int64_t{5} << 32) + 7, (std::int64_t{3} << 32) + 4, 5, 9},
  };
  for (const Case& c : cases) {
    const APE::StereoPair p = APE::UncoupleStereo(c.x, c.y);
    EXPECT_EQ(p.left, c.left) << c.x << " " << c.y;
    EXPECT_EQ(p.right, c.right) << c.x << " " << c.y;
  }
}

TEST(ChannelCoupling, LayoutFromSpecialCodes) {
  struct Case {
    std::uint32_t channels, codes;
    ChannelLayout layout;
  } cases[] = {
      {1, 0, ChannelLayout::kMono},   {1, 1, ChannelLayout::kSilent},       {1, 2, ChannelLayout::kMono},
      {2, 0, ChannelLayout::kStereo}, {2, 1, ChannelLayout::kStereo},       {2, 2, ChannelLayout::kStereo},
      {2, 3, ChannelLayout::kSilent}, {2, 7, ChannelLayout::kSilent},       {2, 4, ChannelLayout::kMono},
      {2, 5, ChannelLayout::kMono},   {6, 3, ChannelLayout::kMultichannel}, {8, 0, ChannelLayout::kMultichannel}};
  for (const Case& c : cases)
    EXPECT_EQ(APE::LayoutForFrame(c.channels, c.codes), c.layout) << c.channels << " " << c.codes;
}

// Records what the coupling hands it and answers with a value that shows the call order.
struct RecordingPredictor : APE::CPredictorBase {
  struct Call {
    std::int64_t residual, partner;
  };
  explicit RecordingPredictor(std::int64_t b = 0) : base(b) {}
  std::int64_t Reconstruct(std::int64_t residual, std::int64_t partner) override {
    calls.push_back({residual, partner});
    return base + static_cast<std::int64_t>(calls.size());
  }
  template <class Tier>
  std::int64_t Step(std::int64_t residual, std::int64_t partner) {
    return Reconstruct(residual, partner);
  }
  void ResetState() override {}
  void SetInterimMode(bool) override {}
  std::int64_t base = 0;
  std::vector<Call> calls;
};

// A stream of residuals coded per channel state, in the order the coupling must read them.
struct CodedBlocks {
  // order: for each read, the state index used and the residual.
  explicit CodedBlocks(const std::vector<std::pair<int, std::int32_t>>& order) {
    vxtest::RangeTestEncoder enc;
    enc.Start();
    vxtest::EncoderState states[8];
    for (const auto& [state, residual] : order) enc.EncodeValue3990(states[state], vxtest::ToUnsigned(residual));
    enc.Finish();
    io = std::make_unique<vxtest::CFakeIO>(enc.StreamBytes());
    EXPECT_EQ(reader.SetUp(io.get(), 3990), 0);
    EXPECT_EQ(reader.FillAndReset(0, 0), 0);
    reader.StartRangeDecoding();
  }
  std::unique_ptr<vxtest::CFakeIO> io;
  APE::CRangeBitReader reader;
  APE::BitReaderState states[8];
};

// 3950 and later: Y's residual first, then X's; Y gets last X as partner, X gets Y; last X
// starts at 0 in every frame.
TEST(ChannelCoupling, StereoFrom3950DecodesYFirst) {
  CodedBlocks coded({{1, 11}, {0, 21}, {1, 12}, {0, 22}, {1, 13}, {0, 23}});
  RecordingPredictor x{1000}, y{2000};
  APE::CPredictorBase* predictors[2] = {&x, &y};
  CBlockLoop coupling(coded.reader, coded.states, predictors, 2, 2, 3950);
  coupling.StartFrame(0);
  EXPECT_EQ(coupling.layout(), ChannelLayout::kStereo);
  std::int64_t values[8] = {};
  coupling.DecodeBlock<RecordingPredictor>(values);
  EXPECT_EQ(values[0], 1001);
  EXPECT_EQ(values[1], 2001);
  coupling.DecodeBlock<RecordingPredictor>(values);
  coupling.StartFrame(0);  // a new frame: last X back to 0
  coupling.DecodeBlock<RecordingPredictor>(values);
  ASSERT_EQ(y.calls.size(), 3u);
  EXPECT_EQ(y.calls[0].residual, 11);
  EXPECT_EQ(y.calls[0].partner, 0);
  EXPECT_EQ(y.calls[1].residual, 12);
  EXPECT_EQ(y.calls[1].partner, 1001);  // last X
  EXPECT_EQ(y.calls[2].partner, 0);
  EXPECT_EQ(x.calls[0].residual, 21);
  EXPECT_EQ(x.calls[0].partner, 2001);  // this block's Y
  EXPECT_EQ(x.calls[1].partner, 2002);
  EXPECT_EQ(x.calls[2].residual, 23);
  EXPECT_EQ(coupling.last_x(), 1003);
}

// 3930 to 3949: X first, then Y, no partners.
TEST(ChannelCoupling, StereoBefore3950DecodesXFirst) {
  CodedBlocks coded({{0, 5}, {1, -6}, {0, 7}, {1, -8}});
  RecordingPredictor x{100}, y{200};
  APE::CPredictorBase* predictors[2] = {&x, &y};
  CBlockLoop coupling(coded.reader, coded.states, predictors, 2, 2, 3949);
  coupling.StartFrame(0);
  std::int64_t values[8] = {};
  coupling.DecodeBlock<RecordingPredictor>(values);
  coupling.DecodeBlock<RecordingPredictor>(values);
  ASSERT_EQ(x.calls.size(), 2u);
  EXPECT_EQ(x.calls[0].residual, 5);
  EXPECT_EQ(x.calls[1].residual, 7);
  EXPECT_EQ(y.calls[0].residual, -6);
  EXPECT_EQ(y.calls[1].residual, -8);
  EXPECT_EQ(x.calls[1].partner, 0);
  EXPECT_EQ(y.calls[1].partner, 0);
  EXPECT_EQ(values[0], 102);
  EXPECT_EQ(values[1], 202);
}

// Mono and pseudo-stereo run predictor 0 only, with Y = 0; silent frames read nothing.
TEST(ChannelCoupling, MonoPseudoStereoAndSilence) {
  CodedBlocks coded({{0, 9}, {0, -9}});
  RecordingPredictor x{0}, y{0};
  APE::CPredictorBase* predictors[2] = {&x, &y};
  CBlockLoop coupling(coded.reader, coded.states, predictors, 2, 2, 3990);
  std::int64_t values[8] = {5, 5, 5, 5, 5, 5, 5, 5};
  coupling.StartFrame(APE::kSpecialSilentLeft | APE::kSpecialSilentRight);
  const std::uint32_t index = coded.reader.bit_index();
  coupling.DecodeBlock<RecordingPredictor>(values);
  EXPECT_EQ(values[0], 0);
  EXPECT_EQ(values[1], 0);
  EXPECT_EQ(coded.reader.bit_index(), index);
  EXPECT_TRUE(x.calls.empty());
  coupling.StartFrame(APE::kSpecialPseudoStereo);
  values[1] = 5;
  coupling.DecodeBlock<RecordingPredictor>(values);
  coupling.DecodeBlock<RecordingPredictor>(values);
  EXPECT_EQ(values[1], 0);
  ASSERT_EQ(x.calls.size(), 2u);
  EXPECT_EQ(x.calls[1].residual, -9);
  EXPECT_EQ(x.calls[1].partner, 0);
  EXPECT_TRUE(y.calls.empty());
}

// More than two channels: each channel by its own predictor and state, in channel order.
TEST(ChannelCoupling, MultichannelInChannelOrder) {
  std::vector<std::pair<int, std::int32_t>> order;
  for (int block = 0; block < 2; ++block) {
    for (int c = 0; c < 6; ++c) order.push_back({c, (c + 1) * 100 + block});
  }
  CodedBlocks coded(order);
  std::vector<RecordingPredictor> p(6);
  APE::CPredictorBase* predictors[6];
  for (int c = 0; c < 6; ++c) {
    p[c].base = c * 10;
    predictors[c] = &p[c];
  }
  CBlockLoop coupling(coded.reader, coded.states, predictors, 6, 6, 3990);
  coupling.StartFrame(3);  // special codes do not apply
  std::int64_t values[8] = {};
  coupling.DecodeBlock<RecordingPredictor>(values);
  coupling.DecodeBlock<RecordingPredictor>(values);
  for (int c = 0; c < 6; ++c) {
    ASSERT_EQ(p[c].calls.size(), 2u);
    EXPECT_EQ(p[c].calls[1].residual, (c + 1) * 100 + 1);
    EXPECT_EQ(p[c].calls[1].partner, 0);
    EXPECT_EQ(values[c], c * 10 + 2);
  }
}

// DecodeBlocks hands on exactly what DecodeBlock gives block by block, for every layout, and
// leaves the reader where block-by-block decoding does. When the data runs out it raises, and
// what it handed on before is a prefix of the block-by-block values.
TEST(ChannelCoupling, DecodeBlocksMatchesBlockByBlock) {
  struct Case {
    std::uint32_t channels;
    std::int64_t version;
    std::uint32_t special_codes;
  } cases[] = {
      {2, 3990, 0}, {2, 3949, 0}, {2, 3990, APE::kSpecialPseudoStereo}, {2, 3990, 3}, {1, 3990, 0}, {6, 3990, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, version " << c.version << ", codes "
                                    << c.special_codes);
    // The states in the order the layout reads them.
    std::vector<int> read_order;
    if (c.channels == 1 || c.special_codes == APE::kSpecialPseudoStereo) {
      read_order = {0};
    } else if (c.channels == 2) {
      read_order = c.version >= 3950 ? std::vector<int>{1, 0} : std::vector<int>{0, 1};
    } else {
      for (int i = 0; i < static_cast<int>(c.channels); ++i) read_order.push_back(i);
    }
    std::vector<std::pair<int, std::int32_t>> order;
    for (int i = 0; i < 300; ++i) order.push_back({read_order[i % read_order.size()], (i * 37) % 201 - 100});
    const std::uint32_t count = c.channels < 2 ? 2 : c.channels;
    const auto blocks = static_cast<std::int64_t>(300 / read_order.size()) - 10;  // within the coded values
    struct Run {
      explicit Run(const std::vector<std::pair<int, std::int32_t>>& order, const Case& c, std::uint32_t count)
          : coded(order), p(count) {
        for (std::uint32_t i = 0; i < count; ++i) {
          p[i].base = 1000 * i;
          predictors[i] = &p[i];
        }
        coupling = std::make_unique<CBlockLoop>(coded.reader, coded.states, predictors, count, c.channels, c.version);
        coupling->StartFrame(c.special_codes);
      }
      CodedBlocks coded;
      std::vector<RecordingPredictor> p;
      APE::CPredictorBase* predictors[8] = {};
      std::unique_ptr<CBlockLoop> coupling;
      std::vector<std::int64_t> written;
    };
    auto write_to = [count](std::vector<std::int64_t>* out) {
      return [out, count](const std::int64_t* v) { out->insert(out->end(), v, v + count); };
    };

    Run one(order, c, count), each(order, c, count);
    one.coupling->DecodeBlocks<RecordingPredictor>(blocks, write_to(&one.written));
    for (std::int64_t i = 0; i < blocks; ++i) {
      std::int64_t v[8] = {};
      each.coupling->DecodeBlock<RecordingPredictor>(v);
      each.written.insert(each.written.end(), v, v + count);
    }
    EXPECT_EQ(one.written, each.written);
    EXPECT_EQ(one.coded.reader.bit_index(), each.coded.reader.bit_index());
    EXPECT_EQ(one.coded.reader.low(), each.coded.reader.low());
    EXPECT_EQ(one.coded.reader.range(), each.coded.reader.range());
    EXPECT_EQ(one.coupling->last_x(), each.coupling->last_x());
    for (std::uint32_t i = 0; i < count; ++i) EXPECT_EQ(one.p[i].calls.size(), each.p[i].calls.size());

    if (c.special_codes == 3) continue;  // silent frames read nothing and never run out
    Run short_one(order, c, count), short_each(order, c, count);
    EXPECT_THROW(short_one.coupling->DecodeBlocks<RecordingPredictor>(1 << 20, write_to(&short_one.written)),
                 APE::CodecException);
    std::int64_t v[8] = {};
    for (;;) {
      try {
        short_each.coupling->DecodeBlock<RecordingPredictor>(v);
      } catch (const APE::CodecException&) {
        break;
      }
      short_each.written.insert(short_each.written.end(), v, v + count);
    }
    ASSERT_LE(short_one.written.size(), short_each.written.size());
    EXPECT_TRUE(std::equal(short_one.written.begin(), short_one.written.end(), short_each.written.begin()));
  }
}

// On the real predictors DecodeBlocks takes its look-ahead loops (the stageless step at level
// 1000); it hands on what DecodeBlock gives block by block, stereo and mono, and leaves the
// reader where DecodeBlock does. (Each tier's loops, the pairs of level 5000 among them, are
// held against the portable ones by the decoder's tests.)
TEST(ChannelCoupling, DecodeBlocksOnThePredictorsMatchesBlockByBlock) {
  struct Case {
    std::int32_t level;
    std::uint32_t channels;
    std::uint32_t special_codes;
    std::int64_t blocks;
  } cases[] = {{5000, 2, 0, 141}, {5000, 2, 0, 140}, {5000, 1, 0, 281}, {5000, 2, APE::kSpecialPseudoStereo, 280},
               {5000, 2, 0, 1},   {4000, 2, 0, 141}, {2000, 1, 0, 281}, {1000, 2, 0, 141}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << ", " << c.channels << " channels, codes "
                                    << c.special_codes << ", " << c.blocks << " blocks");
    const bool mono = c.channels == 1 || c.special_codes == APE::kSpecialPseudoStereo;
    std::vector<std::pair<int, std::int32_t>> order;
    for (int i = 0; i < 290; ++i) order.push_back({mono ? 0 : 1 - i % 2, (i * 7919) % 20001 - 10000});
    struct Run {
      Run(const std::vector<std::pair<int, std::int32_t>>& order, const Case& c)
          : coded(order),
            x(c.level, 3990, 16),
            y(c.level, 3990, 16),
            coupling(coded.reader, coded.states, predictors, 2, c.channels, 3990) {
        coupling.StartFrame(c.special_codes);
      }
      CodedBlocks coded;
      APE::CPredictorV3950 x, y;
      APE::CPredictorBase* predictors[2] = {&x, &y};
      CBlockLoop coupling;
      std::vector<std::int64_t> written;
    };
    Run one(order, c), each(order, c);
    one.coupling.DecodeBlocks<APE::CPredictorV3950>(
        c.blocks, [&](const std::int64_t* v) { one.written.insert(one.written.end(), v, v + 2); });
    for (std::int64_t i = 0; i < c.blocks; ++i) {
      std::int64_t v[2] = {};
      each.coupling.DecodeBlock<APE::CPredictorV3950>(v);
      each.written.insert(each.written.end(), v, v + 2);
    }
    EXPECT_EQ(one.written, each.written);
    EXPECT_EQ(one.coded.reader.bit_index(), each.coded.reader.bit_index());
    EXPECT_EQ(one.coded.reader.low(), each.coded.reader.low());
    EXPECT_EQ(one.coupling.last_x(), each.coupling.last_x());

    // Past the coded values the reader raises; what was handed on is the start of the rest.
    Run short_one(order, c);
    EXPECT_THROW(
        short_one.coupling.DecodeBlocks<APE::CPredictorV3950>(
            1 << 20, [&](const std::int64_t* v) { short_one.written.insert(short_one.written.end(), v, v + 2); }),
        APE::CodecException);
    ASSERT_GE(short_one.written.size(), one.written.size());
    EXPECT_TRUE(std::equal(one.written.begin(), one.written.end(), short_one.written.begin()));
  }
}

// A predictor that may skip its NN stages: the loops take the stageless step only when neither
// predictor of the pair has stages, and the values stay those of the whole step.
struct StagedRecordingPredictor : RecordingPredictor {
  template <class Tier>
  std::int64_t StepWithoutStages(std::int64_t residual, std::int64_t partner) {
    ++stageless_calls;
    return Reconstruct(residual, partner);
  }
  bool has_stages() const { return staged; }
  bool staged = false;
  int stageless_calls = 0;
};

TEST(ChannelCoupling, StagelessStepOnlyWithoutStages) {
  struct Case {
    std::uint32_t channels;
    std::uint32_t special_codes;
    bool x_staged, y_staged;
    bool stageless;
  } cases[] = {
      {2, 0, false, false, true}, {2, 0, true, false, false}, {2, 0, false, true, false},
      {2, 0, true, true, false},  {1, 0, false, false, true}, {2, APE::kSpecialPseudoStereo, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, codes " << c.special_codes << ", staged " << c.x_staged
                                    << c.y_staged);
    std::vector<std::pair<int, std::int32_t>> order;
    const bool mono = c.channels == 1 || c.special_codes == APE::kSpecialPseudoStereo;
    for (int i = 0; i < 40; ++i) order.push_back({mono ? 0 : 1 - i % 2, i * 3 - 50});
    CodedBlocks coded(order);
    StagedRecordingPredictor x, y;
    x.staged = c.x_staged;
    y.staged = c.y_staged;
    y.base = 1000;
    APE::CPredictorBase* predictors[2] = {&x, &y};
    CBlockLoop coupling(coded.reader, coded.states, predictors, 2, c.channels, 3990);
    coupling.StartFrame(c.special_codes);
    std::vector<std::int64_t> written;
    const int blocks = mono ? 30 : 15;
    coupling.DecodeBlocks<StagedRecordingPredictor>(
        blocks, [&](const std::int64_t* v) { written.insert(written.end(), v, v + 2); });
    ASSERT_EQ(written.size(), 2u * blocks);
    const std::size_t calls = x.calls.size() + y.calls.size();
    EXPECT_EQ(calls, 30u);  // one per channel and block
    EXPECT_EQ(static_cast<std::size_t>(x.stageless_calls + y.stageless_calls), c.stageless ? calls : 0u);
    EXPECT_EQ(written[0], 1);  // X's first answer
  }
}

}  // namespace
