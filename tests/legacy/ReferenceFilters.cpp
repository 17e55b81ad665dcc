/*
 * Turns arrays of residuals into signals with integer adaptive filters. The adaptive passes
 * predict a sample from values they have already produced, add the scaled prediction to the
 * residual, and then nudge the weight by the signs just seen. The stage helpers are composed by
 * the Ref functions, which hand back short inputs unchanged. The lag chains end in high-A, which
 * in turn ends in normal-A. Nothing is kept between calls, so Invert can run a filter again and
 * again on a growing prefix.
 */
#include "tests/legacy/ReferenceFilters.h"

#include <cstddef>

namespace vxtest {

namespace {

using i64 = std::int64_t;

i64 W(i64 v) { return Wrap(v); }

// Step of a weight that follows the sign of the residual against the prediction
// (a prediction of zero counts as negative).
int Toward(i64 residual, i64 prediction, int step) {
  // A zero residual leaves the weight alone.
  if (residual == 0) return 0;
  const bool same = (residual > 0) == (prediction > 0);
  return same ? step : -step;
}

// Tests the sign bit of the XOR, with 0 counting as non-negative. Equal values give false, because
// their XOR is 0: (5, 3) is true, (5, 5) and (5, -3) are false.
bool SameSign(i64 a, i64 b) { return (static_cast<std::int32_t>(a) ^ static_cast<std::int32_t>(b)) > 0; }

// Only the first count values are summed; the rest stay as in x, for the caller to overwrite. A
// count above the size is allowed.
Signal RunningSum(const Signal& x, std::size_t count) {
  Signal y = x;
  i64 acc = 0;
  for (std::size_t i = 0; i < count && i < x.size(); ++i) {
    acc = W(acc + x[i]);
    y[i] = static_cast<std::int32_t>(acc);
  }
  return y;
}

Signal NormalAStage1(const Signal& in) {
  Signal out(in.size());
  int m = 300;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (i < 8) {
      out[i] = in[i];
      continue;
    }
    // Quadratic extrapolation from three outputs: after 1, 4, 9 it gives 3 * (9 - 4) + 1 = 16.
    const i64 p = W(3 * (i64{out[i - 1]} - out[i - 2]) + out[i - 3]);
    out[i] = Wrap(i64{in[i]} + MulShift(m, p, 12));
    // The weight follows the residual in[i], not the output, and changes only after it was used
    // for this sample.
    m += Toward(in[i], p, 4);
  }
  return out;
}

Signal NormalAStage2(const Signal& in) {
  Signal out(in.size());
  int m = 3000;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (i < 8) {
      out[i] = in[i];
      continue;
    }
    // Linear extrapolation: after 4, 9 it gives 2 * 9 - 4 = 14.
    const i64 p = W(2 * i64{out[i - 1]} - out[i - 2]);
    out[i] = Wrap(i64{in[i]} + MulShift(m, p, 12));
    m += Toward(in[i], p, 12);
  }
  return out;
}

Signal NormalAStage3(const Signal& in) {
  // Stages 1 and 2 pass the first eight values through, so this sums the raw residuals there and
  // gives the loop its first out[i - 1].
  Signal out = RunningSum(in, 8);
  int m = 3900;
  for (std::size_t i = 8; i < in.size(); ++i) {
    const i64 p = out[i - 1];
    out[i] = Wrap(i64{in[i]} + MulShift(m, p, 12));
    m += Toward(in[i], p, 1);
  }
  return out;
}

Signal HighAStage1(const Signal& in) {
  Signal out(in.size());
  // With a weight of 0 the first filtered sample equals its residual; prediction sets in as the
  // weight moves.
  int m = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (i < 8) {
      out[i] = in[i];
      continue;
    }
    // The coefficients add up to 1, so a constant signal is predicted as itself.
    const i64 c =
        W(5 * i64{out[i - 1]} - 10 * i64{out[i - 2]} + 12 * i64{out[i - 3]} - 7 * i64{out[i - 4]} + out[i - 5]);
    out[i] = Wrap(i64{in[i]} + MulShift(m, c, 12));
    m += Toward(in[i], c, 1);
  }
  return out;
}

