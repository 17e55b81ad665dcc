// Decodes a file made by the fixture encoder with the project's own decoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vxtest {

struct Decoded {
  int open_error = 0;  // stream information or decompressor creation
  int read_error = 0;  // last ReadBlocks result (1009: a frame failed its CRC twice)
  std::int64_t total_blocks = 0;
  std::vector<std::uint8_t> wav;  // WAV header (query 1024), PCM, terminating data (query 1025)
};

// The whole file through CAPEStreamInfo and CreateDecompressor, read in pieces of `chunk`
// blocks so frames are handed out across several calls.
Decoded DecodeApe(const std::vector<std::uint8_t>& file, std::int32_t chunk = 4096);

}  // namespace vxtest
