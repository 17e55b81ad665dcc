// How a frame's channels are coupled: its layout from the stream's channel count and the frame's
// special codes, and the X/Y -> left/right conversion of a pair. (Which residual is decoded when
// and which partner each predictor gets: BlockLoop.h.)
#pragma once

#include <cstdint>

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

}  // namespace APE
