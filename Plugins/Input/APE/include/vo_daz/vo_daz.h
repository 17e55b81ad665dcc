// The plug-in's exported C functions: what the host sees of the library.
#pragma once

#include <stdint.h>

#if defined(_WIN32)
#define VODAZ_EXPORT __declspec(dllexport)
#else
#define VODAZ_EXPORT __attribute__((visibility("default")))
#endif

#pragma pack(push, 1)
// The PCM wave format record (the 18-byte WAVEFORMATEX layout), little-endian.
typedef struct VXWaveFormatEx {
  uint16_t format_tag;
  uint16_t channels;
  uint32_t samples_per_sec;
  uint32_t avg_bytes_per_sec;
  uint16_t block_align;
  uint16_t bits_per_sample;
  uint16_t extra_size;
} VXWaveFormatEx;

// The canonical 44-byte WAV header.
typedef struct VXWaveHeader {
  uint8_t bytes[44];
} VXWaveHeader;
#pragma pack(pop)

#ifdef __cplusplus
class IVXAudioInput;
class IVXAudioFileInfo;
class IVXReaderFactory;
#else
typedef struct IVXAudioInput IVXAudioInput;
typedef struct IVXAudioFileInfo IVXAudioFileInfo;
typedef struct IVXReaderFactory IVXReaderFactory;
#endif

#ifdef __cplusplus
static_assert(sizeof(VXWaveFormatEx) == 18, "wave format record is 18 bytes");
static_assert(sizeof(VXWaveHeader) == 44, "WAV header is 44 bytes");
extern "C" {
#endif

// An audio input source bound to the factory (not yet opened), or null.
VODAZ_EXPORT IVXAudioInput* GetInputSource(IVXReaderFactory* factory);
// Stores a file information provider bound to the factory through out and answers 1;
// 0 when out is null or the provider cannot be had.
VODAZ_EXPORT int32_t GetFileInfo(IVXReaderFactory* factory, IVXAudioFileInfo** out);
VODAZ_EXPORT int32_t FillWaveFormatEx(VXWaveFormatEx* format, int32_t sample_rate, int16_t bits_per_sample,
                                      int16_t channels);
VODAZ_EXPORT int32_t FillWaveHeader(VXWaveHeader* header, uint32_t data_bytes, const VXWaveFormatEx* format,
                                    uint32_t terminating_bytes);

#ifdef __cplusplus
}
#endif
