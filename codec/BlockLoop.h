// The block loops: how the frame decoder feeds its predictors block by block (which residual
// is decoded when, which partner value each predictor gets, which blocks go together), and how
// a run of blocks is written as PCM into the output ring. Generic code, instantiated per tier of
// the dispatch table (DecoderDsp.h) in each tier's file.
#pragma once

#include <algorithm>
#include <cstdint>

#include "codec/ByteOrder.h"
#include "codec/ChannelCoupling.h"
#include "codec/CodecErrors.h"
#include "codec/DecoderTier.h"
#include "codec/OutputRing.h"
#include "codec/PredictorBase.h"
#include "codec/RangeBitReader.h"

namespace APE {

// Drives the frame decoder's predictors (CPredictorV3930 or CPredictorV3950) and per-channel
// states; it owns none of them. Its loops are templates on the predictor's concrete type and on
// the tier (DecoderTier.h), so that every per-value call is direct and a tier's copy takes its
// own steps inline; the dispatch table holds each tier's copy of RunBlocks.
class CBlockLoop {
 public:
  // predictors: `predictor_count` entries (2 for mono and stereo, else the channel count, at
  // most 8); states: at least as many. version selects the stereo order (3950 and later:
  // Y first, with last X as its partner).
  CBlockLoop(CRangeBitReader& reader, BitReaderState* states, CPredictorBase* const* predictors,
             std::uint32_t predictor_count, std::uint32_t channels, std::int64_t version)
      : reader_(reader),
        states_(states),
        predictors_(predictors),
        predictor_count_(predictor_count < kMaxCoupledChannels ? predictor_count : kMaxCoupledChannels),
        channels_(channels),
        y_first_(version >= 3950) {}

  // At a frame start, after the frame's raw words: last X returns to 0.
  void StartFrame(std::uint32_t special_codes) {
    layout_ = LayoutForFrame(channels_, special_codes);
    last_x_ = 0;
  }

  // One block. values[0] = X, values[1] = Y; with more channels, values[c] for each predictor.
  // Entries up to max(2, predictor count) are written. Raises what the reader raises.
  // Predictor: the predictors' concrete type.
  template <class Predictor, class Tier = PortableTier>
  void DecodeBlock(std::int64_t* values) {
    switch (layout_) {
      case ChannelLayout::kSilent:
        for (std::uint32_t c = 0; c < Written(); ++c) values[c] = 0;
        return;
      case ChannelLayout::kMono:
        values[0] = P<Predictor>(0).template Step<Tier>(reader_.DecodeValueRange(states_[0]), 0);
        values[1] = 0;
        return;
      case ChannelLayout::kStereo:
        if (y_first_) {
          const std::int32_t residual_y = reader_.DecodeValueRange(states_[1]);
          const std::int32_t residual_x = reader_.DecodeValueRange(states_[0]);
          values[1] = P<Predictor>(1).template Step<Tier>(residual_y, last_x_);
          values[0] = P<Predictor>(0).template Step<Tier>(residual_x, values[1]);
          last_x_ = values[0];
        } else {
          values[0] = P<Predictor>(0).template Step<Tier>(reader_.DecodeValueRange(states_[0]), 0);
          values[1] = P<Predictor>(1).template Step<Tier>(reader_.DecodeValueRange(states_[1]), 0);
        }
        return;
      case ChannelLayout::kMultichannel:
        for (std::uint32_t c = 0; c < predictor_count_; ++c) {
          values[c] = P<Predictor>(c).template Step<Tier>(reader_.DecodeValueRange(states_[c]), 0);
        }
        return;
    }
  }

