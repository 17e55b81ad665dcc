#include "codec/DecompressorBase.h"

#include <new>

namespace APE {

void CAPEDecompressorBase::RecordFailedFrame(std::int64_t frame) {
  ++failed_frame_count_;
  if (failed_frames_.size() >= kFailedFramesKept) return;
  try {
    failed_frames_.push_back(frame);
  } catch (const std::bad_alloc&) {
    // The count stays right; only the list is shorter.
  }
}

}  // namespace APE
