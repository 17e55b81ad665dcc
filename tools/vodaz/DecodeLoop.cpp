/*
 * Pulls PCM from a decoder in chunks and passes each to the sink before the next read reuses the
 * buffer. DecodeAll fills in the total and starts the count at zero, while DecodeRest continues a
 * count the caller already holds.
 */
#include "tools/vodaz/DecodeLoop.h"

#include <vector>

#include "codec/APEStreamInfo.h"
#include "codec/CodecErrors.h"
#include "tools/vodaz/Command.h"

namespace vodaz_cli {

DecodeOutcome DecodeAll(APE::IAPEBlockSource& decoder, Progress& progress, const PcmSink& sink) {
  DecodeOutcome outcome;
  outcome.total_blocks = decoder.QueryInfo(APE::kInfoTotalRangeBlocks, 0, 0);
  DecodeRest(decoder, progress, sink, &outcome);
  return outcome;
}

void DecodeRest(APE::IAPEBlockSource& decoder, Progress& progress, const PcmSink& sink, DecodeOutcome* outcome_out) {
  DecodeOutcome& outcome = *outcome_out;
  const std::int64_t align = decoder.QueryInfo(APE::kInfoBlockAlign, 0, 0);
  constexpr std::int32_t kChunk = 16384;
  // Room for one full chunk: at 4 bytes a block, 16384 * 4 = 65536 bytes.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kChunk * align));
  for (;;) {
    CheckInterrupt();
    std::int32_t got = 0;
    const int result = decoder.ReadBlocks(buffer.data(), kChunk, &got);
    if (result == APE::kErrorInvalidChecksum) {
      // Not a reason to stop: blocks delivered with this result still reach the sink.
      outcome.damaged = true;
    } else if (result != APE::kErrorSuccess) {
      outcome.error = result;
      break;
    }
    if (got <= 0) break;
    sink(buffer.data(), static_cast<std::size_t>(got * align));
    outcome.done_blocks += got;
    progress.Update(outcome.done_blocks);
  }
  progress.Clear();
}

}  // namespace vodaz_cli
