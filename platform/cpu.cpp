// Shared by both backends: the compiler asks the processor (CPUID), no system call needed.
#include "platform/cpu.h"

#include <cstdlib>

namespace vxplat {

// The processor is asked once and the answer kept. On other compilers or processors no bit is set.
std::uint32_t CpuFeaturesUnmasked() {
  static const std::uint32_t features = [] {
    std::uint32_t f = 0;
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    // Needed before the queries below in case this runs ahead of static constructors.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("sse2")) f |= kCpuSse2;
    if (__builtin_cpu_supports("sse4.1")) f |= kCpuSse41;
    if (__builtin_cpu_supports("avx2")) f |= kCpuAvx2;
    if (__builtin_cpu_supports("pclmul")) f |= kCpuPclmul;
#endif
    return f;
  }();
  return features;
}

std::uint32_t CpuFeatures() {
  static const std::uint32_t features = [] {
    std::uint32_t f = CpuFeaturesUnmasked();
    if (const char* mask = std::getenv("VODAZ_CPU_MASK"); mask != nullptr && *mask != '\0') {
      char* end = nullptr;
      const unsigned long value = std::strtoul(mask, &end, 0);
      // The mask can only clear bits, never add them: "0" clears all, and text without a number
      // changes nothing. Base 0 also accepts "0x" hexadecimal. The variable is read once, so it
      // must be set before the first call.
      if (end != mask) f &= static_cast<std::uint32_t>(value);
    }
    return f;
  }();
  return features;
}

}  // namespace vxplat
