#include "codec/OutputRing.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "codec/CodecErrors.h"

namespace APE {
namespace {

constexpr std::int64_t kSpareBlocks = 4096;  // beyond one frame, in blocks
constexpr std::int64_t kReserveBlocks = 64;  // past the wrap point, so a block never crosses it

}  // namespace

int COutputRing::Allocate(std::uint32_t blocks_per_frame, std::uint32_t block_align) {
  align_ = block_align;
  reserve_ = kReserveBlocks * align_;
  size_ = (static_cast<std::int64_t>(blocks_per_frame) + kSpareBlocks) * align_ + reserve_ + 1;
  // Not zero-filled: only written bytes are ever read.
  bytes_.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size_)]);
  if (!bytes_) return kErrorOutOfMemory;
  Empty();
  return kErrorSuccess;
}

void COutputRing::FillBlocks(std::uint8_t value, std::int64_t blocks) {
  while (blocks > 0) {
    const std::int64_t n = std::min(blocks, BlocksBeforeWrap());
    std::memset(Tail(), value, static_cast<std::size_t>(n * align_));
    CommitBlocks(n);
    blocks -= n;
  }
}

void COutputRing::Retract(std::int64_t bytes) {
  bytes = std::min(bytes, BytesHeld());
  if (bytes <= tail_) {
    tail_ -= bytes;
    return;
  }
  // Back across the wrap: the tail returns in front of the end, which is then unused.
  bytes -= tail_;
  tail_ = end_ - bytes;
  end_ = size_;
}

void COutputRing::Take(std::uint8_t* destination, std::int64_t bytes) {
  if (tail_ < head_) {
    const std::int64_t first = std::min(bytes, end_ - head_);
    if (destination) {
      std::memcpy(destination, bytes_.get() + head_, static_cast<std::size_t>(first));
      destination += first;
    }
    head_ += first;
    bytes -= first;
    if (head_ >= end_) {
      head_ = 0;
      end_ = size_;
    }
  }
  if (bytes > 0) {
    if (destination) std::memcpy(destination, bytes_.get() + head_, static_cast<std::size_t>(bytes));
    head_ += bytes;
  }
}

void COutputRing::Discard(std::int64_t bytes) { Take(nullptr, bytes); }

}  // namespace APE
