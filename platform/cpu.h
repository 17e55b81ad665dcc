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
  kCpuAvx512 = 1u << 4,  // AVX-512 F, BW, DQ and VL together
};
inline constexpr std::uint32_t kCpuAll = kCpuSse2 | kCpuSse41 | kCpuAvx2 | kCpuPclmul | kCpuAvx512;

// The features the processor offers, masked by the environment variable VODAZ_CPU_MASK when it
// is set (a number, decimal or 0x-hex, of the bits above; 0 limits everything to portable code)
// and by the program's own mask (SetCpuMask).
std::uint32_t CpuFeatures();

// Limits CpuFeatures further, for code that chooses its CPU-specific functions from now on
// (the environment's mask still applies); kCpuAll lifts the limit. Returns the previous mask.
// A test walks every tier of one process this way.
std::uint32_t SetCpuMask(std::uint32_t mask);

// The features of the processor itself, without either mask.
std::uint32_t CpuFeaturesUnmasked();

}  // namespace vxplat