Signal HighAStage2(const Signal& in) {
  Signal out(in.size());
  int m = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (i < 8) {
      out[i] = in[i];
      continue;
    }
    // Cubic extrapolation from four outputs: after 1, 8, 27, 64 it gives 4 * (64 + 8) - 6 * 27 - 1
    // = 125.
    const i64 c = W(4 * (i64{out[i - 1]} + out[i - 3]) - 6 * i64{out[i - 2]} - out[i - 4]);
    out[i] = Wrap(i64{in[i]} + MulShift(m, c, 12));
    m += Toward(in[i], c, 2);
  }
  return out;
}

// Stage A of normal-B gives two arrays: the first filter's values and the second's.
struct TwoArrays {
  Signal first, second;
};

// Three cascaded adaptive filters run in one loop: h to l, l to m, m to s2. Needs at least five
// samples, which RefNormalB ensures.
TwoArrays NormalBStageA(const Signal& x) {
  const std::size_t n = x.size();
  Signal s1 = x, s2(n);
  for (std::size_t i = 0; i < 5; ++i) s2[i] = x[i];
  // Reads s1 by reference, so s1[i] must be stored before the call, and i must be at least 4.
  auto fourth_difference = [&](std::size_t i) {
    return W(i64{s1[i]} - 8 * i64{s1[i - 1]} + 8 * i64{s1[i - 2]} - s1[i - 3] + s1[i - 4]);
  };
  i64 b = x[4], d = fourth_difference(4);
  i64 c = W(3 * (i64{s2[4]} - s2[3]) + s2[2]);
  int g = 0, f = 64, e = 28;
  for (std::size_t i = 5; i < n; ++i) {
    const i64 h = x[i];
    const i64 l = W(h + MulShift(b, g, 8));
    const i64 m = W(l + MulShift(d, f, 11));
    s1[i] = static_cast<std::int32_t>(m);
    s2[i] = Wrap(m + MulShift(c, e, 9));
    // Each weight is compared with the prediction it was just used with, so e, f and g must change
    // before c, d and b are replaced.
    e += SameSign(c, m) ? 1 : -1;
    c = W(3 * (i64{s2[i]} - s2[i - 1]) + s2[i - 2]);
    f += SameSign(d, l) ? 1 : -1;
    d = fourth_difference(i);
    g += SameSign(b, h) ? 1 : -1;
    b = l;
  }
  return {s1, s2};
}

// Adds two more adaptive filters on top of stage A. a.first only supplies the start values; from
// index 5 on the input is a.second.
Signal NormalBStageB(const TwoArrays& a) {
  const std::size_t n = a.first.size();
  Signal y = a.second;
  // The first five entries of both arrays equal the input, so y starts as its running sum.
  for (std::size_t k = 1; k <= 4; ++k) y[k] = Wrap(i64{y[k - 1]} + a.first[k]);
  int k = 3900, e = 370;
  i64 d = a.first[4], q = W(2 * i64{a.first[4]} - a.first[3]), c = y[4];
  for (std::size_t i = 5; i < n; ++i) {
    const i64 v = a.second[i];
    const i64 t = W(v + MulShift(e, q, 9));
    // For the input 0, 0, 0, 0, 1, 0, 0, 0 at i = 5: t = 0 + (370 * 2 >> 9) = 1 and y = 1 + (3900
    // * 1 >> 12) = 1. Then c equals t, so k drops to 3899.
    y[i] = Wrap(t + MulShift(k, c, 12));
    k += SameSign(c, t) ? 1 : -1;
    e += SameSign(q, v) ? 1 : -1;
    // Uses the previous t still held in d, so d is replaced last.
    q = W(2 * t - d);
    c = y[i];
    d = t;
  }
  return y;
}

// Predicts from the single output lag samples back. The first lag samples stay as they are.
Signal Lagged(const Signal& in, std::size_t lag) {
  Signal out = in;
  int m = 0;
  for (std::size_t i = lag; i < in.size(); ++i) {
    out[i] = Wrap(i64{in[i]} + MulShift(m, out[i - lag], 12));
    m += SameSign(out[i - lag], in[i]) ? 12 : -12;
  }
  return out;
}

}  // namespace

