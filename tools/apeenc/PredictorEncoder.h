// The encoder's side of the version 3950+ predictor: turns a channel value into the residual
// from which the decoder's predictor rebuilds it, keeping exactly the decoder's state.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tools/apeenc/NNFilterEncoder.h"

namespace vxfix {

class PredictorEncoder {
 public:
  PredictorEncoder(int level, int bits);

  void Reset();
  // value: the channel value; partner: the value the decoder passes as its second input.
  // Returns the residual. The decoder keeps only the low 32 bits of a channel value, so when
  // the residual would not fit 32 bits the value is moved by a multiple of 2^32 (value is
  // updated) to bring the residual into the 32-bit range.
  std::int64_t Compress(std::int64_t& value, std::int64_t partner);

 private:
  // 8 entries of history in front of a window of 512; reads reach back at most 4 entries.
  struct Window {
    std::int64_t data[520];
    int pos;
    void Reset();
    void Roll();
    std::int64_t& Back(int i) { return data[pos - i]; }
  };

  Window history_a_, history_b_, adapt_a_, adapt_b_;
  std::int64_t a_[4];
  std::int64_t b_[5];
  std::int64_t last_a_, last_b_, last_output_;
  std::vector<std::unique_ptr<NNFilterEncoder>> stages_;  // first stage first
};

}  // namespace vxfix
