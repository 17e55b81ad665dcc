// The encoder's side of one adaptive NN filter stage: given the value the decoder's stage must
// output, it returns the input that makes it do so, and adapts exactly as the decoder does.
#pragma once

#include <cstdint>
#include <vector>

namespace vxfix {

class NNFilterEncoder {
 public:
  // order: a multiple of 16; wide: the stream has 32 bits per sample (32-bit coefficients).
  NNFilterEncoder(int order, int shift, bool wide);

  void Reset();
  std::int64_t Compress(std::int64_t output) {
    const std::int64_t input = output - Offset();
    Commit(output, input);
    return input;
  }

  // What the decoder's stage adds to its input, from the history alone.
  std::int64_t Offset() const;
  // Adapts to the input and stores the output, as the decoder's stage does.
  void Commit(std::int64_t output, std::int64_t input);

 private:
  static constexpr int kWindow = 512;

  std::int64_t Dot() const;
  void Adapt(std::int64_t input);
  void Store(std::int64_t output);

  int order_;
  int shift_;
  bool wide_;
  int pos_;               // current position in the windows, from order_ to order_ + kWindow
  std::int64_t average_;  // running average of |output|
  // 16-bit mode (wide_ false) and 32-bit mode; only one set is used.
  std::vector<std::int16_t> coef16_, input16_, delta16_;
  std::vector<std::int32_t> coef32_, input32_, delta32_;
};

}  // namespace vxfix
