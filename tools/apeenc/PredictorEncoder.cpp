/*
 * Turns each sample value into a residual by removing a leaky integrator, a linear prediction from
 * the channel's own past and a partner channel, and then up to three NN filter stages. Compress
 * first gathers every prediction from the old state, fits the residual into 32 bits, and only then
 * updates the coefficients, histories and stages. Calls must follow sample order, with a Reset
 * wherever decoding may start afresh.
 */
#include "tools/apeenc/PredictorEncoder.h"

#include <algorithm>
#include <stdexcept>

namespace vxfix {
namespace {

// Wrapping 64-bit arithmetic, as the decoder's (never signed-overflow UB).
std::int64_t Add(std::int64_t a, std::int64_t b) { return std::int64_t(std::uint64_t(a) + std::uint64_t(b)); }
std::int64_t Sub(std::int64_t a, std::int64_t b) { return std::int64_t(std::uint64_t(a) - std::uint64_t(b)); }
std::int64_t Mul(std::int64_t a, std::int64_t b) { return std::int64_t(std::uint64_t(a) * std::uint64_t(b)); }

// Adapt value: 0 for 0, +1 when bit 31 is set, -1 otherwise.
std::int64_t AdaptSign(std::int64_t v) {
  if (v == 0) return 0;
  return ((std::uint64_t(v) >> 31) & 1u) ? 1 : -1;
}

// x * 31 >> 5, the leak of the integrators.
std::int64_t Leak(std::int64_t x) { return Mul(x, 31) >> 5; }

struct StageShape {
  int order;
  int shift;
};

}  // namespace

void PredictorEncoder::Window::Reset() {
  std::fill(data, data + 9, 0);
  pos = 8;
}

void PredictorEncoder::Window::Roll() {
  // Carries the eight entries before pos to the front; the entry at pos itself is not copied.
  // Compress rolls all four windows before it touches any of them.
  if (pos == 520) {
    std::copy(data + 512, data + 520, data);
    pos = 8;
  }
}

PredictorEncoder::PredictorEncoder(int level, int bits) {
  std::vector<StageShape> shapes;
  switch (level) {
    case 1000:
      // No NN stages at this level, so the linear stage's result is the residual. The largest set
      // has three, which is also the size of the offsets array in Compress.
      break;
    case 2000:
      shapes = {{16, 11}};
      break;
    case 3000:
      shapes = {{64, 11}};
      break;
    case 4000:
      shapes = {{256, 13}, {32, 10}};
      break;
    case 5000:
      shapes = {{1280, 15}, {256, 13}, {16, 11}};
      break;
    default:
      throw std::invalid_argument("compression level must be 1000 to 5000 in steps of 1000");
  }
  for (const StageShape& s : shapes) stages_.push_back(std::make_unique<NNFilterEncoder>(s.order, s.shift, bits == 32));
  Reset();
}

void PredictorEncoder::Reset() {
  for (auto& stage : stages_) stage->Reset();
  history_a_.Reset();
  history_b_.Reset();
  adapt_a_.Reset();
  adapt_b_.Reset();
  a_[0] = 360;
  a_[1] = 317;
  a_[2] = -109;
  a_[3] = 98;
  // With these at zero the partner has no influence until adaptation has moved them.
  std::fill(b_, b_ + 5, 0);
  last_a_ = last_b_ = last_output_ = 0;
}

std::int64_t PredictorEncoder::Compress(std::int64_t& value, std::int64_t partner) {
  history_a_.Roll();
  history_b_.Roll();
  adapt_a_.Roll();
  adapt_b_.Roll();

  history_a_.Back(0) = last_a_;
  // The previous value is replaced by its difference from the newest one, so the linear filter
  // sees one value followed by first differences.
  history_a_.Back(1) = Sub(last_a_, history_a_.Back(1));
  const std::int64_t q = Sub(partner, Leak(last_b_));
  last_b_ = partner;
  history_b_.Back(0) = q;
  history_b_.Back(1) = Sub(q, history_b_.Back(1));

  std::int64_t prediction_a = 0;
  for (int i = 0; i < 4; ++i) prediction_a = Add(prediction_a, Mul(history_a_.Back(i), a_[i]));
  std::int64_t prediction_b = 0;
  for (int i = 0; i < 5; ++i) prediction_b = Add(prediction_b, Mul(history_b_.Back(i), b_[i]));
  // The partner's sum counts half, and coefficients are in units of 1/1024: sums of 2048 and 1024
  // give (2048 + 512) >> 10 = 2.
  const std::int64_t prediction = Add(prediction_a, prediction_b >> 1) >> 10;

  // Every stage adds something that depends on its history only, so the residual is the value
  // minus the sum of those offsets.
  std::int64_t offsets[3] = {0, 0, 0};
  std::int64_t total = Add(Leak(last_output_), prediction);
  for (std::size_t i = 0; i < stages_.size(); ++i) {
    offsets[i] = stages_[i]->Offset();
    total = Add(total, offsets[i]);
  }
  std::int64_t residual = Sub(value, total);
  if (residual != std::int64_t(std::int32_t(residual))) {
    // For a residual of 2^31 + 5, k is 1 and the residual becomes 5 - 2^31. The value drops by
    // 2^32 as well, which leaves its low 32 bits unchanged and keeps both sides' histories equal.
    const std::int64_t k = (residual + (std::int64_t(1) << 31)) >> 32;  // nearest multiple of 2^32
    value = Sub(value, k * (std::int64_t(1) << 32));
    residual = Sub(residual, k * (std::int64_t(1) << 32));
  }

  // Undo the final integrator and the linear stage.
  const std::int64_t s = Sub(value, Leak(last_output_));
  last_output_ = value;
  const std::int64_t r = Sub(s, prediction);

  adapt_a_.Back(0) = AdaptSign(history_a_.Back(0));
  adapt_a_.Back(1) = AdaptSign(history_a_.Back(1));
  adapt_b_.Back(0) = AdaptSign(history_b_.Back(0));
  adapt_b_.Back(1) = AdaptSign(history_b_.Back(1));
  // AdaptSign is -1 for positive history, so a positive remainder raises those coefficients by 1.
  // A remainder of zero changes nothing.
  if (r > 0) {
    for (int i = 0; i < 4; ++i) a_[i] = Sub(a_[i], adapt_a_.Back(i));
    for (int i = 0; i < 5; ++i) b_[i] = Sub(b_[i], adapt_b_.Back(i));
  } else if (r < 0) {
    for (int i = 0; i < 4; ++i) a_[i] = Add(a_[i], adapt_a_.Back(i));
    for (int i = 0; i < 5; ++i) b_[i] = Add(b_[i], adapt_b_.Back(i));
  }

  // The linear history takes the value before the integrator, while last_output_ keeps the full
  // one.
  last_a_ = s;
  ++history_a_.pos;
  ++history_b_.pos;
  ++adapt_a_.pos;
  ++adapt_b_.pos;

  // The decoder runs its NN stages last to first, so their inverses run first to last.
  std::int64_t x = r;
  for (std::size_t i = 0; i < stages_.size(); ++i) {
    const std::int64_t y = x;
    // Reuses the offsets gathered earlier, so after the last stage x equals the 32-bit residual
    // worked out above.
    x = Sub(y, offsets[i]);
    stages_[i]->Commit(y, x);
  }
  return x;
}

}  // namespace vxfix
