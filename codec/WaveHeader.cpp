/*
 * Derives a PCM format record from rate, sample width and channel count, then lays such a record
 * out as a WAV header in front of the audio data. The second step copies the record's fields
 * unchanged, so the record must be filled first. Both functions need valid pointers and return 0.
 */
#include "codec/WaveHeader.h"

#include <cstring>

#include "codec/ByteOrder.h"

namespace APE {

int FillWaveFormatEx(VXWaveFormatEx* format, std::int32_t sample_rate, std::int16_t bits_per_sample,
                     std::int16_t channels) {
  format->format_tag = 1;  // PCM
  format->channels = static_cast<std::uint16_t>(channels);
  format->samples_per_sec = static_cast<std::uint32_t>(sample_rate);
  // Bytes per sample times channels: 16-bit stereo gives 2 * 2 = 4, which at 44100 Hz makes 176400
  // bytes per second below.
  format->block_align = static_cast<std::uint16_t>((static_cast<std::uint16_t>(bits_per_sample) >> 3) *
                                                   static_cast<std::uint16_t>(channels));
  format->avg_bytes_per_sec = static_cast<std::uint32_t>(format->block_align) * static_cast<std::uint32_t>(sample_rate);
  format->bits_per_sample = static_cast<std::uint16_t>(bits_per_sample);
  format->extra_size = 0;
  return 0;
}

int FillWaveHeader(VXWaveHeader* header, std::uint32_t data_bytes, const VXWaveFormatEx* format,
                   std::uint32_t terminating_bytes) {
  std::uint8_t* h = header->bytes;
  std::memcpy(h, "RIFF", 4);
  // Counts what follows this field: the 36 header bytes left, the audio and any trailing bytes.
  // 1000 audio and 20 trailing bytes give 1056.
  PutLE32(h + 4, data_bytes + terminating_bytes + 36);  // 32-bit field: wraps for huge files
  std::memcpy(h + 8, "WAVE", 4);
  std::memcpy(h + 12, "fmt ", 4);
  PutLE32(h + 16, 16);
  // The record's first 16 bytes, field by field so the header is little-endian anywhere.
  PutLE16(h + 20, format->format_tag);
  PutLE16(h + 22, format->channels);
  PutLE32(h + 24, format->samples_per_sec);
  PutLE32(h + 28, format->avg_bytes_per_sec);
  PutLE16(h + 32, format->block_align);
  PutLE16(h + 34, format->bits_per_sample);
  std::memcpy(h + 36, "data", 4);
  // Trailing bytes are left out here, so a reader does not take them for audio.
  PutLE32(h + 40, data_bytes);
  return 0;
}

}  // namespace APE
