#include "codec/APEFrameDecoder.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "codec/ByteOrder.h"
#include "codec/CRC32.h"
#include "codec/CodecErrors.h"
#include "codec/WaveHeader.h"

namespace APE {

std::int64_t MaxFrameBlocksHeld(const CAPEStreamInfo& info) {
  std::int64_t bytes = info.DataEnd();
  if (bytes <= 0 && info.io()) bytes = info.io()->GetSize();
  constexpr std::int64_t kBlocksPerByte = 8;
  const std::int64_t codable = std::max<std::int64_t>(bytes, 0) * kBlocksPerByte;
  return std::max(kLargestEncoderFrameBlocks, codable);
}

// ---- construction and initialisation ----

CAPEFrameDecoder::CAPEFrameDecoder(CAPEStreamInfo* info, int* error, std::int32_t start_block,
                                   std::int32_t finish_block)
    : info_(info) {
  if (!info_) {
    if (error) *error = Refuse(kErrorUndefined, "no stream information");
    return;
  }
  version_ = static_cast<std::int32_t>(info_->QueryInfo(kInfoFileVersion));
  if (version_ < kFrameDecoderFirstVersion) {
    if (error) *error = Refuse(kErrorUndefined, "versions before 3.93 need the legacy decoder");
    return;
  }
  block_align_ = info_->QueryInfo(kInfoBlockAlign);
  blocks_per_frame_ = info_->QueryInfo(kInfoBlocksPerFrame);
  total_frames_ = info_->QueryInfo(kInfoTotalFrames);
  channels_ = static_cast<std::int32_t>(info_->QueryInfo(kInfoChannels));
  bits_ = static_cast<std::int32_t>(info_->QueryInfo(kInfoBitsPerSample));
  range_.Set(*info_, start_block, finish_block);
  if (error) *error = kErrorSuccess;
}

CAPEFrameDecoder::~CAPEFrameDecoder() = default;

int CAPEFrameDecoder::Initialise() {
  if (initialised_) return init_error_;
  initialised_ = true;
  init_error_ = [&]() -> int {
    // State exists for 8 channels; 8-bit output is defined for mono and stereo only; the
    // converter knows 8, 16, 24 and 32 bits. Anything else would decode to garbage or nothing.
    if (channels_ < 1) return Refuse(kErrorInvalidInput, "the stream has no channels");
    if (channels_ > kMaxDecodeChannels) return Refuse(kErrorInvalidInput, "more than 8 channels");
    if (bits_ != 8 && bits_ != 16 && bits_ != 24 && bits_ != 32)
      return Refuse(kErrorInvalidInput, "bits per sample other than 8, 16, 24 or 32");
    if (bits_ == 8 && channels_ > 2) return Refuse(kErrorInvalidInput, "8-bit samples with more than two channels");
    if (block_align_ < 1 || block_align_ > 32) return Refuse(kErrorInvalidInput, "block align outside 1 to 32 bytes");
    if (blocks_per_frame_ < 1) return Refuse(kErrorInvalidInput, "frames without blocks");
    // A stream shorter than one frame (a single frame) never needs a ring of a whole frame, nor
    // does one whose bytes cannot code a whole frame: a header claiming huge frames costs memory
    // for the blocks the stream has and its bytes can hold, not for the claim.
    ring_blocks_ = std::min(
        {blocks_per_frame_, std::max<std::int64_t>(info_->QueryInfo(kInfoTotalBlocks), 1), MaxFrameBlocksHeld(*info_)});
    if (int r = ring_.Allocate(static_cast<std::uint32_t>(ring_blocks_), static_cast<std::uint32_t>(block_align_)))
      return Refuse(r, "out of memory");
    reader_.reset(new (std::nothrow) CRangeBitReader());
    if (!reader_ || reader_->SetUp(info_->io(), version_) != kErrorSuccess)
      return Refuse(kErrorCreateEntropy, "the entropy decoder cannot be set up");
    reader_->SetDataEnd(info_->DataEnd());
    layout_ = StreamLayout(static_cast<std::uint32_t>(channels_));
    predictor_count_ = channels_ <= 2 ? 2 : channels_;
    const auto level = static_cast<std::int32_t>(info_->QueryInfo(kInfoCompressionLevel));
    const DecoderDsp& dsp = CurrentDecoderDsp();
    run_ = version_ < 3950 ? dsp.run3930 : dsp.run3950;
    crc32_ = dsp.crc32;
    try {
      for (int i = 0; i < predictor_count_; ++i) {
        if (version_ < 3950)
          predictors_[i] = std::make_unique<CPredictorV3930>(level, version_, dsp.nn);
        else
          predictors_[i] = std::make_unique<CPredictorV3950>(level, version_, bits_, dsp.nn);
        raw_predictors_[i] = predictors_[i].get();
      }
      loop_ = std::make_unique<CBlockLoop>(*reader_, bit_states_, raw_predictors_,
                                           static_cast<std::uint32_t>(predictor_count_),
                                           static_cast<std::uint32_t>(channels_), version_);
    } catch (const std::bad_alloc&) {
      return Refuse(kErrorOutOfMemory, "out of memory");
    } catch (...) {
      return Refuse(kErrorInvalidInput, "a compression level this version does not have");
    }
    return kErrorSuccess;
  }();
  if (init_error_ != kErrorSuccess) return init_error_;
  return SeekToBlock(0);
}

// ---- frames ----

int CAPEFrameDecoder::Reposition(std::int64_t frame) {
  reader_positioned_ = false;
  if (!info_->HasSeekEntry(frame) || !info_->HasSeekEntry(0)) return kErrorSuccess;  // the frame will fail
  const std::int64_t p = info_->QueryInfo(kInfoSeekByte, frame);
  const std::int64_t p0 = info_->QueryInfo(kInfoSeekByte, 0);
  // Frames start on byte boundaries; the reader's words are aligned in 4-byte steps from the
  // first frame.
  const std::int64_t d = static_cast<std::int64_t>(static_cast<std::uint64_t>(p - p0) & 3u);
  const int result = reader_->FillAndReset(p - d, 8 * d);
  reader_positioned_ = result == kErrorSuccess;
  return result;
}

void CAPEFrameDecoder::StartFrame() {
  crc_ = 0xFFFFFFFFu;
  frame_error_ = false;
  special_codes_ = 0;
  stored_crc_ = 0;
  if (!reader_positioned_) {
    frame_error_ = true;  // no position for this frame: it fails without reading
    return;
  }
  stored_crc_ = reader_->DecodeValue(CBitStreamReader::kDecodeRaw32, 0);
  if (version_ > 3820 && (stored_crc_ & 0x80000000u)) {
    special_codes_ = reader_->DecodeValue(CBitStreamReader::kDecodeRaw32, 0);
    stored_crc_ &= 0x7FFFFFFFu;
  }
  ResetPredictors();
  for (auto& state : bit_states_) CRangeBitReader::ResetState(state);
  reader_->StartRangeDecoding();
  loop_->StartFrame(special_codes_);
}

void CAPEFrameDecoder::ResetPredictors() {
  for (int i = 0; i < predictor_count_; ++i) predictors_[i]->ResetState();
}

std::int64_t CAPEFrameDecoder::DecodeBlocks(std::int64_t blocks) {
  const std::int64_t held_before = ring_.BytesHeld();
  const std::int64_t start = ring_.tail();
  try {
    run_(*loop_, BlockOutput{&ring_, bits_, channels_, layout_}, blocks);
  } catch (const CodecException&) {
    // Ends the loop; the count below marks the frame as failed.
  } catch (const std::bad_alloc&) {
  }
  const std::int64_t produced = std::max<std::int64_t>(0, (ring_.BytesHeld() - held_before) / block_align_);
  if (produced != blocks) frame_error_ = true;
  // The bytes just written, in ring order: up to the wrap, then from the front.
  const std::int64_t bytes = produced * block_align_;
  if (bytes > 0) {
    if (start + bytes <= ring_.end() || ring_.tail() >= start) {
      crc_ = crc32_(crc_, ring_.bytes() + start, static_cast<std::size_t>(bytes));
    } else {
      const std::int64_t first = ring_.end() - start;
      crc_ = crc32_(crc_, ring_.bytes() + start, static_cast<std::size_t>(first));
      crc_ = crc32_(crc_, ring_.bytes(), static_cast<std::size_t>(bytes - first));
    }
  }
  frame_block_counter_ += produced;
  return produced;
}

void CAPEFrameDecoder::FinishFrame(std::int64_t frame_blocks) {
  blocks_available_ += frame_blocks;
  ++current_frame_;
  try {
    reader_->FinishRangeDecoding();
  } catch (const CodecException&) {
    frame_error_ = true;
  }
  if (((~crc_) >> 1) != stored_crc_) frame_error_ = true;
}

void CAPEFrameDecoder::HandleFailedFrame(std::int64_t frame_blocks, bool complete, std::int64_t decoded_in_frame,
                                         int* result) {
  if (complete) {
    blocks_available_ -= frame_blocks;
    --current_frame_;
  }
  ring_.Retract(decoded_in_frame * block_align_);
  // Back to the failed frame's boundary.
  frame_block_counter_ -= decoded_in_frame;
  frame_error_ = false;
  if (!retried_) {
    retried_ = true;
    RecordRetriedFrame(current_frame_);
    for (int i = 0; i < predictor_count_; ++i) predictors_[i]->SetInterimMode(true);
    if (current_frame_ < total_frames_) Reposition(current_frame_);
    return;  // decoded again by the next pass
  }
  // Failed twice: silence of its length, and decoding resumes with the next frame instead of
  // failing on this one for ever.
  silence_remaining_ += frame_blocks;
  *result = kErrorInvalidChecksum;
  RecordFailedFrame(current_frame_);
  ++current_frame_;
  if (current_frame_ < total_frames_) Reposition(current_frame_);
}

int CAPEFrameDecoder::FillFrameBuffer() {
  int result = kErrorSuccess;
  std::int64_t free_blocks = ring_.BytesFree() / block_align_;
  while (free_blocks > 0) {
    if (silence_remaining_ > 0) {
      const std::int64_t silent = std::min(free_blocks, silence_remaining_);
      const std::uint8_t fill = bits_ == 8 ? 127 : 0;
      ring_.FillBlocks(fill, silent);
      silence_remaining_ -= silent;
      free_blocks -= silent;
      blocks_available_ += silent;
      frame_block_counter_ += silent;
      if (free_blocks == 0) break;
    }
    const std::int64_t frame_blocks = info_->QueryInfo(kInfoFrameBlocks, current_frame_);
    if (frame_blocks < 0) break;  // past the last frame
    const std::int64_t done_in_frame = frame_block_counter_ % blocks_per_frame_;
    if (done_in_frame == 0) {
      try {
        StartFrame();
      } catch (const CodecException&) {
        frame_error_ = true;
      }
      // Longer than the ring: more blocks than the stream's bytes can code. Decoding it would
      // fail on the way; it fails here, before it fills the ring.
      if (frame_blocks > ring_blocks_) frame_error_ = true;
    }
    std::int64_t wanted = 0, produced = 0;
    if (!frame_error_) {
      wanted = std::min(frame_blocks - done_in_frame, free_blocks);
      produced = DecodeBlocks(wanted);
    }
    const bool complete = !frame_error_ && done_in_frame + wanted >= frame_blocks;
    if (complete) FinishFrame(frame_blocks);
    if (frame_error_) HandleFailedFrame(frame_blocks, complete, done_in_frame + produced, &result);
    free_blocks = ring_.BytesFree() / block_align_;
  }
  return result;
}

int CAPEFrameDecoder::FillNextFrame() {
  ring_.SetHoldLimit(ring_.BytesHeld() + blocks_per_frame_ * block_align_);
  const int result = FillFrameBuffer();
  ring_.SetHoldLimit(-1);
  return result;
}

// ---- the interface ----

int CAPEFrameDecoder::ReadBlocks(void* destination, std::int32_t blocks, std::int32_t* retrieved) {
  if (retrieved) *retrieved = 0;
  if (!info_) return kErrorUndefined;
  if (!initialised_) {
    if (int r = Initialise()) return r;
  } else if (init_error_) {
    return init_error_;
  }
  std::int64_t wanted = std::min<std::int64_t>(blocks, range_.BlocksLeft(current_block_));
  if (wanted <= 0) return kErrorSuccess;
  if (!destination) return kErrorBadParameter;
  auto* out = static_cast<std::uint8_t*>(destination);
  int result = kErrorSuccess;
  std::int64_t total = 0;
  std::int64_t handed = 0;
  do {
    // Decoded blocks go out first; a frame is decoded only when they do not suffice, so the
    // first block after a seek waits for no more than its own frame.
    if (blocks_available_ < wanted) {
      if (int r = FillNextFrame()) result = r;
    }
    handed = std::min(wanted, blocks_available_);
    if (handed > 0) {
      ring_.Take(out, handed * block_align_);
      out += handed * block_align_;
      blocks_available_ -= handed;
      wanted -= handed;
      total += handed;
    }
  } while (wanted > 0 && handed > 0);
  current_block_ += total;
  if (retrieved) *retrieved = static_cast<std::int32_t>(total);
  return result;
}

int CAPEFrameDecoder::SeekToBlock(std::int32_t block) {
  if (!info_) return kErrorUndefined;
  if (!initialised_) {
    // Initialisation ends with a seek to block 0.
    if (int r = Initialise()) return r;
    if (block == 0) return kErrorSuccess;
  } else if (init_error_) {
    return init_error_;
  }
  const std::int64_t target = range_.SeekTarget(block);
  const std::int64_t frame = target / blocks_per_frame_;
  std::int64_t skip = target % blocks_per_frame_;
  current_block_ = frame * blocks_per_frame_;
  frame_block_counter_ = current_block_;
  current_frame_ = frame;
  blocks_available_ = 0;
  silence_remaining_ = 0;
  frame_error_ = false;
  ring_.Empty();
  if (frame < total_frames_) {
    if (int r = Reposition(frame)) return Refuse(r, "the frame of the seek target cannot be read");
  }
  if (skip == 0) return kErrorSuccess;
  // Only the frame that holds the target is decoded (a retry and the silence of a failed frame
  // included); the blocks in front of the target are then dropped unread.
  FillNextFrame();
  if (blocks_available_ < skip) return Refuse(kErrorUndefined, "the frame of the seek target cannot be decoded");
  ring_.Discard(skip * block_align_);
  blocks_available_ -= skip;
  current_block_ += skip;
  return kErrorSuccess;
}

std::int64_t CAPEFrameDecoder::QueryInfo(int id, std::intptr_t arg1, std::intptr_t arg2) {
  if (!info_) return -1;
  if (id == kInfoCurrentFrame) return current_frame_;
  std::int64_t answer = 0;
  if (range_.Answer(*info_, id, arg1, arg2, current_block_, current_frame_, &answer)) return answer;
  return info_->QueryInfo(id, arg1, arg2);
}

}  // namespace APE
