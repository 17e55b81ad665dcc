// Deterministic test signals. Everything is derived from the arguments and a small integer
// generator, so tests and benchmarks see the same bytes on every run.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "tools/apeenc/Fixtures.h"

namespace vxfix {
namespace {

// xorshift64*: small, fast and good enough for test noise.
class Random {
 public:
  // The multiplication wraps modulo 2^64. The added constant gives seed 0 a non-zero state, so it
  // is as usable as any other seed.
  explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {
    // Shifts and xors turn a zero state into zero again, so Next() would return 0 for ever.
    if (state_ == 0) state_ = 1;
  }
  // The state itself is never handed out, only its product with an odd constant. Callers take the
  // top bits of that product: Uniform() the upper 53, which a double holds exactly, and
  // GenerateWhiteNoise() the upper 8.
  std::uint64_t Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1Dull;
  }
  // Uniform in [-1, 1).
  double Uniform() { return double(Next() >> 11) * (2.0 / 9007199254740992.0) - 1.0; }

 private:
  std::uint64_t state_;
};

// For 16 bits these two give 32767 and -32768. The shift is done in 64 bits so that 32-bit samples
// do not overflow it.
std::int64_t MaxSample(std::uint16_t bits) { return (std::int64_t(1) << (bits - 1)) - 1; }
std::int64_t MinSample(std::uint16_t bits) { return -(std::int64_t(1) << (bits - 1)); }

// Has to run before a generator sizes its buffer or calls PutSample(), whose default case takes
// any width other than 8, 16 and 24 to be 32 bits.
void CheckFormat(const PcmFormat& format) {
  if (format.bits != 8 && format.bits != 16 && format.bits != 24 && format.bits != 32)
    throw EncodeError("bits per sample must be 8, 16, 24 or 32");
  if (format.channels < 1 || format.channels > 8) throw EncodeError("channels must be 1 to 8");
  if (format.sample_rate < 1) throw EncodeError("the sample rate must be positive");
}

// Stores one signed sample in WAV order (8-bit samples are unsigned, offset by 128).
void PutSample(std::uint8_t* out, std::uint16_t bits, std::int64_t value) {
  // The unsigned copy keeps the two's complement bits, lowest byte first once shifted: -2 in 16
  // bits is stored as FE FF.
  const auto u = std::uint64_t(value);
  switch (bits) {
    case 8:
      // Maps -128 to 0, 0 to 128 and 127 to 255.
      out[0] = std::uint8_t(value + 128);
      break;
    case 16:
      out[0] = std::uint8_t(u);
      out[1] = std::uint8_t(u >> 8);
      break;
    case 24:
      out[0] = std::uint8_t(u);
      out[1] = std::uint8_t(u >> 8);
      out[2] = std::uint8_t(u >> 16);
      break;
    default:
      out[0] = std::uint8_t(u);
      out[1] = std::uint8_t(u >> 8);
      out[2] = std::uint8_t(u >> 16);
      out[3] = std::uint8_t(u >> 24);
      break;
  }
}

std::int64_t Quantise(double x, std::uint16_t bits) {
  const double scaled = std::floor(x * double(MaxSample(bits)) + 0.5);
  return std::clamp(std::int64_t(scaled), MinSample(bits), MaxSample(bits));
}

// One channel's worth of the music signal as values in [-1, 1] (the full-scale passage clips).
class MusicVoice {
 public:
  // The channel number is part of the seed, so the channels of one signal get different noise
  // while the same seed repeats the same file.
  MusicVoice(std::uint32_t rate, std::uint16_t channel, std::uint32_t seed)
      : rate_(double(rate)), random_(seed * 131u + channel), channel_(channel) {
    static constexpr double kChord[] = {220.0, 277.18, 329.63, 440.0, 164.81};
    for (int i = 0; i < kTones; ++i) {
      // Each channel starts one note further along the chord and is 0.2 % sharper than the one
      // before: tone 0 is 220 Hz on channel 0 and 277.18 * 1.002 Hz on channel 1.
      freq_[i] = kChord[(i + channel) % 5] * (1.0 + 0.002 * channel);
      phase_[i] = 0.3 * i + 0.7 * channel;
      // The four gains are 0.16, 0.107, 0.08 and 0.064, about 0.41 together. With at most 0.01 of
      // hiss and 0.5 of drum the sum stays below 1, so only the loud passage clips.
      gain_[i] = 0.16 / (1.0 + 0.5 * i);
    }
  }

