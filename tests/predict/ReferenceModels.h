// Reference models of the prediction stages, written from their rules with the whole history
// kept in plain arrays indexed by sample number (no sliding windows, no kernels), so that the
// codec's windows, roll-backs and kernels are checked against a different formulation.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace vxtest {

// Adds modulo 2^64 through unsigned types, since signed overflow is undefined: INT64_MAX + 1 gives
// INT64_MIN.
inline std::int64_t Add(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
inline std::int64_t Sub(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
inline std::int64_t Mul(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}
// Tests bit 31 alone, not the 64-bit sign: 2^31 counts as negative, -(2^32) as positive.
inline bool Bit31(std::int64_t x) { return (static_cast<std::uint64_t>(x) >> 31) & 1; }

class ReferenceNN {
 public:
  ReferenceNN(int order, int shift, std::int64_t version, bool wide)
      : order_(order), shift_(shift), version_(version), wide_(wide) {
    Reset();
  }
  void Reset() {
    coefficients_.assign(order_, 0);
    saturated_.clear();
    deltas_.clear();
    average_ = 0;
  }

  // Order matters: the dot product uses the old coefficients, the adaptation uses deltas of
  // earlier samples only, and y and its delta are stored last.
  std::int64_t Apply(std::int64_t x) {
    const std::int64_t t = static_cast<std::int64_t>(saturated_.size());
    std::int64_t dot = 0;
    std::uint32_t dot32 = 0;
    for (int i = 0; i < order_; ++i) {
      // The window runs oldest first, so the last coefficient meets the newest output. With order
      // 16 and t = 3, i = 0 to 12 fall before the start and read 0, and i = 13 reads sample 0.
      const std::int64_t w = Past(saturated_, t - order_ + i);
      const std::int64_t product = w * coefficients_[i];  // |w| <= 2^15, |c| < 2^31: exact
      if (wide_) {
        // Each product is cut to its signed low 32 bits before the 64-bit sum, so a product of
        // 2^31 contributes -2^31.
        dot += static_cast<std::int32_t>(static_cast<std::uint32_t>(product));
      } else {
        dot32 += static_cast<std::uint32_t>(product);
      }
    }
    if (!wide_) dot = static_cast<std::int32_t>(dot32);
    for (int i = 0; i < order_; ++i) {
      const std::int64_t d = Past(deltas_, t - order_ + i);
      // The direction comes from the full 64-bit sign of the input x, not from y or bit 31; x = 0
      // leaves the coefficients alone.
      if (x < 0) coefficients_[i] = Narrow(coefficients_[i] + d);
      if (x > 0) coefficients_[i] = Narrow(coefficients_[i] - d);
    }
    // Adding half the divisor rounds to nearest: with shift 11, a dot of 1024 gives 1 and 1023
    // gives 0.
    const std::int64_t y = Add(x, (dot + (std::int64_t{1} << (shift_ - 1))) >> shift_);
    // Only the history is saturated; the y returned keeps its full value.
    saturated_.push_back(y > 32767 ? 32767 : (y < -32768 ? -32768 : y));

    const bool negative = Bit31(y);
    std::int64_t delta = 0;
    if (version_ < 3980) {
      delta = y == 0 ? 0 : (negative ? 4 : -4);
      deltas_.push_back(Narrow(delta));
      // The current delta sits at index t, so each one is halved at ages 4 and 8: 4, 2, 1.
      Halve(t - 4);
      Halve(t - 8);
    } else {
      const std::int64_t m = y < 0 ? Sub(0, y) : y;
      // With an average of 30, m above 90 gives 32, 41 to 90 gives 16, 1 to 40 gives 8, and 0
      // gives 0. The average is the one from before this sample.
      if (m > Mul(average_, 3)) {
        delta = negative ? 32 : -32;
      } else if (m > Mul(average_, 4) / 3) {
        delta = negative ? 16 : -16;
      } else if (m > 0) {
        delta = negative ? 8 : -8;
      }
      deltas_.push_back(delta);
      // The division truncates toward zero, so a difference below 16 in size does not move the
      // average.
      average_ = Add(average_, Sub(m, average_) / 16);
      // A delta serves the next sample at full size, then shrinks at ages 1, 2 and 8: 32, 16, 8,
      // 4.
      Halve(t - 1);
      Halve(t - 2);
      Halve(t - 8);
    }
    return y;
  }

  const std::vector<std::int64_t>& coefficients() const { return coefficients_; }
  std::int64_t average() const { return average_; }

 private:
  static std::int64_t Past(const std::vector<std::int64_t>& v, std::int64_t at) {
    return at < 0 ? 0 : v[static_cast<std::size_t>(at)];
  }
  // Wraps rather than saturates: in 16-bit mode 32767 + 8 becomes -32761.
  std::int64_t Narrow(std::int64_t v) const {
    return wide_ ? static_cast<std::int32_t>(static_cast<std::uint32_t>(v))
                 : static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
  }
  void Halve(std::int64_t at) {
    if (at >= 0) deltas_[static_cast<std::size_t>(at)] >>= 1;
  }

  int order_;
  int shift_;
  std::int64_t version_;
  bool wide_;
  std::vector<std::int64_t> coefficients_;
  std::vector<std::int64_t> saturated_;  // outputs saturated to 16 bits, by sample
  std::vector<std::int64_t> deltas_;     // by sample
  std::int64_t average_ = 0;
};

struct StageSpec {
  int order;
  int shift;
};
inline std::vector<StageSpec> StagesOf(int level) {
  switch (level) {
    case 2000:
      return {{16, 11}};
    case 3000:
      return {{64, 11}};
    case 4000:
      return {{256, 13}, {32, 10}};
    case 5000:
      return {{1280, 15}, {256, 13}, {16, 11}};
    default:
      return {};
  }
}

// The first stage is stages_[0]; they run from the last to the first.
inline std::vector<std::unique_ptr<ReferenceNN>> MakeStages(int level, std::int64_t version, bool wide) {
  std::vector<std::unique_ptr<ReferenceNN>> stages;
  for (const StageSpec& s : StagesOf(level))
    stages.push_back(std::make_unique<ReferenceNN>(s.order, s.shift, version, wide));
  return stages;
}

inline std::int64_t ApplyStages(std::vector<std::unique_ptr<ReferenceNN>>& stages, std::int64_t r) {
  // The test precedes the decrement, so the unsigned index stops at 0 and an empty list returns r
  // unchanged. Level 5000 runs orders 16, 256, 1280.
  for (std::size_t i = stages.size(); i-- > 0;) r = stages[i]->Apply(r);
  return r;
}

class ReferenceV3930 {
 public:
  ReferenceV3930(int level, std::int64_t version) : stages_(MakeStages(level, version, false)) { Reset(); }
  void Reset() {
    for (auto& s : stages_) s->Reset();
    outputs_.clear();
    c_[0] = 360, c_[1] = 317, c_[2] = -109, c_[3] = 98;
    f_ = 0;
  }
  std::int64_t Reconstruct(std::int64_t r) {
    r = ApplyStages(stages_, r);
    const std::int64_t p1 = Back(1), p2 = Back(2), p3 = Back(3), p4 = Back(4);
    const std::int64_t m[4] = {p1, Sub(p1, p2), Sub(p2, p3), Sub(p3, p4)};
    std::int64_t prediction = 0;
    for (int i = 0; i < 4; ++i) prediction = Add(prediction, Mul(m[i], c_[i]));
    const std::int64_t s = Add(r, prediction >> 9);
    outputs_.push_back(s);
    for (int i = 0; i < 4; ++i) {
      // A zero input counts as positive here and still moves its coefficient, unlike in
      // ReferenceV3950.
      const int up = Bit31(m[i]) ? -1 : 1;
      if (r > 0) c_[i] += up;
      if (r < 0) c_[i] -= up;
    }
    // Leaky integrator keeping 31/32 of the last result; the shift rounds down, so -1 stays -1
    // when s is 0.
    f_ = Add(s, Mul(f_, 31) >> 5);
    return f_;
  }
  std::int64_t c(int i) const { return c_[i]; }

 private:
  std::int64_t Back(std::size_t i) const { return outputs_.size() < i ? 0 : outputs_[outputs_.size() - i]; }
  std::vector<std::unique_ptr<ReferenceNN>> stages_;
  std::vector<std::int64_t> outputs_;
  std::int64_t c_[4];
  std::int64_t f_;
};

class ReferenceV3950 {
 public:
  ReferenceV3950(int level, std::int64_t version, int bits)
      : stages_(MakeStages(level, level == 5000 ? 3990 : version, bits == 32)) {
    Reset();
  }
  // Leaves interim_ as it is, so the mode outlives a reset.
  void Reset() {
    for (auto& s : stages_) s->Reset();
    stage_outputs_.clear();
    q_.clear();
    a_[0] = 360, a_[1] = 317, a_[2] = -109, a_[3] = 98;
    for (auto& b : b_) b = 0;
    last_partner_ = 0;
    f_ = 0;
  }
  void set_interim(bool on) { interim_ = on; }

  std::int64_t Reconstruct(std::int64_t r, std::int64_t partner) {
    r = ApplyStages(stages_, r);
    // A0 = L, A1 = L - L', A2 = L' - L'', A3 = L'' - L''' over the last stage outputs.
    const std::int64_t L0 = Back(stage_outputs_, 1), L1 = Back(stage_outputs_, 2), L2 = Back(stage_outputs_, 3),
                       L3 = Back(stage_outputs_, 4);
    const std::int64_t A[4] = {L0, Sub(L0, L1), Sub(L1, L2), Sub(L2, L3)};
    // Pushed before B is formed, so B includes the current partner while A holds past outputs
    // only. Partners 320 then 330 store 330 - 310 = 20.
    q_.push_back(Sub(partner, Mul(last_partner_, 31) >> 5));
    last_partner_ = partner;
    const std::int64_t q0 = Back(q_, 1), q1 = Back(q_, 2), q2 = Back(q_, 3), q3 = Back(q_, 4), q4 = Back(q_, 5);
    const std::int64_t B[5] = {q0, Sub(q0, q1), Sub(q1, q2), Sub(q2, q3), Sub(q3, q4)};
    std::int64_t pa = 0, pb = 0;
    for (int i = 0; i < 4; ++i) pa = Add(pa, Mul(A[i], a_[i]));
    for (int i = 0; i < 5; ++i) pb = Add(pb, Mul(B[i], b_[i]));
    std::int64_t s;
    if (interim_) {
      // pb is cut to 32 bits before halving: a pb of 2^32 adds 0 here, but 2^31 in the normal
      // branch.
      const std::uint32_t sum =
          static_cast<std::uint32_t>(pa) +
          static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(pb)) >> 1);
      s = static_cast<std::int32_t>(static_cast<std::uint32_t>(r) +
                                    static_cast<std::uint32_t>(static_cast<std::int32_t>(sum) >> 10));
    } else {
      s = Add(r, Add(pa, pb >> 1) >> 10);
    }
    auto sign = [](std::int64_t x) -> std::int64_t { return x == 0 ? 0 : (Bit31(x) ? 1 : -1); };
    // r is the value after the NN stages. For r > 0 a positive input raises its coefficient by 1;
    // r = 0 changes nothing.
    for (int i = 0; i < 4; ++i) a_[i] += r > 0 ? -sign(A[i]) : (r < 0 ? sign(A[i]) : 0);
    for (int i = 0; i < 5; ++i) b_[i] += r > 0 ? -sign(B[i]) : (r < 0 ? sign(B[i]) : 0);
    f_ = Add(s, Mul(f_, 31) >> 5);
    // The history keeps s, not the integrated f_, because the A inputs are built from values
    // before the integrator.
    stage_outputs_.push_back(s);
    return f_;
  }
  std::int64_t a(int i) const { return a_[i]; }
  std::int64_t b(int i) const { return b_[i]; }

 private:
  // Counts from 1 for the newest entry and gives 0 before the first sample, so the start needs no
  // special case.
  static std::int64_t Back(const std::vector<std::int64_t>& v, std::size_t i) {
    return v.size() < i ? 0 : v[v.size() - i];
  }
  std::vector<std::unique_ptr<ReferenceNN>> stages_;
  std::vector<std::int64_t> stage_outputs_;
  std::vector<std::int64_t> q_;
  std::int64_t a_[4];
  std::int64_t b_[5];
  std::int64_t last_partner_;
  std::int64_t f_;
  bool interim_ = false;
};

}  // namespace vxtest
