// The decompressor of files of version 3930 and later: frames through the range decoder, the
// predictors and the channel coupling into WAV-order PCM, checked by each frame's CRC, handed
// out only for finished frames, for a block range, with block-accurate seeks.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codec/APEStreamInfo.h"
#include "codec/BlockLoop.h"
#include "codec/BlockRange.h"
#include "codec/DecoderDsp.h"
#include "codec/DecompressorBase.h"
#include "codec/OutputRing.h"
#include "codec/PredictorV3930.h"
#include "codec/PredictorV3950.h"
#include "codec/RangeBitReader.h"
#include "vo_daz/vo_daz.h"

namespace APE {

inline constexpr int kMaxDecodeChannels = 8;  // predictor and entropy state exist for 8 channels
// The first version decoded frame by frame (from any frame on); older streams take the legacy
// decoder.
inline constexpr std::int64_t kFrameDecoderFirstVersion = 3930;
// The longest frame an encoder writes: 73,728 × 16 blocks, at the insane level.
inline constexpr std::int64_t kLargestEncoderFrameBlocks = 1179648;

// The most blocks a frame of this stream can hold: every block a frame codes takes at least
// one bit of the frame data (the range decoder's likeliest symbol costs 1.7 bits), so no frame
// holds more than 8 blocks per byte of the stream, however many its header claims; never less
// than the longest frame an encoder writes, whose silent frames take a few bytes only. The
// decoder's ring holds a frame of this size at most, and a longer frame fails as damaged.
std::int64_t MaxFrameBlocksHeld(const CAPEStreamInfo& info);

class CAPEFrameDecoder final : public CAPEDecompressorBase {
 public:
  // Takes over `info` (destroyed with this object, also when construction fails). *error: 0,
  // or -1 for a version below 3930. start/finish: -1 or out of range clamp to the stream.
  CAPEFrameDecoder(CAPEStreamInfo* info, int* error, std::int32_t start_block, std::int32_t finish_block);
  ~CAPEFrameDecoder();
  VX_IMPLEMENT_DESTROY(CAPEFrameDecoder)

  int ReadBlocks(void* destination, std::int32_t blocks, std::int32_t* retrieved) override;
  int SeekToBlock(std::int32_t block) override;
  std::int64_t QueryInfo(int id, std::intptr_t arg1, std::intptr_t arg2) override;

 private:
  int Initialise();
  int FillFrameBuffer();
  // FillFrameBuffer up to one frame more than the ring holds: from a frame boundary, exactly
  // the next frame (its retry or silence included) and nothing of the one after it.
  int FillNextFrame();
  void StartFrame();
  std::int64_t DecodeBlocks(std::int64_t blocks);
  void FinishFrame(std::int64_t frame_blocks);
  void HandleFailedFrame(std::int64_t frame_blocks, bool complete, std::int64_t decoded_in_frame, int* result);
  void ResetPredictors();
  int Reposition(std::int64_t frame);

  std::unique_ptr<CAPEStreamInfo> info_;
  std::int64_t block_align_ = 0;
  std::int64_t blocks_per_frame_ = 0;
  std::int64_t total_frames_ = 0;
  std::int32_t version_ = 0;
  std::int32_t channels_ = 0;
  std::int32_t bits_ = 0;
  CBlockRange range_;
  std::int64_t current_block_ = 0;
  std::int64_t current_frame_ = 0;

  std::uint32_t crc_ = 0xFFFFFFFFu;
  std::uint32_t stored_crc_ = 0;
  std::uint32_t special_codes_ = 0;
  bool frame_error_ = false;
  bool retried_ = false;
  bool reader_positioned_ = false;        // false when the current frame could not be located
  std::int64_t frame_block_counter_ = 0;  // blocks since the last frame boundary, mod blocks per frame
  std::int64_t blocks_available_ = 0;
  std::int64_t silence_remaining_ = 0;

  std::unique_ptr<CRangeBitReader> reader_;
  BitReaderState bit_states_[kMaxDecodeChannels];
  // CPredictorV3930 below version 3950, CPredictorV3950 from it on; the loop and its run from
  // the dispatch table (the stream's tier, taken once at initialisation) know which.
  std::unique_ptr<CPredictorBase> predictors_[kMaxDecodeChannels];
  CPredictorBase* raw_predictors_[kMaxDecodeChannels] = {};
  std::unique_ptr<CBlockLoop> loop_;
  BlockRun run_ = nullptr;
  CRC32Function crc32_ = nullptr;
  int predictor_count_ = 0;
  ChannelLayout layout_ = ChannelLayout::kMono;

  COutputRing ring_;
  std::int64_t ring_blocks_ = 0;  // the longest frame the ring holds
  bool initialised_ = false;
  int init_error_ = 0;
};

}  // namespace APE
