// The loop decode and verify share: every block of an opened decoder, handed to a sink, with
// progress and a check for interrupts between chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "codec/APEBlockSource.h"
#include "tools/vodaz/Progress.h"

namespace vodaz_cli {

struct DecodeOutcome {
  std::int64_t done_blocks = 0;
  std::int64_t total_blocks = 0;
  bool damaged = false;  // a frame failed its check (it was handed on as silence)
  int error = 0;         // another decoder result that stopped the loop, or 0
  bool complete() const { return !damaged && error == 0 && done_blocks == total_blocks; }
};

using PcmSink = std::function<void(const void* data, std::size_t bytes)>;

// Throws Interrupted when an interrupt arrives; whatever the sink throws passes through.
DecodeOutcome DecodeAll(APE::IAPEBlockSource& decoder, Progress& progress, const PcmSink& sink);
// The same from the decoder's position on, adding to `outcome` (whose done blocks are those
// before that position).
void DecodeRest(APE::IAPEBlockSource& decoder, Progress& progress, const PcmSink& sink, DecodeOutcome* outcome);

}  // namespace vodaz_cli
