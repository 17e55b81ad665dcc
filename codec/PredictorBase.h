// The interface of the per-channel predictors of the current decoder. The frame decoder holds
// the concrete final classes, so its per-sample calls are direct and inline; the interface is
// for code that only needs one of them at a time.
#pragma once

#include <cstdint>

namespace APE {

class CPredictorBase {
 public:
  virtual ~CPredictorBase() = default;
  // residual: the decoded residual; partner: the partner channel's value (ignored by
  // CPredictorV3930). Returns the channel value.
  virtual std::int64_t Reconstruct(std::int64_t residual, std::int64_t partner) = 0;
  // Back to the start state; called at every frame start.
  virtual void ResetState() = 0;
  // Stage outputs in 32-bit arithmetic from now on (set after a frame fails its check).
  virtual void SetInterimMode(bool interim) = 0;

 protected:
  CPredictorBase() = default;
  CPredictorBase(const CPredictorBase&) = delete;
  CPredictorBase& operator=(const CPredictorBase&) = delete;
};

}  // namespace APE
