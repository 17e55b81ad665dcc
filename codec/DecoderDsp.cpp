// The dispatch table's filling, tier by tier, and the portable tier.
#include "codec/DecoderDsp.h"

#include <array>
#include <cstring>

#include "codec/TierSteps.h"
#include "platform/cpu.h"

namespace APE {

namespace {

void Fill(DecoderDsp& dsp, std::uint32_t features) {
  DecoderDspInitPortable(dsp);
  if (!(features & vxplat::kCpuSse2)) return;
  DecoderDspInitSse2(dsp, features);
  if (!(features & vxplat::kCpuSse41)) return;
  DecoderDspInitSse41(dsp);
  if (!(features & vxplat::kCpuAvx2)) return;
  DecoderDspInitAvx2(dsp);
  if (!(features & vxplat::kCpuAvx512)) return;
  DecoderDspInitAvx512(dsp);
}

// One table for every combination of the feature bits, filled when first asked for. Only the
// processor's own features count: a tier's filling runs code compiled for that tier.
struct Tables {
  std::array<DecoderDsp, vxplat::kCpuAll + 1> for_features;
  Tables() {
    const std::uint32_t processor = vxplat::CpuFeaturesUnmasked();
    for (std::uint32_t f = 0; f <= vxplat::kCpuAll; ++f) Fill(for_features[f], f & processor);
  }
};

const Tables& AllTables() {
  static const Tables tables;
  return tables;
}

}  // namespace

void DecoderDspInitPortable(DecoderDsp& dsp) {
  tier_steps::Fill<PortableTier>(dsp, &NNFilterKernelsScalar());
  dsp.crc32 = &CRC32UpdateSliced;
}

const DecoderDsp& DecoderDspFor(std::uint32_t features) { return AllTables().for_features[features & vxplat::kCpuAll]; }

const DecoderDsp& CurrentDecoderDsp() { return DecoderDspFor(vxplat::CpuFeatures()); }

std::uint32_t DecoderDspTiers(const DecoderDsp* (&tiers)[kDecoderTierCount]) {
  const std::uint32_t features = vxplat::CpuFeatures();
  // Each tier with every tier below it; the carry-less multiply goes with SSE2's.
  const std::uint32_t steps[kDecoderTierCount] = {vxplat::kCpuSse2 | vxplat::kCpuPclmul, vxplat::kCpuSse41,
                                                  vxplat::kCpuAvx2, vxplat::kCpuAvx512, 0};
  std::uint32_t count = 0;
  std::uint32_t allowed = 0;
  tiers[count++] = &DecoderDspFor(0);
  for (std::uint32_t i = 0; i + 1 < kDecoderTierCount; ++i) {
    const std::uint32_t tier_bit = steps[i] & ~vxplat::kCpuPclmul;
    if (!(features & tier_bit)) break;
    allowed |= steps[i] & features;
    // A tier with no functions of its own (yet) is the one below it.
    const DecoderDsp& dsp = DecoderDspFor(allowed);
    if (std::strcmp(dsp.tier, tiers[count - 1]->tier) != 0) tiers[count++] = &dsp;
  }
  return count;
}

}  // namespace APE