// Conversion to unsigned keeps the low 32 bits, so 2147483648 becomes -2147483648.
std::int32_t Wrap(std::int64_t v) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}

// The product is cut to 32 bits before the shift, so 65536 * 65536 gives 0 for any shift. Negative
// results round down: -1 >> 12 is -1.
std::int32_t MulShift(std::int64_t a, std::int64_t b, int shift) {
  return Wrap(std::int64_t{Wrap(a)} * Wrap(b)) >> shift;
}

Signal RefFastA(const Signal& x) {
  if (x.size() < 32) return x;
  Signal y = RunningSum(x, 8);
  i64 p = W(2 * i64{y[7]} - y[6]);
  int m = 4000;
  for (std::size_t i = 8; i < x.size(); ++i) {
    y[i] = Wrap(i64{x[i]} + MulShift(m, p, 12));
    m += Toward(x[i], p, 4);
    p = W(2 * i64{y[i]} - y[i - 1]);
  }
  return y;
}

// Runs two passes: g is the adaptive linear prediction, y its running sum from index 2. For 0,
// 512, 0 the prediction is 1024, g[2] = 375 * 1024 >> 9 = 750, and y[2] = 512 + 750 = 1262.
Signal RefFastB(const Signal& x) {
  if (x.size() < 3) return x;
  Signal g = x;
  int m = 375;
  for (std::size_t i = 2; i < x.size(); ++i) {
    const i64 q = W(2 * i64{g[i - 1]} - g[i - 2]);
    g[i] = Wrap(i64{x[i]} + MulShift(m, q, 9));
    m += SameSign(x[i], q) ? 1 : -1;
  }
  Signal y = x;
  for (std::size_t i = 2; i < x.size(); ++i) y[i] = Wrap(i64{y[i - 1]} + g[i]);
  return y;
}

Signal RefNormalA(const Signal& x) {
  if (x.size() < 32) return x;
  return NormalAStage3(NormalAStage2(NormalAStage1(x)));
}

Signal RefNormalB(const Signal& x) {
  if (x.size() < 8) return x;
  return NormalBStageB(NormalBStageA(x));
}

Signal RefNormalC(const Signal& x) {
  const std::size_t n = x.size();
  if (n < 8) return x;
  // Stage 1 over the whole array.
  Signal t(n);
  for (std::size_t i = 0; i < 4; ++i) t[i] = x[i];
  {
    int wt = 64, wh = 115, wl = 64;
    for (std::size_t i = 4; i < n; ++i) {
      const i64 last = t[i - 1];
      // At i = 4 both branches agree, since t[0..3] are copies of x; the first spells out the
      // start values.
      const i64 h = i == 4 ? W(2 * (i64{x[3]} - x[2])) : W(2 * (i64{t[i - 1]} - t[i - 2]));
      const i64 l = i == 4 ? W(i64{x[3]} + 8 * (i64{x[1]} - x[2])) : W(i64{t[i - 1]} + 8 * (i64{t[i - 3]} - t[i - 2]));
      // The three products are added and wrapped before one common shift, so rounding happens
      // once.
      t[i] = Wrap(x[i] + (Wrap(W(h * wh) + W(last * wt) + W(l * wl)) >> 11));
      const int dir = x[i] > 0 ? 1 : x[i] < 0 ? -1 : 0;
      // A prediction of zero counts as positive here, unlike in Toward.
      wl += dir * (l >= 0 ? 1 : -1);
      wh += dir * (h >= 0 ? 4 : -4);
      wt += dir * (last >= 0 ? 4 : -4);
    }
  }
  // Stage 2 over the whole array, then the final first-order filter.
  Signal u(n);
  for (std::size_t i = 0; i < 4; ++i) u[i] = t[i];
  {
    int f = 740, e = 0;
    for (std::size_t i = 4; i < n; ++i) {
      const i64 d = u[i - 1];
      const i64 g = i == 4 ? W(2 * i64{x[3]} - x[2]) : W(2 * i64{u[i - 1]} - u[i - 2]);
      u[i] = Wrap(t[i] + (Wrap(W(g * f) - W(d * e)) >> 10));
      const int dir = t[i] > 0 ? 1 : t[i] < 0 ? -1 : 0;
      f += dir * (g >= 0 ? 2 : -2);
      // The d term is subtracted, so its weight moves the opposite way to f.
      e -= dir * (d >= 0 ? 1 : -1);
    }
  }
  Signal y = RunningSum(x, 4);
  // Leaky sum that keeps 31/32 of the last output: after 4 with u = 0 it gives 124 >> 5 = 3.
  for (std::size_t i = 4; i < n; ++i) y[i] = Wrap(i64{u[i]} + MulShift(y[i - 1], 31, 5));
  return y;
}

