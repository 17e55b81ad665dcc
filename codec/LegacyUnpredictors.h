// Inverse filters of files before version 3930: each turns one channel's residual array of a
// frame into channel values in one pass. They are pure functions over whole arrays.
#pragma once

#include <cstdint>

namespace APE {

enum class LegacyUnpredictorKind : std::uint8_t {
  kNone,  // no unpredictor (level 4000 runs its own chains; unknown levels)
  kFastA,
  kFastB,  // in place on the input
  kNormalA,
  kNormalB,
  kNormalC,
  kHighA,
  kHighB,
  kUnsupported,  // high-C, high-D, high-E: arithmetic not known, never guessed
};

// The unpredictor a file of this compression level and version uses.
LegacyUnpredictorKind SelectLegacyUnpredictor(int level, int version);

// Each takes residuals in `in` and writes channel values to `out`; `in` is used as scratch
// by the multi-stage filters and holds no meaningful values afterwards. Except for fast-B,
// `in` and `out` must be distinct arrays of n entries.
void UnpredictFastA(std::int32_t* in, std::int32_t* out, int n);
void UnpredictFastB(std::int32_t* values, int n);  // in place
void UnpredictNormalA(std::int32_t* in, std::int32_t* out, int n);
void UnpredictNormalB(std::int32_t* in, std::int32_t* out, int n);
void UnpredictNormalC(std::int32_t* in, std::int32_t* out, int n);
void UnpredictHighA(std::int32_t* in, std::int32_t* out, int n);
void UnpredictHighB(std::int32_t* in, std::int32_t* out, int n);

// Level-4000 offset chains: pairs (lag_a[j], lag_b[j]) for j = count down to 0 (count + 1
// pairs), run between work and out, then high-A from work to out. Chain E: files below
// 3320 (lags up to 63); chain F: 3320 to 3599 (lags up to 31).
void RunOffsetChainE(std::int32_t* work, std::int32_t* out, int n, const int* lag_a, const int* lag_b, int count);
void RunOffsetChainF(std::int32_t* work, std::int32_t* out, int n, const int* lag_a, const int* lag_b, int count);

// One unpredictor chosen by level and version; one call per channel and frame.
class CLegacyUnpredictor {
 public:
  explicit CLegacyUnpredictor(LegacyUnpredictorKind kind = LegacyUnpredictorKind::kNone) : kind_(kind) {}

  LegacyUnpredictorKind kind() const { return kind_; }

  // Fast-B ignores `in` and works on `out` in place; kNone copies.
  void Unpredict(std::int32_t* in, std::int32_t* out, int n) const;

 private:
  LegacyUnpredictorKind kind_;
};

}  // namespace APE
