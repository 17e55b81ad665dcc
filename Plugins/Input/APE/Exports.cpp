// The plug-in's exported C functions. No exception crosses this boundary.
#include <new>

#include "KPAPEFileInfo.h"
#include "KPAPEInputSource.h"
#include "ModuleMain.h"
#include "codec/WaveHeader.h"
#include "vo_daz/vo_daz.h"

// When the module's start-up failed (on POSIX dlopen cannot be refused), the object
// exports refuse.
extern "C" VODAZ_EXPORT IVXAudioInput* GetInputSource(IVXReaderFactory* factory) {
  if (!factory || !VXPluginStarted()) return nullptr;
  return new (std::nothrow) CKPAPEInputSource(factory);
}

extern "C" VODAZ_EXPORT int32_t GetFileInfo(IVXReaderFactory* factory, IVXAudioFileInfo** out) {
  if (!out) return 0;
  *out = nullptr;
  if (!factory || !VXPluginStarted()) return 0;
  *out = new (std::nothrow) CKPAPEFileInfo(factory);
  return *out ? 1 : 0;
}

extern "C" VODAZ_EXPORT int32_t FillWaveFormatEx(VXWaveFormatEx* format, int32_t sample_rate, int16_t bits_per_sample,
                                                 int16_t channels) {
  if (!format) return -1;
  return APE::FillWaveFormatEx(format, sample_rate, bits_per_sample, channels);
}

extern "C" VODAZ_EXPORT int32_t FillWaveHeader(VXWaveHeader* header, uint32_t data_bytes, const VXWaveFormatEx* format,
                                               uint32_t terminating_bytes) {
  if (!header || !format) return -1;
  return APE::FillWaveHeader(header, data_bytes, format, terminating_bytes);
}