  // Must be called once per block with n rising from 0, because phases, hiss and drum level carry
  // over from the previous call. total only places the loud passage.
  double Next(std::size_t n, std::size_t total) {
    const double t = double(n) / rate_;
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    double x = 0.0;
    for (int i = 0; i < kTones; ++i) {
      const double vibrato = 1.0 + 0.006 * std::sin(kTwoPi * (4.5 + 0.7 * i) * t);
      // The phase is summed step by step instead of computed from t, so the vibrato bends the
      // pitch by up to 0.6 % without jumps in the wave.
      phase_[i] += kTwoPi * freq_[i] * vibrato / rate_;
      if (phase_[i] > kTwoPi) phase_[i] -= kTwoPi;
      const double swell = 0.75 + 0.25 * std::sin(kTwoPi * (0.21 + 0.05 * i) * t + channel_);
      x += gain_[i] * swell * std::sin(phase_[i]);
    }
    // A faint hiss, low-passed so it is not pure white noise.
    hiss_ = 0.7 * hiss_ + 0.3 * random_.Uniform();
    x += 0.01 * hiss_;
    // Drum-like transients: a noise burst every 0.45 s with a fast decay.
    const auto beat = std::size_t(0.45 * rate_) + 1;
    // The + 1 in beat keeps this divisor above zero: at a rate of 1 Hz, 0.45 truncates to 0. Block
    // 0 counts as a beat, so the signal opens with a burst.
    if (n % beat == 0) drum_ = 0.5;
    if (drum_ > 1e-4) {
      x += drum_ * random_.Uniform();
      // The level falls to 1/e in 20 ms, which is 960 samples at 48 kHz. Below 1e-4 the burst
      // stops and draws no more random numbers.
      drum_ *= std::exp(-1.0 / (0.02 * rate_));
    }
    // The full-scale passage: the middle tenth is driven into the limits.
    if (total >= 10 && n >= total * 9 / 20 && n < total * 11 / 20) x *= 4.0;
    // With 1000 blocks, blocks 450 to 549 are amplified fourfold above, and this clamp flattens
    // their peaks.
    return std::clamp(x, -1.0, 1.0);
  }

 private:
  static constexpr int kTones = 4;
  double rate_;
  Random random_;
  double channel_;
  double freq_[kTones];
  double phase_[kTones];
  double gain_[kTones];
  double hiss_ = 0.0;
  double drum_ = 0.0;
};

}  // namespace

Bytes GenerateMusic(std::size_t blocks, const PcmFormat& format, std::uint32_t seed) {
  CheckFormat(format);
  const std::uint32_t bps = format.bits / 8;
  Bytes out(blocks * format.BlockAlign());
  std::vector<MusicVoice> voices;
  for (std::uint16_t c = 0; c < format.channels; ++c) voices.emplace_back(format.sample_rate, c, seed);
  std::uint8_t* p = out.data();
  for (std::size_t n = 0; n < blocks; ++n) {
    // Blocks are the outer loop and channels the inner one. That gives interleaved output and lets
    // each voice see n in rising order, as Next() needs.
    for (std::uint16_t c = 0; c < format.channels; ++c, p += bps)
      PutSample(p, format.bits, Quantise(voices[c].Next(n, blocks), format.bits));
  }
  return out;
}

Bytes GenerateMusic(double seconds, std::uint32_t sample_rate, std::uint16_t channels, std::uint16_t bits,
                    std::uint32_t seed) {
  // Negative lengths become 0 and the rest is rounded to the nearest block.
  const auto blocks = std::size_t(std::max(0.0, seconds) * sample_rate + 0.5);
  return GenerateMusic(blocks, PcmFormat{sample_rate, channels, bits}, seed);
}

Bytes GenerateSquare(std::size_t blocks, const PcmFormat& format, std::uint32_t period) {
  CheckFormat(format);
  // A period of 0 would divide by zero below, and a period of 1 would have no high part.
  if (period < 2) period = 2;
  const std::uint32_t bps = format.bits / 8;
  Bytes out(blocks * format.BlockAlign());
  std::uint8_t* p = out.data();
  for (std::size_t n = 0; n < blocks; ++n) {
    for (std::uint16_t c = 0; c < format.channels; ++c, p += bps) {
      // Each channel runs one block ahead of the one before it. An odd period has the longer low
      // part: 5 gives two high blocks and three low ones.
      const bool high = ((n + c) % period) < period / 2;
      PutSample(p, format.bits, high ? MaxSample(format.bits) : MinSample(format.bits));
    }
  }
  return out;
}

Bytes GenerateWhiteNoise(std::size_t blocks, const PcmFormat& format, std::uint32_t seed) {
  CheckFormat(format);
  Random random(seed);
  Bytes out(blocks * format.BlockAlign());
  // Filling byte by byte ignores sample borders, which works because any byte pattern is a valid
  // integer sample.
  for (auto& b : out) b = std::uint8_t(random.Next() >> 56);
  return out;
}

