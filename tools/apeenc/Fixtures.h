// The fixture encoder and signal generator: writes current-layout APE files (version 3990)
// for tests, benchmarks and the bundled demo. Test tooling, not part of the plug-in.
//
// PCM is always interleaved little-endian WAV sample order: 8-bit unsigned, 16/24/32-bit signed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vxfix {

using Bytes = std::vector<std::uint8_t>;

struct PcmFormat {
  std::uint32_t sample_rate = 44100;  // in Hz
  std::uint16_t channels = 2;         // 1 to 8
  std::uint16_t bits = 16;            // 8, 16, 24 or 32

  std::uint32_t BlockAlign() const { return std::uint32_t(bits / 8) * channels; }
};

// Any failure of the encoder or the WAV reader (bad input, unsupported format).
class EncodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---- Signal generator (deterministic: the same arguments give the same bytes) ----

// Music-like signal: a few tones with vibrato and a slow swell, faint hiss, drum-like noise
// bursts every 0.45 s, and a full-scale passage (the middle tenth is driven into the format's
// limits and clipped there).
// Channels get different mixes, so stereo has real side content.
Bytes GenerateMusic(double seconds, std::uint32_t sample_rate, std::uint16_t channels, std::uint16_t bits,
                    std::uint32_t seed = 1);
Bytes GenerateMusic(std::size_t blocks, const PcmFormat& format, std::uint32_t seed = 1);

// Square wave alternating between the format's minimum and maximum sample values, with a
// period of `period` blocks (every channel, channel c shifted by c blocks).
Bytes GenerateSquare(std::size_t blocks, const PcmFormat& format, std::uint32_t period = 100);

// Uniform white noise over the whole sample range.
Bytes GenerateWhiteNoise(std::size_t blocks, const PcmFormat& format, std::uint32_t seed = 1);

// Digital silence (8-bit: bytes of 128).
Bytes GenerateSilence(std::size_t blocks, const PcmFormat& format);

// Every channel carries the same music signal (stereo: left equals right, so Y is zero).
Bytes GeneratePseudoStereo(std::size_t blocks, const PcmFormat& format, std::uint32_t seed = 1);

// Loudness test signals. Levels are in dB relative to full scale (2^(bits-1)), as the peak of
// the sine or the size of the single sample; a channel at or below kSilentChannel is silent.
inline constexpr double kSilentChannel = -1000.0;
struct ToneSegment {
  double seconds = 1.0;
  double dbfs = -23.0;
};
// A sine of `hz` in every channel at `channel_dbfs` (one value per channel; fewer values: the
// last repeats) plus `segment.dbfs`, segment after segment with the phase running on, starting
// at `phase` radians.
Bytes GenerateTone(const PcmFormat& format, double hz, const std::vector<ToneSegment>& segments,
                   const std::vector<double>& channel_dbfs = {0.0}, double phase = 0.0);
// Silence with one negative sample of `dbfs` in every channel at block `at`.
Bytes GenerateImpulse(std::size_t blocks, const PcmFormat& format, double dbfs, std::size_t at);

// ---- WAV files ----

struct WavFile {
  PcmFormat format;
  Bytes header;    // every byte before the audio data (RIFF header, fmt, other chunks, data header)
  Bytes pcm;       // the audio data, whole blocks only
  Bytes trailing;  // bytes after the audio data (pad byte, later chunks, a partial block)
};

// A canonical 44-byte header, or a WAVE_FORMAT_EXTENSIBLE (68-byte) one.
Bytes BuildWavHeader(const PcmFormat& format, std::uint32_t data_bytes, bool extensible = false,
                     std::uint32_t trailing_bytes = 0);
// A whole WAV file: header, PCM, trailing bytes (counted in the RIFF size).
Bytes BuildWav(const Bytes& pcm, const PcmFormat& format, bool extensible = false, const Bytes& trailing = {});
// Reads PCM and WAVE_FORMAT_EXTENSIBLE (PCM subformat) files; throws EncodeError.
WavFile ParseWav(const Bytes& file);

// ---- Encoder ----

struct EncodeOptions {
  int level = 2000;                                       // 1000, 2000, 3000, 4000 or 5000
  std::uint32_t blocks_per_frame = 0;                     // 0: the format's value for the level
  bool store_wav_header = true;                           // false: format flag 32, the decoder synthesises a header
  Bytes wav_header;                                       // stored header; empty: the canonical 44-byte one
  Bytes terminating;                                      // bytes that followed the audio data in the WAV file
  std::vector<std::pair<std::string, std::string>> tags;  // APEv2 text items (UTF-8), in order
};

// The blocks per frame the format uses for a level at version 3990.
std::uint32_t DefaultBlocksPerFrame(int level);

// Encodes interleaved PCM into a complete APE file; throws EncodeError.
Bytes EncodeApe(const Bytes& pcm, const PcmFormat& format, const EncodeOptions& options = {});

// Encodes a WAV file: its header is stored (unless options say otherwise) and the bytes after
// its data chunk become the terminating data. options.wav_header/terminating are ignored.
Bytes EncodeWav(const Bytes& wav_file, EncodeOptions options = {});

// The canonical WAV file a decoder reproduces from EncodeApe's input: the stored header (or
// the canonical one), the PCM, the terminating data.
Bytes ExpectedWav(const Bytes& pcm, const PcmFormat& format, const EncodeOptions& options);

// CRC-32 (zlib's) of bytes; a frame stores that of its PCM shifted right by one bit.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size);

// The encoder's stages (RangeEncoder.h, NNFilterEncoder.h, PredictorEncoder.h) have their own
// headers next to this one.

}  // namespace vxfix
