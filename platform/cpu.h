// The processor's instruction-set extensions, detected once per process. Only the platform
// backend asks the processor; code elsewhere reads the result from here.
#pragma once

#include <cstdint>

namespace vxplat {

enum CpuFeature : std::uint32_t {
  kCpuSse2 = 1u << 0,
  kCpuSse41 = 1u << 1,
  kCpuAvx2 = 1u << 2,
  kCpuPclmul = 1u << 3,  // carry-less multiply (PCLMULQDQ)
};

// The features the processor offers, masked by the environment variable VODAZ_CPU_MASK when it
// is set (a number, decimal or 0x-hex, of the bits above; 0 limits everything to portable code).
std::uint32_t CpuFeatures();

inline bool CpuHasSse2() { return (CpuFeatures() & kCpuSse2) != 0; }
inline bool CpuHasAvx2() { return (CpuFeatures() & kCpuAvx2) != 0; }

// The features of the processor itself, without the mask.
std::uint32_t CpuFeaturesUnmasked();

}  // namespace vxplat