Bytes GenerateSilence(std::size_t blocks, const PcmFormat& format) {
  CheckFormat(format);
  return Bytes(blocks * format.BlockAlign(), format.bits == 8 ? 128 : 0);
}

Bytes GeneratePseudoStereo(std::size_t blocks, const PcmFormat& format, std::uint32_t seed) {
  CheckFormat(format);
  const std::uint32_t bps = format.bits / 8;
  // The signal is made once and its bytes are copied to each channel, so the channels are bit for
  // bit identical. Generating them separately would give each its own notes and noise.
  const Bytes mono = GenerateMusic(blocks, PcmFormat{format.sample_rate, 1, format.bits}, seed);
  Bytes out(blocks * format.BlockAlign());
  std::uint8_t* p = out.data();
  for (std::size_t n = 0; n < blocks; ++n)
    for (std::uint16_t c = 0; c < format.channels; ++c, p += bps) std::copy_n(mono.data() + n * bps, bps, p);
  return out;
}

namespace {

// x (full scale 1.0) as a sample: full scale is 2^(bits-1), clamped to the format's range.
std::int64_t QuantiseFullScale(double x, std::uint16_t bits) {
  // Unlike Quantise(), the scale is 2^(bits-1): in 16 bits -1.0 gives -32768, while 1.0 gives
  // 32768 and is clamped to 32767.
  const double scaled = std::floor(x * std::ldexp(1.0, bits - 1) + 0.5);
  return std::clamp(std::int64_t(scaled), MinSample(bits), MaxSample(bits));
}

// -20 dBFS gives 0.1. Levels at or below kSilentChannel give exact zero instead of a tiny
// remainder.
double Amplitude(double dbfs) { return dbfs <= kSilentChannel ? 0.0 : std::pow(10.0, dbfs / 20.0); }

}  // namespace

Bytes GenerateTone(const PcmFormat& format, double hz, const std::vector<ToneSegment>& segments,
                   const std::vector<double>& channel_dbfs, double phase) {
  CheckFormat(format);
  const std::uint32_t bps = format.bits / 8;
  std::size_t total = 0;
  // Each segment is rounded on its own, by the same expression as in the writing loop, so the
  // buffer matches what is written. Rounding the summed seconds could differ by some blocks.
  for (const ToneSegment& segment : segments) total += std::size_t(segment.seconds * format.sample_rate + 0.5);
  Bytes out(total * format.BlockAlign());
  std::uint8_t* p = out.data();
  std::size_t n = 0;
  for (const ToneSegment& segment : segments) {
    const auto blocks = std::size_t(segment.seconds * format.sample_rate + 0.5);
    std::vector<double> gains(format.channels);
    for (std::uint16_t c = 0; c < format.channels; ++c) {
      // The last level serves the remaining channels: 0 and -6 on four channels means 0, -6, -6,
      // -6. An empty list means 0 dB throughout.
      const double level = channel_dbfs.empty() ? 0.0 : channel_dbfs[std::min<std::size_t>(c, channel_dbfs.size() - 1)];
      // The channel's own level is tested before the segment's is added, so a loud segment cannot
      // make a silent channel audible.
      gains[c] = level <= kSilentChannel ? 0.0 : Amplitude(segment.dbfs + level);
    }
    for (std::size_t i = 0; i < blocks; ++i, ++n) {
      // n keeps counting across segments, so the level changes at a border but the sine's phase
      // does not jump.
      const double x = std::sin(2.0 * std::numbers::pi * hz * double(n) / format.sample_rate + phase);
      for (std::uint16_t c = 0; c < format.channels; ++c, p += bps)
        PutSample(p, format.bits, QuantiseFullScale(gains[c] * x, format.bits));
    }
  }
  return out;
}

Bytes GenerateImpulse(std::size_t blocks, const PcmFormat& format, double dbfs, std::size_t at) {
  Bytes out = GenerateSilence(blocks, format);
  // Covers an empty signal too, where there is no block to write into.
  if (at >= blocks) return out;
  const std::uint32_t bps = format.bits / 8;
  std::uint8_t* p = out.data() + at * format.BlockAlign();
  // The impulse is negative because only the negative side reaches full scale: 0 dBFS in 16 bits
  // is exactly -32768.
  for (std::uint16_t c = 0; c < format.channels; ++c, p += bps)
    PutSample(p, format.bits, QuantiseFullScale(-Amplitude(dbfs), format.bits));
  return out;
}

}  // namespace vxfix
