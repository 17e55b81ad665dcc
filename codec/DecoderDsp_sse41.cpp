// The dispatch table's SSE4.1 tier: nothing of its own yet; the SSE2 tier's functions stand.
#include "codec/DecoderDsp.h"

namespace APE {
void DecoderDspInitSse41(DecoderDsp& /*dsp*/) {}
}  // namespace APE
