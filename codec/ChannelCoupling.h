// How the frame decoder feeds the predictors block by block (which residual is decoded when,
// and which partner value each predictor gets), and the X/Y -> left/right conversion of a pair.
#pragma once

#include <cstdint>

#include "codec/RangeBitReader.h"

namespace APE {

// The special codes of a frame (its optional second raw word).
inline constexpr std::uint32_t kSpecialSilentLeft = 1;    // mono: the frame is silent
inline constexpr std::uint32_t kSpecialSilentRight = 2;   // stereo: with 1, both channels silent
inline constexpr std::uint32_t kSpecialPseudoStereo = 4;  // stereo: one channel is coded

inline constexpr std::uint32_t kMaxCoupledChannels = 8;

// Left and right of a pair in 32-bit arithmetic: L = X - trunc(Y / 2), R = L + Y.
struct StereoPair {
  std::int32_t left;
  std::int32_t right;
};
inline StereoPair UncoupleStereo(std::int64_t x, std::int64_t y) {
  const std::int32_t y32 = static_cast<std::int32_t>(y);
  const std::uint32_t left = static_cast<std::uint32_t>(x) - static_cast<std::uint32_t>(y32 / 2);
  const std::uint32_t right = left + static_cast<std::uint32_t>(y32);
  return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(right)};
}

// The channels of a stream, and what a frame's blocks carry.
enum class ChannelLayout {
  kSilent,        // frames only: every value 0, nothing read
  kMono,          // one channel; in frames predictor 0 only, Y = 0 (mono and pseudo-stereo frames)
  kStereo,        // a pair: X and Y
  kMultichannel,  // more than two: every channel by its own predictor, partner 0
};

// The layout of a stream from its channel count (never kSilent).
inline ChannelLayout StreamLayout(std::uint32_t channels) {
  return channels == 1 ? ChannelLayout::kMono : channels == 2 ? ChannelLayout::kStereo : ChannelLayout::kMultichannel;
}

// The layout of a frame from the stream's channel count and the frame's special codes.
inline ChannelLayout LayoutForFrame(std::uint32_t channels, std::uint32_t special_codes) {
  if (channels == 1) return (special_codes & kSpecialSilentLeft) ? ChannelLayout::kSilent : ChannelLayout::kMono;
  if (channels == 2) {
    if ((special_codes & (kSpecialSilentLeft | kSpecialSilentRight)) == (kSpecialSilentLeft | kSpecialSilentRight)) {
      return ChannelLayout::kSilent;
    }
    return (special_codes & kSpecialPseudoStereo) ? ChannelLayout::kMono : ChannelLayout::kStereo;
  }
  return ChannelLayout::kMultichannel;
}

