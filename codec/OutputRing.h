// The frame decoder's output ring: decoded PCM of finished frames, handed out in WAV order.
#pragma once

#include <cstdint>
#include <memory>

namespace APE {

// Decoded PCM of finished (and the current) frames; a whole frame plus 4096 blocks fit, so a
// frame is never split by a full ring and finished frames come out in at most two pieces.
class COutputRing {
 public:
  // 0 or kErrorOutOfMemory.
  int Allocate(std::uint32_t blocks_per_frame, std::uint32_t block_align);
  void Empty() {
    head_ = tail_ = 0;
    end_ = size_;
  }
  std::int64_t BytesHeld() const { return tail_ >= head_ ? tail_ - head_ : end_ - head_ + tail_; }
  std::int64_t BytesFree() const {
    const std::int64_t free = tail_ < head_ ? head_ - tail_ - 1 : (size_ - reserve_ - tail_) + head_ - 1;
    if (limit_ < 0) return free;
    const std::int64_t below_limit = limit_ - BytesHeld();
    return below_limit < free ? (below_limit > 0 ? below_limit : 0) : free;
  }
  // Caps the bytes held as BytesFree reports them (a seek fills one frame, no more); a
  // negative limit lifts the cap.
  void SetHoldLimit(std::int64_t bytes) { limit_ = bytes; }
  // Where the next block is written; Commit moves past it (a block never crosses the end).
  std::uint8_t* Tail() { return bytes_.get() + tail_; }
  void CommitBlock() {
    tail_ += align_;
    if (tail_ >= size_ - reserve_) {
      end_ = tail_;
      tail_ = 0;
    }
  }
  // The blocks that can be written from Tail() on before the wrap point (at least one: the tail
  // always lies before it).
  std::int64_t BlocksBeforeWrap() const { return (size_ - reserve_ - tail_ + align_ - 1) / align_; }
  // Moves past n blocks written from Tail() on, as n CommitBlock steps would; n is at most
  // BlocksBeforeWrap().
  void CommitBlocks(std::int64_t n) {
    tail_ += n * align_;
    if (tail_ >= size_ - reserve_) {
      end_ = tail_;
      tail_ = 0;
    }
  }
  // Writes n blocks of one byte value, as n CommitBlock steps would place them.
  void FillBlocks(std::uint8_t value, std::int64_t blocks);
  std::int64_t tail() const { return tail_; }
  std::int64_t end() const { return end_; }
  const std::uint8_t* bytes() const { return bytes_.get(); }
  // Takes back the last `bytes` written (no more than are held).
  void Retract(std::int64_t bytes);
  // Copies `bytes` from the head (they must be held).
  void Take(std::uint8_t* destination, std::int64_t bytes);
  // Drops `bytes` from the head (they must be held).
  void Discard(std::int64_t bytes);

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::int64_t size_ = 0, reserve_ = 0, align_ = 0;
  std::int64_t head_ = 0, tail_ = 0, end_ = 0;
  std::int64_t limit_ = -1;
};

}  // namespace APE
