/*
 * Rebuilds samples from decoded residuals with cascades of small adaptive filters. Typically a
 * stage predicts from values it has already rebuilt, adds the weighted prediction to its input and
 * nudges the weight by the signs of the two. Stages that need earlier results pass them on between
 * the two arrays, so several functions overwrite their input as a work buffer.
 * SelectLegacyUnpredictor maps level and version to a kind, and CLegacyUnpredictor::Unpredict runs
 * the matching function.
 */
#include "codec/LegacyUnpredictors.h"

#include <algorithm>

namespace APE {

namespace {

using i32 = std::int32_t;
using u32 = std::uint32_t;

// The filters wrap around in 32 bits like the encoder that wrote the files; the sums and
// products are done on unsigned values so that the wrap is defined.
inline i32 Add(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) + static_cast<u32>(b)); }
inline i32 Sub(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) - static_cast<u32>(b)); }
inline i32 Mul(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) * static_cast<u32>(b)); }

// a and b agree in sign when a XOR b > 0 (equal values do not).
inline bool Agree(i32 a, i32 b) { return (a ^ b) > 0; }
// Zero counts as positive here, unlike a prediction of 0 in Adapt.
inline bool SignBitClear(i32 a) { return a >= 0; }

void Copy(const i32* in, i32* out, int n) {
  if (n > 0 && in != out) std::copy(in, in + n, out);
}

// Weight step of the sign-adaptive filters: toward the prediction when the residual agrees
// with it. A prediction of 0 counts as negative.
inline i32 Adapt(i32 residual, i32 prediction, i32 step) {
  if (residual > 0) return prediction > 0 ? step : -step;
  if (residual < 0) return prediction > 0 ? -step : step;
  return 0;
}

// First stages of normal-A and high-A, shared; n is at least 32.
void NormalAStages(i32* x, i32* y, int n) {
  std::copy(x, x + 8, y);
  i32 m = 300;
  for (int i = 8; i < n; ++i) {
    // Extends the last three outputs along a parabola: 1, 4, 9 predict 3 * (9 - 4) + 1 = 16.
    const i32 p = Add(Mul(3, Sub(y[i - 1], y[i - 2])), y[i - 3]);
    y[i] = Add(x[i], Mul(m, p) >> 12);
    m += Adapt(x[i], p, 4);
  }

  std::copy(y, y + 8, x);
  m = 3000;
  for (int i = 8; i < n; ++i) {
    // Extends the last two outputs along a straight line: 10, 13 predict 16.
    const i32 p = Sub(Mul(2, x[i - 1]), x[i - 2]);
    x[i] = Add(y[i], Mul(m, p) >> 12);
    m += Adapt(y[i], p, 12);
  }

  // The last stage is a leaky running sum. Its first eight values are summed in full; after that
  // the previous output counts with m / 4096, so 1000 contributes 952 at the initial weight.
  y[0] = x[0];
  for (int i = 1; i < 8; ++i) y[i] = Add(y[i - 1], x[i]);
  m = 3900;
  for (int i = 8; i < n; ++i) {
    const i32 p = y[i - 1];
    y[i] = Add(x[i], Mul(m, p) >> 12);
    m += Adapt(x[i], p, 1);
  }
}

// One lagged pass of high-B: out[i] = in[i] + (m * out[i - lag]) >> 12.
void LagPass(const i32* in, i32* out, int n, int lag) {
  std::copy(in, in + lag, out);
  i32 m = 0;
  for (int i = lag; i < n; ++i) {
    const i32 past = out[i - lag];
    out[i] = Add(in[i], Mul(m, past) >> 12);
    // Equal values have an XOR of 0 and therefore lower the weight, just as opposite signs do.
    m += (past ^ in[i]) <= 0 ? -12 : 12;
  }
}

}  // namespace