// Drives the frame decoder's predictors (CPredictorV3930 or CPredictorV3950) and per-channel
// states; it owns none of them. Concrete predictor types keep every per-sample call direct.
template <class Predictor>
class CChannelCoupling {
 public:
  // predictors: `predictor_count` entries (2 for mono and stereo, else the channel count, at
  // most 8); states: at least as many. version selects the stereo order (3950 and later:
  // Y first, with last X as its partner).
  CChannelCoupling(CRangeBitReader& reader, BitReaderState* states, Predictor* const* predictors,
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
  void DecodeBlock(std::int64_t* values) {
    switch (layout_) {
      case ChannelLayout::kSilent:
        for (std::uint32_t c = 0; c < Written(); ++c) values[c] = 0;
        return;
      case ChannelLayout::kMono:
        values[0] = predictors_[0]->Reconstruct(reader_.DecodeValueRange(states_[0]), 0);
        values[1] = 0;
        return;
      case ChannelLayout::kStereo:
        if (y_first_) {
          const std::int32_t residual_y = reader_.DecodeValueRange(states_[1]);
          const std::int32_t residual_x = reader_.DecodeValueRange(states_[0]);
          values[1] = predictors_[1]->Reconstruct(residual_y, last_x_);
          values[0] = predictors_[0]->Reconstruct(residual_x, values[1]);
          last_x_ = values[0];
        } else {
          values[0] = predictors_[0]->Reconstruct(reader_.DecodeValueRange(states_[0]), 0);
          values[1] = predictors_[1]->Reconstruct(reader_.DecodeValueRange(states_[1]), 0);
        }
        return;
      case ChannelLayout::kMultichannel:
        for (std::uint32_t c = 0; c < predictor_count_; ++c) {
          values[c] = predictors_[c]->Reconstruct(reader_.DecodeValueRange(states_[c]), 0);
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
  template <class Write>
  void DecodeBlocks(std::int64_t blocks, Write&& write) {
    if (blocks <= 0) return;
    if (layout_ == ChannelLayout::kMono || (layout_ == ChannelLayout::kStereo && y_first_)) {
      if constexpr (requires(Predictor & p) { p.ReconstructWithoutStages(0, 0); }) {
        const bool stageless = !predictors_[0]->has_stages() && !predictors_[1]->has_stages();
        if constexpr (requires(Predictor & p) { p.ReconstructAvx2(0, 0); }) {
          // Both predictors of a stream decide alike; the first one speaks for the pair.
          if (predictors_[0]->avx2_step()) {
            if (stageless) {
              DecodeAhead(blocks, write, [](Predictor& p, std::int64_t residual, std::int64_t partner) {
                return p.ReconstructWithoutStagesAvx2(residual, partner);
              });
            } else if (predictors_[0]->stages_gain_from_pairs()) {
              DecodePairsAvx2(blocks, write);
            } else {
              DecodeAhead(blocks, write, [](Predictor& p, std::int64_t residual, std::int64_t partner) {
                return p.ReconstructAvx2(residual, partner);
              });
            }
            return;
          }
        }
        if (stageless) {
          DecodeAhead(blocks, write, [](Predictor& p, std::int64_t residual, std::int64_t partner) {
            return p.ReconstructWithoutStages(residual, partner);
          });
          return;
        }
      }
      DecodeAhead(blocks, write, [](Predictor& p, std::int64_t residual, std::int64_t partner) {
        return p.Reconstruct(residual, partner);
      });
      return;
    }
    std::int64_t values[kMaxCoupledChannels] = {};
    for (std::int64_t i = 0; i < blocks; ++i) {
      DecodeBlock(values);
      write(values);
    }
  }

  ChannelLayout layout() const { return layout_; }
  std::int64_t last_x() const { return last_x_; }

 private:
  // The mono and 3950 stereo loops of DecodeBlocks; reconstruct(predictor, residual, partner)
  // is the predictor's step.
  template <class Write, class Reconstruct>
  void DecodeAhead(std::int64_t blocks, Write& write, Reconstruct reconstruct) {
    if (layout_ == ChannelLayout::kMono) {
      Predictor& x = *predictors_[0];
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
    Predictor& x = *predictors_[0];
    Predictor& y = *predictors_[1];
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
  // DecodeBlocks on the AVX2 steps for predictors with a long stage: two blocks at a time, so
  // that each channel's stages take its two values in one pass. The residuals come in the
  // stream's order (Y, X, then the next block's Y, X); an odd last block goes alone.
  template <class Write>
  void DecodePairsAvx2(std::int64_t blocks, Write& write) {
    std::int64_t values[2] = {0, 0};
    Predictor& x = *predictors_[0];
    Predictor& y = *predictors_[1];
    const std::int64_t paired = blocks - blocks % 2;
    if (layout_ == ChannelLayout::kMono) {
      for (std::int64_t i = 0; i < paired; i += 2) {
        std::int64_t xs[2];
        xs[0] = reader_.DecodeValueRange(states_[0]);
        xs[1] = reader_.DecodeValueRange(states_[0]);
        x.ApplyStagesPairAvx2(xs);
        for (const std::int64_t stage : xs) {
          values[0] = x.ReconstructWithoutStagesAvx2(stage, 0);
          write(values);
        }
      }
    } else if (paired > 0) {
      // The rest of one block's step, from both channels' stage outputs.
      const auto finish = [&](std::int64_t stage_y, std::int64_t stage_x) {
        values[1] = y.ReconstructWithoutStagesAvx2(stage_y, last_x_);
        values[0] = x.ReconstructWithoutStagesAvx2(stage_x, values[1]);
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
        y.ApplyStagesPairAvx2(ys);
        if (more) next_xs[0] = reader_.DecodeValueRange(states_[0]);
        x.ApplyStagesPairAvx2(xs);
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
      DecodeAhead(1, write, [](Predictor& p, std::int64_t residual, std::int64_t partner) {
        return p.ReconstructAvx2(residual, partner);
      });
    }
  }
  std::uint32_t Written() const { return predictor_count_ > 2 ? predictor_count_ : 2; }

  CRangeBitReader& reader_;
  BitReaderState* states_;
  Predictor* const* predictors_;
  std::uint32_t predictor_count_;
  std::uint32_t channels_;
  bool y_first_;
  ChannelLayout layout_ = ChannelLayout::kStereo;
  std::int64_t last_x_ = 0;
};

}  // namespace APE
