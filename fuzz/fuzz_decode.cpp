// Opens arbitrary bytes as an APE file through a memory source and decodes all of it: every
// query, a full sequential decode, and seeks, must stay in bounds and finish.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/APEBlockSource.h"
#include "codec/APEStreamInfo.h"
#include "codec/Decompressor.h"
#include "codec/MemoryIO.h"
#include "vo_daz/vo_daz.h"

namespace {

// The work per input is bounded, as video decoders' fuzzers bound picture sizes, so that the
// fuzzer runs thousands of inputs a second instead of spending them on a few long frames:
// every frame is decoded whole (and again for each seek into it), at about a microsecond a
// block under the sanitizers. A stream whose largest frame (a frame's blocks, or the whole
// stream when it is shorter) exceeds kMaxFrameBlocks is parsed and queried but not decoded;
// frames of every size, up to the largest ring, are the decoder tests' business.
constexpr std::int64_t kMaxFrameBlocks = 1 << 11;
// Blocks read in order per decoder: the format allows 2^31 blocks of silence, valid but
// saying nothing new here.
constexpr std::int64_t kMaxBlocks = 1 << 11;

void Exercise(APE::IAPEBlockSource& source, std::int64_t align) {
  constexpr std::int32_t kChunk = 1000;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kChunk * align));
  std::int64_t total = 0;
  while (total < kMaxBlocks) {
    std::int32_t got = 0;
    source.ReadBlocks(buffer.data(), kChunk, &got);
    if (got <= 0) break;
    total += got;
  }
  // Two seeks that decode (the middle, the last block) and two that must be refused.
  const std::int64_t range = source.QueryInfo(APE::kInfoTotalRangeBlocks, 0, 0);
  for (std::int64_t target : {range / 2, range - 1, std::int64_t{-3}, range + 10}) {
    if (source.SeekToBlock(static_cast<std::int32_t>(target)) != 0) continue;
    std::int32_t got = 0;
    source.ReadBlocks(buffer.data(), kChunk, &got);
  }
  for (int id = 2000; id <= 2006; ++id) source.QueryInfo(id, 0, 0);
}

void Query(APE::CAPEStreamInfo& info) {
  const std::int64_t frames = info.QueryInfo(APE::kInfoTotalFrames);
  for (std::int64_t frame : {std::int64_t{-1}, std::int64_t{0}, frames / 2, frames - 1, frames}) {
    for (int id :
         {APE::kInfoFrameBitrate, APE::kInfoSeekBit, APE::kInfoSeekByte, APE::kInfoFrameBytes, APE::kInfoFrameBlocks})
      info.QueryInfo(id, static_cast<std::intptr_t>(frame));
  }
  std::vector<std::uint8_t> buffer(1 << 16);
  const std::int64_t header = info.QueryInfo(APE::kInfoWavHeaderBytes);
  if (header >= 0 && header <= static_cast<std::int64_t>(buffer.size()))
    info.QueryInfo(APE::kInfoWavHeaderData, reinterpret_cast<std::intptr_t>(buffer.data()),
                   static_cast<std::intptr_t>(buffer.size()));
  const std::int64_t terminating = info.QueryInfo(APE::kInfoWavTerminatingBytes);
  if (terminating >= 0 && terminating <= static_cast<std::int64_t>(buffer.size()))
    info.QueryInfo(APE::kInfoWavTerminatingData, reinterpret_cast<std::intptr_t>(buffer.data()),
                   static_cast<std::intptr_t>(buffer.size()));
  VXWaveFormatEx format{};
  info.QueryInfo(APE::kInfoWaveFormatEx, reinterpret_cast<std::intptr_t>(&format));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  APE::CMemoryIO io(data, size);
  int error = 0;
  auto* info = new APE::CAPEStreamInfo(&io, nullptr, &error);
  if (error) {
    delete info;
    return 0;
  }
  Query(*info);
  const std::int64_t align = info->QueryInfo(APE::kInfoBlockAlign);
  if (align < 1 || align > 32) {
    delete info;
    return 0;
  }
  const std::int64_t total = info->QueryInfo(APE::kInfoTotalBlocks);
  const std::int64_t frame_blocks =
      std::min(info->QueryInfo(APE::kInfoBlocksPerFrame), std::max<std::int64_t>(total, 1));
  if (frame_blocks > kMaxFrameBlocks) {
    delete info;
    return 0;
  }
  APE::APEBlockSourcePtr source(APE::CreateDecompressor(info, -1, -1, &error));
  if (source) Exercise(*source, align);
  // A ranged decoder over the middle of the stream.
  auto* ranged_info = new APE::CAPEStreamInfo(&io, nullptr, &error);
  if (error) {
    delete ranged_info;
    return 0;
  }
  APE::APEBlockSourcePtr ranged(APE::CreateDecompressor(ranged_info, static_cast<std::int32_t>(total / 3),
                                                        static_cast<std::int32_t>(total - total / 3), &error));
  if (ranged) Exercise(*ranged, align);
  return 0;
}