  // `blocks` blocks, each handed to write(values) as DecodeBlock would give it. In mono frames
  // and in stereo frames of 3950 and later each channel's residual of the next block is decoded
  // before its predictor runs on the current one: the predictors then find their input ready
  // instead of waiting on the range decoder's chain, and the processor overlaps the two. When
  // the look-ahead raises, the blocks decoded before it and not yet finished (one, or two when
  // two blocks go at a time) are not handed on: the frame fails either way.
  template <class Predictor, class Tier = PortableTier, class Write>
  void DecodeBlocks(std::int64_t blocks, Write&& write) {
    if (blocks <= 0) return;
    if (layout_ == ChannelLayout::kMono || (layout_ == ChannelLayout::kStereo && y_first_)) {
      Predictor& x = P<Predictor>(0);
      Predictor& y = P<Predictor>(1);
      if constexpr (requires(Predictor & p) { p.template StepWithoutStages<Tier>(0, 0); }) {
        // Both predictors of a stream decide alike; the first one speaks for the pair.
        if (!x.has_stages() && !y.has_stages()) {
          DecodeAhead<Predictor>(blocks, write, [](Predictor& p, std::int64_t residual, std::int64_t partner) {
            return p.template StepWithoutStages<Tier>(residual, partner);
          });
          return;
        }
        if constexpr (Tier::kPairs) {
          if (x.stages_gain_from_pairs()) {
            DecodePairs<Predictor, Tier>(blocks, write);
            return;
          }
        }
      }
      DecodeAhead<Predictor>(blocks, write, [](Predictor& p, std::int64_t residual, std::int64_t partner) {
        return p.template Step<Tier>(residual, partner);
      });
      return;
    }
    std::int64_t values[kMaxCoupledChannels] = {};
    for (std::int64_t i = 0; i < blocks; ++i) {
      DecodeBlock<Predictor, Tier>(values);
      write(values);
    }
  }

  ChannelLayout layout() const { return layout_; }
  std::int64_t last_x() const { return last_x_; }

 private:
  // The mono and 3950 stereo loops of DecodeBlocks; reconstruct(predictor, residual, partner)
  // is the predictor's step.
  template <class Predictor>
  Predictor& P(std::uint32_t c) {
    return static_cast<Predictor&>(*predictors_[c]);
  }

  template <class Predictor, class Write, class Reconstruct>
  void DecodeAhead(std::int64_t blocks, Write& write, Reconstruct reconstruct) {
    if (layout_ == ChannelLayout::kMono) {
      Predictor& x = P<Predictor>(0);
      std::int64_t values[2] = {0, 0};
      std::int32_t residual = reader_.DecodeValueRange(states_[0]);
      for (std::int64_t i = 0; i < blocks; ++i) {
        const std::int32_t current = residual;
        if (i + 1 < blocks) residual = reader_.DecodeValueRange(states_[0]);
        values[0] = reconstruct(x, current, 0);
        write(values);
      }
      return;
    }
    Predictor& x = P<Predictor>(0);
    Predictor& y = P<Predictor>(1);
    std::int64_t values[2];
    std::int32_t residual_y = reader_.DecodeValueRange(states_[1]);
    std::int32_t residual_x = reader_.DecodeValueRange(states_[0]);
    for (std::int64_t i = 0; i < blocks; ++i) {
      const std::int32_t current_y = residual_y;
      const std::int32_t current_x = residual_x;
      const bool more = i + 1 < blocks;
      if (more) residual_y = reader_.DecodeValueRange(states_[1]);
      values[1] = reconstruct(y, current_y, last_x_);
      if (more) residual_x = reader_.DecodeValueRange(states_[0]);
      values[0] = reconstruct(x, current_x, values[1]);
      last_x_ = values[0];
      write(values);
    }
  }
  // DecodeBlocks on a tier with pair steps for predictors with a long stage: two blocks at a
  // time, so that each channel's stages take its two values in one pass. The residuals come in
  // the stream's order (Y, X, then the next block's Y, X); an odd last block goes alone.
  template <class Predictor, class Tier, class Write>
  void DecodePairs(std::int64_t blocks, Write& write) {
    std::int64_t values[2] = {0, 0};
    Predictor& x = P<Predictor>(0);
    Predictor& y = P<Predictor>(1);
    const std::int64_t paired = blocks - blocks % 2;
    if (layout_ == ChannelLayout::kMono) {
      for (std::int64_t i = 0; i < paired; i += 2) {
        std::int64_t xs[2];
        xs[0] = reader_.DecodeValueRange(states_[0]);
        xs[1] = reader_.DecodeValueRange(states_[0]);
        x.template StagesPair<Tier>(xs);
        for (const std::int64_t stage : xs) {
          values[0] = x.template StepWithoutStages<Tier>(stage, 0);
          write(values);
        }
      }
    } else if (paired > 0) {
      // The rest of one block's step, from both channels' stage outputs.
      const auto finish = [&](std::int64_t stage_y, std::int64_t stage_x) {
        values[1] = y.template StepWithoutStages<Tier>(stage_y, last_x_);
        values[0] = x.template StepWithoutStages<Tier>(stage_x, values[1]);
        last_x_ = values[0];
        write(values);
      };
      // Each residual is decoded one block pair ahead, between the stages' passes: the range
      // decoder's serial chain then overlaps the stages instead of running on its own.
      std::int64_t ys[2];
      std::int64_t xs[2];
      ys[0] = reader_.DecodeValueRange(states_[1]);
      xs[0] = reader_.DecodeValueRange(states_[0]);
      ys[1] = reader_.DecodeValueRange(states_[1]);
      xs[1] = reader_.DecodeValueRange(states_[0]);
      for (std::int64_t i = 0; i < paired; i += 2) {
        const bool more = i + 2 < paired;
        std::int64_t next_ys[2] = {0, 0};
        std::int64_t next_xs[2] = {0, 0};
        if (more) next_ys[0] = reader_.DecodeValueRange(states_[1]);
        y.template StagesPair<Tier>(ys);
        if (more) next_xs[0] = reader_.DecodeValueRange(states_[0]);
        x.template StagesPair<Tier>(xs);
        if (more) next_ys[1] = reader_.DecodeValueRange(states_[1]);
        finish(ys[0], xs[0]);
        if (more) next_xs[1] = reader_.DecodeValueRange(states_[0]);
        finish(ys[1], xs[1]);
        ys[0] = next_ys[0];
        ys[1] = next_ys[1];
        xs[0] = next_xs[0];
        xs[1] = next_xs[1];
      }
    }
    if (paired < blocks) {
      DecodeAhead<Predictor>(1, write, [](Predictor& p, std::int64_t residual, std::int64_t partner) {
        return p.template Step<Tier>(residual, partner);
      });
    }
  }
  std::uint32_t Written() const { return predictor_count_ > 2 ? predictor_count_ : 2; }