LegacyUnpredictorKind SelectLegacyUnpredictor(int level, int version) {
  switch (level) {
    case 1000:
      return version < 3320 ? LegacyUnpredictorKind::kFastA : LegacyUnpredictorKind::kFastB;
    case 2000:
      if (version < 3320) return LegacyUnpredictorKind::kNormalA;
      return version < 3800 ? LegacyUnpredictorKind::kNormalB : LegacyUnpredictorKind::kNormalC;
    case 3000:
      if (version < 3320) return LegacyUnpredictorKind::kHighA;
      // kUnsupported has no filter of its own: Unpredict copies its input unchanged, as it does
      // for kNone.
      return version < 3600 ? LegacyUnpredictorKind::kHighB : LegacyUnpredictorKind::kUnsupported;
    default:
      return LegacyUnpredictorKind::kNone;
  }
}

void UnpredictFastA(i32* in, i32* out, int n) {
  if (n < 32) return Copy(in, out, n);
  out[0] = in[0];
  for (int i = 1; i < 8; ++i) out[i] = Add(out[i - 1], in[i]);
  i32 p = Sub(Mul(2, out[7]), out[6]);
  i32 m = 4000;
  for (int i = 8; i < n; ++i) {
    // With outputs 100 and 110 the prediction is 120; at weight 4000 it contributes 117, so a
    // residual of 3 gives 120 and the weight rises to 4004.
    out[i] = Add(in[i], Mul(m, p) >> 12);
    m += Adapt(in[i], p, 4);
    p = Sub(Mul(2, out[i]), out[i - 1]);
  }
}

void UnpredictFastB(i32* v, int n) {
  if (n < 3) return;
  // g: the values of the predicting stage, before the running sum.
  i32 g1 = v[0];
  i32 g2 = v[1];
  i32 m = 375;
  // The running sum starts from v[1] alone, and v[0] and v[1] stay as they are.
  i32 sum = v[1];
  for (int i = 2; i < n; ++i) {
    const i32 q = Sub(Mul(2, g2), g1);
    // Starting with 10, 14 and a residual of 2, q is 18 and contributes 13, so g is 15 and the
    // stored sum 14 + 15 = 29. The weight has to be updated before v[i] is overwritten, as it
    // needs the residual.
    const i32 g = Add(v[i], Mul(m, q) >> 9);
    m += Agree(v[i], q) ? 1 : -1;
    g1 = g2;
    g2 = g;
    sum = Add(sum, g);
    v[i] = sum;
  }
}

void UnpredictNormalA(i32* in, i32* out, int n) {
  if (n < 32) return Copy(in, out, n);
  NormalAStages(in, out, n);
}

void UnpredictNormalB(i32* x, i32* y, int n) {
  if (n < 8) return Copy(x, y, n);
  std::copy(x, x + 5, y);

  // Stage A: x is updated in place with the first stage's values, y receives the second's.
  i32 b = x[4];
  i32 g = 0;
  i32 d = Add(Sub(Add(Sub(x[4], Mul(8, x[3])), Mul(8, x[2])), x[1]), x[0]);
  i32 f = 64;
  i32 c = Add(Mul(3, Sub(y[4], y[3])), y[2]);
  i32 e = 28;
  for (int i = 5; i < n; ++i) {
    // Three filters run in a row, h to l to m to y[i]. The input is kept in h because x[i] is
    // overwritten before the first filter's weight is updated.
    const i32 h = x[i];
    const i32 l = Add(h, Mul(b, g) >> 8);
    const i32 m = Add(l, Mul(d, f) >> 11);
    x[i] = m;
    y[i] = Add(m, Mul(c, e) >> 9);
    // Each weight is compared with the input of its own filter and must change before its
    // prediction is replaced for the next sample.
    e += (c ^ m) <= 0 ? -1 : 1;
    c = Add(Mul(3, Sub(y[i], y[i - 1])), y[i - 2]);
    f += (d ^ l) <= 0 ? -1 : 1;
    d = Add(Sub(Add(Sub(x[i], Mul(8, x[i - 1])), Mul(8, x[i - 2])), x[i - 3]), x[i - 4]);
    g += (b ^ h) <= 0 ? -1 : 1;
    b = l;
  }

  // Stage B: y[0..4] become running sums, the rest run through the last two filters.
  for (int k = 1; k <= 4; ++k) y[k] = Add(y[k - 1], x[k]);
  if (n < 6) return;
  i32 k = 3900;
  e = 370;
  d = x[4];
  i32 q = Sub(Mul(2, x[4]), x[3]);
  c = y[4];
  for (int i = 5; i < n; ++i) {
    const i32 v = y[i];
    const i32 t = Add(v, Mul(e, q) >> 9);
    y[i] = Add(t, Mul(k, c) >> 12);
    k += (c ^ t) <= 0 ? -1 : 1;
    e += (q ^ v) <= 0 ? -1 : 1;
    // d still holds the previous t here, so this has to come before d is updated.
    q = Sub(Mul(2, t), d);
    c = y[i];
    d = t;
  }
}

