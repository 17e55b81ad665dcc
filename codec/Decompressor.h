// The one place that chooses the decoder for a stream: CAPEFrameDecoder from version 3930 on,
// the legacy decoder before it.
#pragma once

#include <cstdint>

#include "codec/APEBlockSource.h"
#include "codec/APEStreamInfo.h"

namespace APE {

// Builds a decompressor over an analysed stream for blocks [start, finish) (-1: the start or
// the end of the stream). The decompressor takes over `info`; on every failure `info` has been
// destroyed, the result is null and *error holds the code. The caller sets *error to 0 first;
// a non-zero *error on entry destroys `info` and returns null.
IAPEBlockSource* CreateDecompressor(CAPEStreamInfo* info, std::int32_t start_block, std::int32_t finish_block,
                                    int* error);

}  // namespace APE