  CRangeBitReader& reader_;
  BitReaderState* states_;
  CPredictorBase* const* predictors_;
  std::uint32_t predictor_count_;
  std::uint32_t channels_;
  bool y_first_;
  ChannelLayout layout_ = ChannelLayout::kStereo;
  std::int64_t last_x_ = 0;
};

// Where a run of blocks goes: the ring, the sample size and the stream's layout.
struct BlockOutput {
  COutputRing* ring;
  std::int32_t bits;
  std::int32_t channels;
  ChannelLayout layout;  // the stream's (StreamLayout)
};

// The PCM conversion of a block, a template on the tier as every step a tier's file
// instantiates.
template <class Tier>
struct PcmWriter {
  static void Unpair(std::int64_t x, std::int64_t y, std::uint32_t* left, std::uint32_t* right) {
    const StereoPair pair = UncoupleStereo(x, y);
    *left = static_cast<std::uint32_t>(pair.left);
    *right = static_cast<std::uint32_t>(pair.right);
  }

  static std::uint32_t Checked16(std::uint32_t v) {
    const auto s = static_cast<std::int32_t>(v);
    if (s < -32768 || s > 32767) RaiseCodecError(kErrorUndefined);
    return v;
  }

  template <int kBytes>
  static void PutSample(std::uint8_t* p, std::uint32_t v) {
    if constexpr (kBytes == 2)
      PutLE16(p, v);
    else
      PutLE24(p, v);
  }