Signal RefHighA(const Signal& x) {
  if (x.size() < 32) return x;
  return RefNormalA(HighAStage2(HighAStage1(x)));
}

Signal RefHighB(const Signal& x) {
  if (x.size() < 8) return x;
  Signal v = x;
  // Lags run upwards, each pass working on the result of the one before.
  for (std::size_t lag = 2; lag <= 7; ++lag) v = Lagged(v, lag);
  return RefNormalB(v);
}

// Takes the pairs from last to first, and in each pair the subtracting lag-B pass before the
// adding lag-A pass. Both vectors need equal length, and lags must lie in 0..64 so that i - lag
// never goes below 0; a lag of 0 skips its pass.
Signal RefChainE(const Signal& x, const std::vector<int>& lag_a, const std::vector<int>& lag_b) {
  Signal v = x;
  const std::size_t n = x.size();
  for (int j = static_cast<int>(lag_a.size()) - 1; j >= 0; --j) {
    if (n > 64 && lag_b[j] != 0) {
      Signal out = v;
      for (std::size_t i = 64; i < n; ++i) out[i] = Wrap(i64{v[i]} - (out[i - lag_b[j]] >> 3));
      v = out;
    }
    if (n > 64 && lag_a[j] != 0) {
      Signal out = v;
      for (std::size_t i = 64; i < n; ++i) out[i] = Wrap(i64{v[i]} + (out[i - lag_a[j]] >> 3));
      v = out;
    }
  }
  return RefHighA(v);
}

// Like RefChainE, but starts at 32, which limits lags to 32, and adapts its weight. The start
// weight 512 of 4096 is the same 1/8 as the shift by 3 there.
Signal RefChainF(const Signal& x, const std::vector<int>& lag_a, const std::vector<int>& lag_b) {
  Signal v = x;
  const std::size_t n = x.size();
  for (int j = static_cast<int>(lag_a.size()) - 1; j >= 0; --j) {
    if (n > 32 && lag_b[j] != 0) {
      Signal out = v;
      int w = 512;
      for (std::size_t i = 32; i < n; ++i) {
        const i64 past = out[i - lag_b[j]];
        out[i] = Wrap(i64{v[i]} - MulShift(w, past, 12));
        // The step is reversed against the lag-A pass because this prediction is subtracted.
        w += SameSign(past, v[i]) ? -8 : 8;
      }
      v = out;
    }
    if (n > 32 && lag_a[j] != 0) {
      Signal out = v;
      int w = 512;
      for (std::size_t i = 32; i < n; ++i) {
        const i64 past = out[i - lag_a[j]];
        out[i] = Wrap(i64{v[i]} + MulShift(w, past, 12));
        w += SameSign(past, v[i]) ? 8 : -8;
      }
      v = out;
    }
  }
  return RefHighA(v);
}

// Calls the filter once per sample over the whole array, so the cost grows at least with the
// square of the length.
Signal Invert(const std::function<Signal(const Signal&)>& filter, const Signal& y) {
  Signal r(y.size(), 0);
  for (std::size_t i = 0; i < y.size(); ++i) {
    r[i] = 0;
    const Signal partial = filter(r);  // r[i+1..] are zero; output i does not depend on them
    // With r[i] still zero, partial[i] is just the prediction. The difference is wrapped because
    // the filter's own sum is modulo 2^32.
    r[i] = Wrap(i64{y[i]} - partial[i]);
  }
  return r;
}

}  // namespace vxtest