void UnpredictNormalC(i32* x, i32* y, int n) {
  if (n < 8) return Copy(x, y, n);
  y[0] = x[0];
  for (int i = 1; i < 4; ++i) y[i] = Add(y[i - 1], x[i]);

  // Stage 1 state: the last two stage-1 values and the two derived predictions.
  i32 t1 = x[3];
  i32 t2 = x[2];
  i32 h = Mul(2, Sub(x[3], x[2]));
  i32 l = Add(x[3], Mul(8, Sub(x[1], x[2])));
  i32 wt = 64, wh = 115, wl = 64;
  // Stage 2 state.
  i32 d = x[3];
  i32 g = Sub(Mul(2, x[3]), x[2]);
  i32 f = 740, e = 0;

  for (int i = 4; i < n; ++i) {
    const i32 r = x[i];
    // The three weighted predictions are summed before the single shift. If x[1] to x[3] are 1000,
    // 2000, 3000, then h is 2000 and l is -5000, and the sum 102000 contributes 49. A positive r
    // then moves wl to 63, wh to 119 and wt to 68; an r of 0 changes no weight.
    const i32 t = Add(r, Add(Add(Mul(h, wh), Mul(t1, wt)), Mul(l, wl)) >> 11);
    if (r > 0) {
      wl += SignBitClear(l) ? 1 : -1;
      wh += SignBitClear(h) ? 4 : -4;
      wt += SignBitClear(t1) ? 4 : -4;
    } else if (r < 0) {
      wl -= SignBitClear(l) ? 1 : -1;
      wh -= SignBitClear(h) ? 4 : -4;
      wt -= SignBitClear(t1) ? 4 : -4;
    }
    // Both predictions need the two previous stage-1 values, so they are formed before t2 and t1
    // move on.
    h = Mul(2, Sub(t, t1));
    l = Add(t, Mul(8, Sub(t2, t1)));
    t2 = t1;
    t1 = t;

    const i32 u = Add(t, Sub(Mul(g, f), Mul(d, e)) >> 10);
    if (t > 0) {
      f += SignBitClear(g) ? 2 : -2;
      // The term with e is subtracted in the prediction, so its weight steps the opposite way to
      // f.
      e -= SignBitClear(d) ? 1 : -1;
    } else if (t < 0) {
      f -= SignBitClear(g) ? 2 : -2;
      e += SignBitClear(d) ? 1 : -1;
    }
    g = Sub(Mul(2, u), d);
    d = u;

    // A running sum with a fixed leak of 1/32: a previous output of 320 contributes 310.
    y[i] = Add(u, Mul(y[i - 1], 31) >> 5);
  }
}

void UnpredictHighA(i32* x, i32* y, int n) {
  if (n < 32) return Copy(x, y, n);
  std::copy(x, x + 8, y);
  i32 m = 0;
  for (int i = 8; i < n; ++i) {
    const i32 c =
        Add(Sub(Add(Sub(Mul(5, y[i - 1]), Mul(10, y[i - 2])), Mul(12, y[i - 3])), Mul(7, y[i - 4])), y[i - 5]);
    y[i] = Add(x[i], Mul(m, c) >> 12);
    m += Adapt(x[i], c, 1);
  }

  std::copy(y, y + 8, x);
  m = 0;
  for (int i = 8; i < n; ++i) {
    // Extends the last four outputs along a cubic: 1, 8, 27, 64 predict 125.
    const i32 c = Sub(Sub(Mul(4, Add(x[i - 1], x[i - 3])), Mul(6, x[i - 2])), x[i - 4]);
    x[i] = Add(y[i], Mul(m, c) >> 12);
    m += Adapt(y[i], c, 2);
  }

  NormalAStages(x, y, n);
}

