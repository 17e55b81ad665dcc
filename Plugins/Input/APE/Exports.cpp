// The plug-in's exported C functions. No exception crosses this boundary.
#include "codec/WaveHeader.h"
#include "vo_daz/vo_daz.h"

extern "C" VODAZ_EXPORT int32_t FillWaveFormatEx(VXWaveFormatEx* format, int32_t sample_rate,
                                                 int16_t bits_per_sample, int16_t channels) {
  if (!format) return -1;
  return APE::FillWaveFormatEx(format, sample_rate, bits_per_sample, channels);
}

extern "C" VODAZ_EXPORT int32_t FillWaveHeader(VXWaveHeader* header, uint32_t data_bytes,
                                               const VXWaveFormatEx* format, uint32_t terminating_bytes) {
  if (!header || !format) return -1;
  return APE::FillWaveHeader(header, data_bytes, format, terminating_bytes);
}
