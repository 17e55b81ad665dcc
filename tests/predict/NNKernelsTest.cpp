// Checks every NN filter kernel set the processor runs against the definition and against the
// scalar reference, on random states including the extremes, in the manner of checkasm: same
// inputs to each, outputs and every changed coefficient compared, the first difference shown.
// Run with VODAZ_CPU_MASK to restrict the sets (0: scalar only).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "codec/CRC32.h"
#include "codec/DecoderDsp.h"
#include "codec/NNFilterKernels.h"
#include "platform/cpu.h"

namespace {

using APE::NNFilterKernels;

std::vector<const NNFilterKernels*> Sets() {
  const NNFilterKernels* sets[8];
  const std::uint32_t count = APE::NNFilterKernelsAvailable(sets);
  return std::vector<const NNFilterKernels*>(sets, sets + count);
}

// The deltas' type of each mode: 8-bit beside 16-bit coefficients.
template <class T>
using Delta = std::conditional_t<sizeof(T) == 2, std::int8_t, std::int32_t>;

// Storage with the coefficient alignment the filter guarantees (16 bytes) but no more, and
// input and delta pointers at any element offset.
template <class T>
struct Buffers {
  explicit Buffers(std::uint32_t order)
      : coefficients(static_cast<T*>(::operator new (sizeof(T) * order + 16, std::align_val_t{16}))),
        input(order + 8),
        deltas(order + 8) {
    // Deliberately only 16-byte aligned: move by 16 bytes off any 32-byte boundary.
    if (reinterpret_cast<std::uintptr_t>(coefficients) % 32 == 0) shifted = true;
  }
  ~Buffers() { ::operator delete (coefficients, std::align_val_t{16}); }
  T* coef() { return shifted ? coefficients + 16 / sizeof(T) : coefficients; }
  T* coefficients;
  std::vector<T> input;
  std::vector<Delta<T>> deltas;
  bool shifted = false;
};

template <class T>
T Draw(std::mt19937& rng, int kind, bool wide_coefficient) {
  const std::int64_t lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
  switch (kind) {
    case 0:
      return static_cast<T>(static_cast<std::int64_t>(rng() % 65) - 32);  // ordinary deltas
    case 1:
      return static_cast<T>(rng() % 2 ? lo : hi);  // extremes
    default:
      if (wide_coefficient) return static_cast<T>(static_cast<std::int64_t>(rng()) - 0x80000000ll);
      return static_cast<T>(static_cast<std::int64_t>(rng() % 65536) - 32768);
  }
}

// The definition: 16-bit mode sums exact products with 32-bit wrap-around, 32-bit mode sums
// the products' low 32 bits (signed) in 64 bits; coefficients wrap at their width.
template <class T>
std::int64_t Definition(const T* input, const Delta<T>* deltas, T* coefficients, std::uint32_t order, int direction) {
  std::uint32_t sum32 = 0;
  std::int64_t sum64 = 0;
  for (std::uint32_t i = 0; i < order; ++i) {
    const std::int64_t product = std::int64_t{input[i]} * std::int64_t{coefficients[i]};
    sum32 += static_cast<std::uint32_t>(product);
    sum64 += static_cast<std::int32_t>(static_cast<std::uint32_t>(product));
    if (direction > 0) coefficients[i] = static_cast<T>(static_cast<std::int64_t>(coefficients[i]) + deltas[i]);
    if (direction < 0) coefficients[i] = static_cast<T>(static_cast<std::int64_t>(coefficients[i]) - deltas[i]);
  }
  return sizeof(T) == 2 ? std::int64_t{static_cast<std::int32_t>(sum32)} : sum64;
}

template <class T>
std::string FirstDifference(const T* want, const T* got, std::uint32_t order) {
  for (std::uint32_t i = 0; i < order; ++i) {
    if (want[i] != got[i]) {
      std::ostringstream s;
      s << "coefficient " << i << ": want " << std::int64_t{want[i]} << ", got " << std::int64_t{got[i]};
      return s.str();
    }
  }
  return {};
}

template <class T>
void CheckSet(const NNFilterKernels& set) {
  std::mt19937 rng(1234);
  for (std::uint32_t order : {16u, 32u, 48u, 64u, 256u, 1280u, 2048u}) {
    for (int trial = 0; trial < 60; ++trial) {
      Buffers<T> b(order);
      const std::uint32_t in_offset = rng() % 8, delta_offset = rng() % 8;
      const int kind = trial % 3;
      T* const input = b.input.data() + in_offset;
      Delta<T>* const deltas = b.deltas.data() + delta_offset;
      std::vector<T> coef(order);
      for (std::uint32_t i = 0; i < order; ++i) {
        // The input window holds 16-bit values in both modes.
        input[i] = static_cast<T>(Draw<std::int16_t>(rng, kind, false));
        deltas[i] = Draw<Delta<T>>(rng, kind == 2 ? 0 : kind, sizeof(T) == 4);
        coef[i] = Draw<T>(rng, kind, sizeof(T) == 4);
      }
      for (int direction : {-1, 0, 1}) {
        std::vector<T> want_coef(coef);
        const std::int64_t want = Definition<T>(input, deltas, want_coef.data(), order, direction);
        // 16-bit mode: the general kernel, and the one selected for this order (a short form
        // for 16 to 64 taps where the set has one).
        for (int entry = 0; entry < (sizeof(T) == 2 ? 2 : 1); ++entry) {
          T* const got_coef = b.coef();
          std::copy(coef.begin(), coef.end(), got_coef);
          std::int64_t got;
          if constexpr (sizeof(T) == 2) {
            const APE::NNDotAdapt16 kernel = entry == 0 ? set.dot_adapt16 : APE::NNSelectDotAdapt16(set, order);
            got = kernel(input, deltas, got_coef, order, direction);
          } else {
            got = set.dot_adapt32(input, deltas, got_coef, order, direction);
          }
          ASSERT_EQ(got, want) << set.name << " entry " << entry << " order " << order << " trial " << trial
                               << " direction " << direction;
          const std::string diff = FirstDifference(want_coef.data(), got_coef, order);
          ASSERT_TRUE(diff.empty()) << set.name << " entry " << entry << " order " << order << " direction "
                                    << direction << ": " << diff;
        }
      }
    }
  }
}

TEST(NNKernels, EverySetMatchesTheDefinition16) {
  for (const NNFilterKernels* set : Sets()) CheckSet<std::int16_t>(*set);
}

TEST(NNKernels, EverySetMatchesTheDefinition32) {
  for (const NNFilterKernels* set : Sets()) CheckSet<std::int32_t>(*set);
}

// The portable reference comes first and is always there; the current tier's set is the last
// one, and the variants listed are the ones the processor (under the mask) offers.
TEST(NNKernels, SelectionFollowsTheProcessorAndTheMask) {
  const auto sets = Sets();
  ASSERT_FALSE(sets.empty());
  EXPECT_EQ(sets.front(), &APE::NNFilterKernelsScalar());
  EXPECT_EQ(&APE::NNFilterKernelsBest(), sets.back());
  const std::uint32_t features = vxplat::CpuFeatures();
  EXPECT_EQ(features & ~vxplat::CpuFeaturesUnmasked(), 0u);
  for (const NNFilterKernels* set : sets) {
    const std::string name = set->name;
    if (name == "sse2") {
      EXPECT_TRUE(features & vxplat::kCpuSse2);
    }
    if (name == "sse41") {
      EXPECT_TRUE(features & vxplat::kCpuSse41);
    }
    if (name == "avx2") {
      EXPECT_TRUE(features & vxplat::kCpuAvx2);
    }
    if (name == "avx512") {
      EXPECT_TRUE(features & vxplat::kCpuAvx512);
    }
  }
  const char* mask = std::getenv("VODAZ_CPU_MASK");
  if (mask != nullptr && std::string(mask) == "0") {
    EXPECT_EQ(sets.size(), 1u);
    EXPECT_EQ(&APE::NNFilterKernelsBest(), &APE::NNFilterKernelsScalar());
  }
}

// The program's CPU mask picks the tier of every table taken from then on, within what the
// processor and the environment's mask allow; the tiers build on each other, so a gap stops
// the walk where it is.
TEST(DecoderDsp, SetCpuMaskPicksTheTier) {
  const std::uint32_t previous = vxplat::SetCpuMask(0);
  EXPECT_EQ(vxplat::CpuFeatures(), 0u);
  EXPECT_STREQ(APE::CurrentDecoderDsp().tier, "portable");
  EXPECT_EQ(&APE::NNFilterKernelsBest(), &APE::NNFilterKernelsScalar());
  EXPECT_EQ(APE::CurrentDecoderDsp().crc32, &APE::CRC32UpdateSliced);

  vxplat::SetCpuMask(vxplat::kCpuAll);
  const std::uint32_t all = vxplat::CpuFeatures();
  EXPECT_EQ(all & ~vxplat::CpuFeaturesUnmasked(), 0u);
  if (std::getenv("VODAZ_CPU_MASK") == nullptr) {
    EXPECT_EQ(all, vxplat::CpuFeaturesUnmasked());
  }

  if (all & vxplat::kCpuSse2) {
    vxplat::SetCpuMask(vxplat::kCpuSse2);
    EXPECT_STREQ(APE::CurrentDecoderDsp().tier, "sse2");
    EXPECT_EQ(APE::CurrentDecoderDsp().crc32, &APE::CRC32UpdateSliced);  // no carry-less multiply
    if (all & vxplat::kCpuAvx2) {
      vxplat::SetCpuMask(vxplat::kCpuSse2 | vxplat::kCpuAvx2);  // no SSE4.1: AVX2 is not reached
      EXPECT_STREQ(APE::CurrentDecoderDsp().tier, "sse2");
      vxplat::SetCpuMask(vxplat::kCpuSse2 | vxplat::kCpuSse41 | vxplat::kCpuAvx2);
      EXPECT_STREQ(APE::CurrentDecoderDsp().tier, "avx2");
    }
  }

  // No table holds a tier the processor lacks, whatever it is asked for (filling a tier's
  // table runs that tier's code).
  EXPECT_STREQ(APE::DecoderDspFor(vxplat::kCpuAll).tier, APE::DecoderDspFor(vxplat::CpuFeaturesUnmasked()).tier);
  EXPECT_STREQ(APE::DecoderDspFor(vxplat::kCpuAll & ~vxplat::CpuFeaturesUnmasked()).tier, "portable");

  // Every tier listed once, portable first, each one's table that of its features.
  vxplat::SetCpuMask(vxplat::kCpuAll);
  const APE::DecoderDsp* tiers[APE::kDecoderTierCount];
  const std::uint32_t count = APE::DecoderDspTiers(tiers);
  ASSERT_GE(count, 1u);
  EXPECT_STREQ(tiers[0]->tier, "portable");
  EXPECT_STREQ(tiers[count - 1]->tier, APE::CurrentDecoderDsp().tier);
  vxplat::SetCpuMask(previous);
}

}  // namespace