void UnpredictHighB(i32* x, i32* y, int n) {
  if (n < 8) return Copy(x, y, n);
  // Six passes alternate between the arrays, so the result ends in x, where UnpredictNormalB
  // expects its input. The minimum of 8 values covers the longest lag, 7.
  LagPass(x, y, n, 2);
  LagPass(y, x, n, 3);
  LagPass(x, y, n, 4);
  LagPass(y, x, n, 5);
  LagPass(x, y, n, 6);
  LagPass(y, x, n, 7);
  UnpredictNormalB(x, y, n);
}

void RunOffsetChainE(i32* x, i32* y, int n, const int* lag_a, const int* lag_b, int count) {
  // count is the last index, not the number of rounds: the lag arrays need count + 1 entries and
  // are used from the end. A lag of 0 turns its half of the round into a copy.
  for (int j = count; j >= 0; --j) {
    const int lb = lag_b[j];
    if (n <= 64 || lb == 0) {
      Copy(x, y, n);
    } else {
      std::copy(x, x + 64, y);
      // The first 64 values pass unchanged and serve as history, so a lag may not exceed 64.
      for (int i = 64; i < n; ++i) y[i] = Sub(x[i], y[i - lb] >> 3);
    }
    const int la = lag_a[j];
    if (n <= 64 || la == 0) {
      Copy(y, x, n);
    } else {
      std::copy(y, y + 64, x);
      for (int i = 64; i < n; ++i) x[i] = Add(y[i], x[i - la] >> 3);
    }
  }
  UnpredictHighA(x, y, n);
}

void RunOffsetChainF(i32* x, i32* y, int n, const int* lag_a, const int* lag_b, int count) {
  for (int j = count; j >= 0; --j) {
    const int lb = lag_b[j];
    if (n <= 32 || lb == 0) {
      Copy(x, y, n);
    } else {
      std::copy(x, x + 32, y);
      // The weight starts again at 512 / 4096, or 1/8, in each half round. This half subtracts its
      // prediction and the next adds it, so their weight steps have opposite signs.
      i32 w = 512;
      for (int i = 32; i < n; ++i) {
        const i32 past = y[i - lb];
        y[i] = Sub(x[i], Mul(w, past) >> 12);
        w += (past ^ x[i]) <= 0 ? 8 : -8;
      }
    }
    const int la = lag_a[j];
    if (n <= 32 || la == 0) {
      Copy(y, x, n);
    } else {
      std::copy(y, y + 32, x);
      i32 w = 512;
      for (int i = 32; i < n; ++i) {
        const i32 past = x[i - la];
        x[i] = Add(y[i], Mul(w, past) >> 12);
        w += (past ^ y[i]) <= 0 ? -8 : 8;
      }
    }
  }
  UnpredictHighA(x, y, n);
}

void CLegacyUnpredictor::Unpredict(i32* in, i32* out, int n) const {
  switch (kind_) {
    case LegacyUnpredictorKind::kFastA:
      return UnpredictFastA(in, out, n);
    case LegacyUnpredictorKind::kFastB:
      // This filter works in place on out and ignores in, so the residuals must already be in out.
      return UnpredictFastB(out, n);
    case LegacyUnpredictorKind::kNormalA:
      return UnpredictNormalA(in, out, n);
    case LegacyUnpredictorKind::kNormalB:
      return UnpredictNormalB(in, out, n);
    case LegacyUnpredictorKind::kNormalC:
      return UnpredictNormalC(in, out, n);
    case LegacyUnpredictorKind::kHighA:
      return UnpredictHighA(in, out, n);
    case LegacyUnpredictorKind::kHighB:
      return UnpredictHighB(in, out, n);
    case LegacyUnpredictorKind::kNone:
    case LegacyUnpredictorKind::kUnsupported:
      return Copy(in, out, n);
  }
}

}  // namespace APE
