// Writes tiny files of versions before 3930: the 32-byte legacy header, the seek tables and
// frames coded with the legacy entropy schemes (before 3860, 3860 to 3890, and the range
// coder of 3900 to 3929). The frames carry residual arrays chosen by the test.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/legacy/ReferenceFilters.h"

namespace vxtest {

using Bytes = std::vector<std::uint8_t>;

struct LegacyFrame {
  std::vector<Signal> residuals;        // one array per coded channel (none for a silent frame)
  std::vector<std::vector<int>> lag_a;  // level 4000: per coded channel, pairs 0..count
  std::vector<std::vector<int>> lag_b;
  std::uint32_t check = 0;    // CRC (already shifted from 3821 on) or additive checksum
  std::uint32_t special = 0;  // with format flag 2 from 3821: written when non-zero
};

struct LegacyStream {
  int version = 3800;
  int level = 2000;
  std::uint16_t flags = 32;  // 32: no stored WAV header
  int channels = 2;
  int sample_rate = 44100;
  std::uint32_t final_frame_blocks = 0;
  std::vector<LegacyFrame> frames;
};

// Blocks per frame the container derives for a legacy file.
std::uint32_t LegacyBlocksPerFrame(int version, int level);

Bytes WriteLegacyFile(const LegacyStream& file);

// The PCM bytes of channel values as the legacy decoder writes them, and the two checks.
Bytes LegacyPCM(const Signal& x, const Signal* y, int bits, int version);
std::uint32_t AdditiveChecksum(const Signal& x, const Signal* y, int bits);
std::uint32_t Crc32(const Bytes& bytes);

}  // namespace vxtest
