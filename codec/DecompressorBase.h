// What both decompressors share beyond their interface: why the last set-up or seek failed,
// and the frames they had to replace by silence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/APEBlockSource.h"

namespace APE {

class CAPEDecompressorBase : public IAPEBlockSource {
 public:
  // A short text saying why construction, initialisation or the last seek failed; "" when
  // nothing failed. Static storage: valid for the whole program.
  const char* failure_reason() const { return failure_reason_; }

  // Frames replaced by silence after failing twice: how many, and the first kFailedFramesKept
  // of their indices in decoding order (for reports such as vodaz verify).
  static constexpr std::size_t kFailedFramesKept = 1000;
  std::int64_t failed_frame_count() const { return failed_frame_count_; }
  const std::vector<std::int64_t>& failed_frames() const { return failed_frames_; }

  // The frame that used the decompressor's one retry in interim mode, -1 while none has. From
  // then on every frame is decoded in interim mode: a decoder that started later in the stream
  // would decode the frames after it differently.
  std::int64_t retried_frame() const { return retried_frame_; }

 protected:
  CAPEDecompressorBase() = default;
  ~CAPEDecompressorBase() = default;

  // Records why and returns `code`, so a check reads `return Refuse(code, "why")`.
  int Refuse(int code, const char* reason) {
    failure_reason_ = reason;
    return code;
  }
  void RecordFailedFrame(std::int64_t frame);
  void RecordRetriedFrame(std::int64_t frame) { retried_frame_ = frame; }

 private:
  const char* failure_reason_ = "";
  std::int64_t failed_frame_count_ = 0;
  std::vector<std::int64_t> failed_frames_;
  std::int64_t retried_frame_ = -1;
};

}  // namespace APE
