/*
 * Opens a stream held in memory in two steps, first the analysis alone and then the codec's open
 * call, and keeps the result of each. The read loop then pulls blocks from the decoder and gathers
 * the PCM bytes, the errors and the number of calls.
 */
#include "tests/support/DecodeSupport.h"

#include "codec/APEStreamInfo.h"

namespace vxtest {

OpenedDecoder OpenDecoder(const std::vector<std::uint8_t>& bytes, std::int32_t start, std::int32_t finish) {
  OpenedDecoder o;
  o.io = std::make_unique<CFakeIO>(bytes);
  {
    // The analysis on its own, so a test can tell a stream that is not read apart from one
    // the decoder refuses.
    int info_error = 0;
    APE::CAPEStreamInfo probe(o.io.get(), nullptr, &info_error);
    o.info_error = info_error;
    o.block_align = probe.QueryInfo(APE::kInfoBlockAlign);
  }
  o.error = 0;
  if (o.info_error) return o;
  // Drops the seeks of the analysis, so the list starts with those of the open call.
  o.io->seeks.clear();
  APE::DecoderOpenOptions options;
  options.start_block = start;
  options.finish_block = finish;
  options.initialise = false;
  APE::OpenedDecoder opened = APE::OpenDecoder(o.io.get(), options);
  o.decoder = std::move(opened.decoder);
  o.error = opened.error;
  o.reason = opened.reason;
  return o;
}

DecodeResult DecodeAll(APE::IAPEBlockSource* decoder, std::int64_t block_align, std::int32_t chunk,
                       std::int64_t max_blocks) {
  DecodeResult r;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(chunk * block_align));
  std::int64_t total = 0;
  for (;;) {
    std::int32_t got = 0;
    const int e = decoder->ReadBlocks(buffer.data(), chunk, &got);
    ++r.calls;
    // An error alone does not end the loop; blocks delivered with it are still kept.
    if (e) r.errors.push_back(e);
    if (got <= 0) break;
    r.pcm.insert(r.pcm.end(), buffer.begin(), buffer.begin() + got * block_align);
    total += got;
    // Tested after a whole chunk is stored, so the total can pass the limit: full chunks of 4096
    // with a limit of 5000 stop at 8192.
    if (total >= max_blocks) break;
  }
  return r;
}

}  // namespace vxtest