  // One block of 16- or 24-bit samples. With 4 channels both pairs are coupled; with 6 and 8
  // channels (0, 1) and the pairs from 4 on are, and channels 2 and 3 are written as they are;
  // other counts write every channel directly. At 16 bits every coupled channel and channels 2
  // and 3 of the 6- and 8-channel layouts must fit the sample range (24 bits are cut to size).
  template <int kBytes>
  static void WriteSamples(std::uint8_t* out, const std::int64_t* v, ChannelLayout layout, int channels) {
    constexpr bool kChecked = kBytes == 2;
    auto checked = [](std::uint32_t sample) { return kChecked ? Checked16(sample) : sample; };
    auto pair = [&](int c) {
      std::uint32_t l, r;
      Unpair(v[c], v[c + 1], &l, &r);
      PutSample<kBytes>(out + kBytes * c, checked(l));
      PutSample<kBytes>(out + kBytes * (c + 1), checked(r));
    };
    if (layout == ChannelLayout::kMono) {
      PutSample<kBytes>(out, static_cast<std::uint32_t>(v[0]));
    } else if (layout == ChannelLayout::kStereo) {
      pair(0);
    } else if (channels == 4) {
      pair(0);
      pair(2);
    } else if (channels == 6 || channels == 8) {
      pair(0);
      PutSample<kBytes>(out + 2 * kBytes, checked(static_cast<std::uint32_t>(v[2])));
      PutSample<kBytes>(out + 3 * kBytes, checked(static_cast<std::uint32_t>(v[3])));
      for (int c = 4; c < channels; c += 2) pair(c);
    } else {
      for (int c = 0; c < channels; ++c) PutSample<kBytes>(out + kBytes * c, static_cast<std::uint32_t>(v[c]));
    }
  }

  static void WriteBlock(const BlockOutput& o, const std::int64_t* v) {
    std::uint8_t* out = o.ring->Tail();
    switch (o.bits) {
      case 16:
        WriteSamples<2>(out, v, o.layout, o.channels);
        break;
      case 24:
        WriteSamples<3>(out, v, o.layout, o.channels);
        break;
      case 32:
        if (o.layout == ChannelLayout::kStereo) {
          std::uint32_t l, r;
          Unpair(v[0], v[1], &l, &r);
          PutLE32(out, l);
          PutLE32(out + 4, r);
        } else {
          for (int c = 0; c < o.channels; ++c) PutLE32(out + 4 * c, static_cast<std::uint32_t>(v[c]));
        }
        break;
      default:  // 8 bits, mono or stereo (initialisation refuses more channels)
        if (o.layout == ChannelLayout::kMono) {
          out[0] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v[0]) + 128u);
        } else {
          std::uint32_t l, r;
          Unpair(v[0], v[1], &l, &r);
          out[0] = static_cast<std::uint8_t>(l + 128u);
          out[1] = static_cast<std::uint8_t>(r + 128u);
        }
        break;
    }
    o.ring->CommitBlock();
  }
};

// A run of blocks of the current frame, decoded and written into the ring; what a tier's table
// entry run3950 or run3930 does. Raises what the loop raises (with the blocks written before it
// committed or not: the frame fails either way).
template <class Tier, class Predictor>
void RunBlocks(CBlockLoop& loop, const BlockOutput& o, std::int64_t blocks) {
  using Writer = PcmWriter<Tier>;
  if (o.bits == 16 && o.layout == ChannelLayout::kStereo) {
    // The common stream, its conversion inlined: no per-block choice of sample size and layout,
    // and the ring moved on once per run up to its wrap point, with the write position in a
    // register meanwhile. When a run raises, none of it is handed on: the frame fails either
    // way, and what it decoded is taken back.
    while (blocks > 0) {
      const std::int64_t run = std::min(blocks, o.ring->BlocksBeforeWrap());
      std::uint8_t* out = o.ring->Tail();
      loop.DecodeBlocks<Predictor, Tier>(run, [&out](const std::int64_t* v) {
        std::uint32_t left, right;
        Writer::Unpair(v[0], v[1], &left, &right);
        PutLE32(out, (Writer::Checked16(left) & 0xFFFFu) | (Writer::Checked16(right) << 16));  // one store for the pair
        out += 4;
      });
      o.ring->CommitBlocks(run);
      blocks -= run;
    }
    return;
  }
  loop.DecodeBlocks<Predictor, Tier>(blocks, [&o](const std::int64_t* v) { Writer::WriteBlock(o, v); });
}

}  // namespace APE
