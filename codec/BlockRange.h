// The block range a decompressor serves and the answers both decoders give for it: clamping,
// seek targets, milliseconds, the ranged WAV header, the range bitrate and the 2000-series
// queries. One implementation, so the frame decoder and the legacy decoder cannot disagree.
#pragma once

#include <cstdint>

#include "vo_daz/vo_daz.h"

namespace APE {

class CAPEStreamInfo;

// Milliseconds of a block count: blocks x 1000 / sample rate, truncated towards zero and held
// to the 32-bit range (a rate of 1 Hz would otherwise wrap); 0 below 1 Hz.
std::int32_t BlocksToMs(std::int64_t blocks, std::int64_t sample_rate);

class CBlockRange {
 public:
  CBlockRange() = default;

  // Reads the stream's totals and wave format and clamps [start, finish): -1 or a negative
  // start is the stream's start, -1 or a negative finish its end, both are held to the total,
  // and a finish before the start makes the range empty. Ranged: not the whole stream.
  void Set(const CAPEStreamInfo& info, std::int32_t start_block, std::int32_t finish_block);

  std::int64_t start() const { return start_; }
  std::int64_t finish() const { return finish_; }
  std::int64_t blocks() const { return finish_ - start_; }
  bool ranged() const { return ranged_; }

  // Blocks from absolute block `current` to the finish (never negative).
  std::int64_t BlocksLeft(std::int64_t current) const;
  // The absolute block a seek to `offset` (counted from the range's start) lands on: past the
  // finish the last block of the range, before the start the start.
  std::int64_t SeekTarget(std::int64_t offset) const;

  // The queries the range answers: 2000 to 2005, and for a ranged decompressor 1011, 1012,
  // 1024 and 1025. `current_block` is absolute; `bitrate_frame` is the frame 2004 reports.
  // False for any other id (the caller passes it on).
  bool Answer(const CAPEStreamInfo& info, int id, std::intptr_t arg1, std::intptr_t arg2, std::int64_t current_block,
              std::int64_t bitrate_frame, std::int64_t* answer) const;

  // Average bitrate (kbit/s) of the range; the stream's own for an unranged one.
  std::int64_t AverageBitrate(const CAPEStreamInfo& info) const;

 private:
  // The canonical 44-byte header for the range's PCM (query 1024 of a ranged decompressor).
  std::int64_t RangedHeader(void* buffer, std::int64_t capacity) const;

  std::int64_t start_ = 0, finish_ = 0;  // absolute, finish exclusive
  bool ranged_ = false;
  std::int64_t block_align_ = 0;
  std::int64_t sample_rate_ = 0;
  VXWaveFormatEx format_{};
};

}  // namespace APE
