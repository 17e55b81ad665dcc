// The dispatch table's AVX-512 tier: nothing of its own yet; the AVX2 tier's functions stand.
#include "codec/DecoderDsp.h"

namespace APE {
void DecoderDspInitAvx512(DecoderDsp& /*dsp*/) {}
}  // namespace APE
