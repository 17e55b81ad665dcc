// The CRC by carry-less multiplication: four 16-byte accumulators folded forward 64 bytes per
// step, then into one, which the eight-byte steps finish. The same results as CRC32UpdateBytewise.
//
// In the reflected bit order a 16-byte block is a polynomial of degree < 128 whose first bit is
// the highest power, and the low 8 bytes of a register are its upper half. The carry-less
// product of two reflected 64-bit values is their product times x in that order. So folding an
// accumulator A = H * x^64 + L forward by n bits, A * x^n = H * x^(n + 64) + L * x^n (mod P),
// takes H times (x^(n + 63) mod P) and L times (x^(n - 1) mod P); each product has fewer than
// 97 bits. The state needs no reduction until the end: the eight-byte steps take the last
// accumulator's 16 bytes from a state of 0, which gives exactly its remainder. Compiled for
// SSE2 with the carry-less multiply; the dispatch table's SSE2 tier takes it where the processor
// has that.
#include "codec/CRC32.h"

#if (defined(__x86_64__) || defined(_M_X64)) && (defined(__GNUC__) || defined(__clang__) || defined(_MSC_VER))
#include <emmintrin.h>
#include <wmmintrin.h>

#include <cstdint>

namespace APE {

namespace {

// x^n mod P in the reflected 32-bit order (bit 31 is x^0), placed as the upper half of a
// reflected 64-bit operand.
constexpr std::uint64_t FoldConstant(unsigned n) {
  std::uint32_t v = 0x80000000u;                                                  // x^0
  for (unsigned i = 0; i < n; ++i) v = (v >> 1) ^ ((v & 1u) ? 0xEDB88320u : 0u);  // times x
  return std::uint64_t{v} << 32;
}

constexpr std::uint64_t kFold512High = FoldConstant(512 + 63);
constexpr std::uint64_t kFold512Low = FoldConstant(512 - 1);
constexpr std::uint64_t kFold128High = FoldConstant(128 + 63);
constexpr std::uint64_t kFold128Low = FoldConstant(128 - 1);

inline __m128i Fold(__m128i a, __m128i constants, __m128i next) {
  // constants: the high-half multiplier in the low 8 bytes, the low-half one in the upper 8.
  const __m128i high = _mm_clmulepi64_si128(a, constants, 0x00);
  const __m128i low = _mm_clmulepi64_si128(a, constants, 0x11);
  return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

inline __m128i Load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

std::uint32_t UpdateClmul(std::uint32_t crc, const void* data, std::size_t bytes) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  if (bytes < 128) return CRC32UpdateSliced(crc, p, bytes);
  const __m128i fold512 = _mm_set_epi64x(static_cast<long long>(kFold512Low), static_cast<long long>(kFold512High));
  const __m128i fold128 = _mm_set_epi64x(static_cast<long long>(kFold128Low), static_cast<long long>(kFold128High));
  // The running state joins the first four bytes (the update is linear).
  __m128i a0 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i a1 = Load(p + 16);
  __m128i a2 = Load(p + 32);
  __m128i a3 = Load(p + 48);
  p += 64;
  bytes -= 64;
  for (; bytes >= 64; p += 64, bytes -= 64) {
    a0 = Fold(a0, fold512, Load(p));
    a1 = Fold(a1, fold512, Load(p + 16));
    a2 = Fold(a2, fold512, Load(p + 32));
    a3 = Fold(a3, fold512, Load(p + 48));
  }
  __m128i a = Fold(Fold(Fold(a0, fold128, a1), fold128, a2), fold128, a3);
  for (; bytes >= 16; p += 16, bytes -= 16) a = Fold(a, fold128, Load(p));
  alignas(16) std::uint8_t last[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(last), a);
  return CRC32UpdateSliced(CRC32UpdateSliced(0, last, sizeof(last)), p, bytes);
}

}  // namespace

CRC32Function CRC32UpdateClmul() { return &UpdateClmul; }

}  // namespace APE

#else

namespace APE {
CRC32Function CRC32UpdateClmul() { return nullptr; }
}  // namespace APE

#endif
