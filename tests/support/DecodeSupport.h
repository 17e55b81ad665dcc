// Opening APE bytes through the codec's open call and decoding them, for every test program.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codec/APEBlockSource.h"
#include "codec/Decompressor.h"
#include "tests/support/FakeIO.h"

namespace vxtest {

struct OpenedDecoder {
  std::unique_ptr<CFakeIO> io;  // records the decoder's seeks
  APE::APEDecompressorPtr decoder;
  int info_error = -12345;  // the analysis of the stream alone
  int error = -12345;       // the open call's code (0 when the analysis already failed)
  const char* reason = "";
  std::int64_t block_align = 0;
};

// The decoder for blocks [start, finish) (-1: the stream's start or end), not initialised, so
// a test sees the first read or seek set it up.
OpenedDecoder OpenDecoder(const std::vector<std::uint8_t>& bytes, std::int32_t start = -1, std::int32_t finish = -1);

struct DecodeResult {
  std::vector<std::uint8_t> pcm;
  std::vector<int> errors;  // every non-zero ReadBlocks result, in order
  int calls = 0;
};

// Reads until a call delivers nothing, `chunk` blocks per call.
DecodeResult DecodeAll(APE::IAPEBlockSource* decoder, std::int64_t block_align, std::int32_t chunk = 4096,
                       std::int64_t max_blocks = 1 << 26);

}  // namespace vxtest
