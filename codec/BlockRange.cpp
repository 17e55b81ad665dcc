/*
 * Clamps a requested block range to the stream once, then answers queries from the stored result.
 * Set must run first: the bounds, sample rate, block align and wave format it stores feed the
 * other methods, and before it the range is empty. Answer is the dispatcher, calling RangedHeader,
 * AverageBitrate and BlocksToMs, and returns false for ids it does not handle. Block positions are
 * held as absolute, so offsets from the range's start are converted on the way in or out.
 */
#include "codec/BlockRange.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "codec/APEBlockSource.h"
#include "codec/APEStreamInfo.h"
#include "codec/CodecErrors.h"
#include "codec/WaveHeader.h"

namespace APE {

std::int32_t BlocksToMs(std::int64_t blocks, std::int64_t sample_rate) {
  if (sample_rate < 1) return 0;
  // Computed in double because blocks * 1000 could overflow 64 bits; 22050 blocks at 44100 Hz give
  // 500.
  const double ms = static_cast<double>(blocks) * 1000.0 / static_cast<double>(sample_rate);
  // Checked before the cast: converting a double outside the target's range is undefined.
  if (ms >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (ms <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(ms);
}

void CBlockRange::Set(const CAPEStreamInfo& info, std::int32_t start_block, std::int32_t finish_block) {
  const std::int64_t total = info.QueryInfo(kInfoTotalBlocks);
  start_ = start_block < 0 ? 0 : std::min<std::int64_t>(start_block, total);
  finish_ = finish_block < 0 ? total : std::min<std::int64_t>(finish_block, total);
  // Must follow both clamps. With a total of 1000, a request of 800 to 300 becomes 800 to 800, so
  // blocks() is 0 and never negative.
  finish_ = std::max(finish_, start_);
  // Judged on the clamped bounds, so an explicit 0 to total counts as the whole stream.
  ranged_ = start_ != 0 || finish_ != total;
  block_align_ = info.QueryInfo(kInfoBlockAlign);
  sample_rate_ = info.QueryInfo(kInfoSampleRate);
  info.QueryInfo(kInfoWaveFormatEx, reinterpret_cast<std::intptr_t>(&format_));
}

std::int64_t CBlockRange::BlocksLeft(std::int64_t current) const {
  return std::max<std::int64_t>(0, finish_ - current);
}

std::int64_t CBlockRange::SeekTarget(std::int64_t offset) const {
  std::int64_t target = offset + start_;
  // The finish test comes first so that the start wins in an empty range: for 100 to 100, offset 0
  // goes to 99 and back to 100. For 100 to 200, offset 150 lands on 199.
  if (target >= finish_) target = finish_ - 1;
  if (target < start_) target = start_;
  return target;
}

std::int64_t CBlockRange::AverageBitrate(const CAPEStreamInfo& info) const {
  if (!ranged_) return info.QueryInfo(kInfoAverageBitrate);
  const std::int64_t bpf = info.QueryInfo(kInfoBlocksPerFrame);
  const std::int64_t total_frames = info.QueryInfo(kInfoTotalFrames);
  // Both are divisors below, so a zero must leave here.
  if (bpf < 1 || sample_rate_ < 1) return 0;
  const std::int64_t s = start_ / bpf;
  const std::int64_t e = (finish_ - 1 + bpf) / bpf;
  std::int64_t bytes = info.QueryInfo(kInfoFrameBytes, s) * (start_ % bpf) / bpf;
  if (e != s) bytes += info.QueryInfo(kInfoFrameBytes, e) * (finish_ % bpf) / bpf;
  // The whole frames in between. Frame sizes are differences of consecutive seek positions, so
  // their sum telescopes: constant time even for a hostile stream of 2^31 one-block frames.
  const std::int64_t m = std::min(e, total_frames);
  if (s + 1 < m) {
    // With 10 frames, s = 2 and m = 10, last is 9: the seek difference covers frames 3 to 8 and
    // frame 9 is added by its own size. With m = 7 the difference alone covers 3 to 6.
    const std::int64_t last = m == total_frames ? m - 1 : m;  // the last frame's size is not a difference
    bytes += info.QueryInfo(kInfoSeekByte, last) - info.QueryInfo(kInfoSeekByte, s + 1);
    if (last != m) bytes += info.QueryInfo(kInfoFrameBytes, last);
  }
  // Bits per millisecond equal kbit/s: 40000 bytes over 2000 ms give 160.
  const double ms_d = static_cast<double>(finish_ - start_) * 1000.0 / static_cast<double>(sample_rate_);
  const std::int64_t ms = ms_d >= 9.2e18 ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(ms_d);
  // A damaged seek table (positions that go backwards) must not give a negative rate.
  return ms == 0 || bytes <= 0 ? 0 : bytes * 8 / ms;
}

std::int64_t CBlockRange::RangedHeader(void* buffer, std::int64_t capacity) const {
  if (!buffer || capacity < 44) return kErrorUndefined;
  VXWaveHeader header{};
  APE::FillWaveHeader(&header, static_cast<std::uint32_t>(block_align_ * (finish_ - start_)), &format_, 0);
  std::memcpy(buffer, header.bytes, sizeof header.bytes);
  return kErrorSuccess;
}

bool CBlockRange::Answer(const CAPEStreamInfo& info, int id, std::intptr_t arg1, std::intptr_t arg2,
                         std::int64_t current_block, std::int64_t bitrate_frame, std::int64_t* answer) const {
  if (ranged_) {
    // A range is handed out with a header of its own and without the file's trailing data.
    switch (id) {
      case kInfoWavHeaderBytes:
        *answer = 44;
        return true;
      case kInfoWavTerminatingBytes:
      case kInfoWavTerminatingData:
        *answer = 0;
        return true;
      // arg1 is the buffer's address and arg2 its capacity. The answer is a result code, so a
      // refused buffer still counts as answered.
      case kInfoWavHeaderData:
        *answer = RangedHeader(reinterpret_cast<void*>(arg1), arg2);
        return true;
      default:
        break;
    }
  }
  switch (id) {
    case kInfoCurrentBlock:
      *answer = std::max<std::int64_t>(current_block - start_, 0);
      return true;
    case kInfoCurrentMs:
      *answer = BlocksToMs(current_block, sample_rate_);
      return true;  // from the file's start
    case kInfoTotalRangeBlocks:
      *answer = blocks();
      return true;
    case kInfoTotalRangeMs:
      *answer = BlocksToMs(blocks(), sample_rate_);
      return true;
    case kInfoCurrentBitrate:
      *answer = info.QueryInfo(kInfoFrameBitrate, static_cast<std::intptr_t>(bitrate_frame));
      return true;
    case kInfoAverageRangeBitrate:
      *answer = AverageBitrate(info);
      return true;
    default:
      return false;
  }
}

}  // namespace APE
