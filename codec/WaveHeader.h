// PCM wave format records and canonical 44-byte WAV headers.
#pragma once

#include <cstdint>

#include "vo_daz/vo_daz.h"

namespace APE {

int FillWaveFormatEx(VXWaveFormatEx* format, std::int32_t sample_rate, std::int16_t bits_per_sample,
                     std::int16_t channels);
int FillWaveHeader(VXWaveHeader* header, std::uint32_t data_bytes, const VXWaveFormatEx* format,
                   std::uint32_t terminating_bytes);

}  // namespace APE
