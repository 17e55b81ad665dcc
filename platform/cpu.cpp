// Shared by both backends: the compiler asks the processor (CPUID), no system call needed.
#include "platform/cpu.h"

#include <atomic>
#include <cstdlib>

namespace vxplat {

namespace {

std::uint32_t EnvironmentMask() {
  static const std::uint32_t mask = [] {
    if (const char* text = std::getenv("VODAZ_CPU_MASK"); text != nullptr && *text != '\0') {
      char* end = nullptr;
      const unsigned long value = std::strtoul(text, &end, 0);
      if (end != text) return static_cast<std::uint32_t>(value);
    }
    return ~std::uint32_t{0};
  }();
  return mask;
}

std::atomic<std::uint32_t> g_program_mask{~std::uint32_t{0}};

}  // namespace

std::uint32_t CpuFeaturesUnmasked() {
  static const std::uint32_t features = [] {
    std::uint32_t f = 0;
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    if (__builtin_cpu_supports("sse2")) f |= kCpuSse2;
    if (__builtin_cpu_supports("sse4.1")) f |= kCpuSse41;
    if (__builtin_cpu_supports("avx2")) f |= kCpuAvx2;
    if (__builtin_cpu_supports("pclmul")) f |= kCpuPclmul;
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512vl")) {
      f |= kCpuAvx512;
    }
#endif
    return f;
  }();
  return features;
}

std::uint32_t CpuFeatures() {
  return CpuFeaturesUnmasked() & EnvironmentMask() & g_program_mask.load(std::memory_order_relaxed);
}

std::uint32_t SetCpuMask(std::uint32_t mask) {
  const std::uint32_t previous = g_program_mask.exchange(mask | ~kCpuAll, std::memory_order_relaxed);
  return previous & kCpuAll;
}

}  // namespace vxplat
