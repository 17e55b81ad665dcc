/*
 * Codes signed residuals through the range coder with a scale that adapts to the signal. Each
 * residual is mapped to an unsigned value and divided by a pivot taken from k_sum: the quotient
 * goes through a fixed frequency table and the remainder is coded as evenly spread. k_sum is
 * updated last, from the value just coded, so a channel's residuals must be coded in stream order
 * with the same state.
 */
#include "tools/apeenc/RangeEncoder.h"

#include <bit>
#include <limits>

namespace vxfix {
namespace {

// Cumulative frequencies of the overflow symbol (total 65,536), version 3990 and later.
constexpr std::uint32_t kCumulative[65] = {0,     19578, 36160, 48417, 56323, 60899, 63265, 64435, 64971, 65232, 65351,
                                           65416, 65447, 65466, 65476, 65482, 65485, 65488, 65490, 65491, 65492, 65493,
                                           65494, 65495, 65496, 65497, 65498, 65499, 65500, 65501, 65502, 65503, 65504,
                                           65505, 65506, 65507, 65508, 65509, 65510, 65511, 65512, 65513, 65514, 65515,
                                           65516, 65517, 65518, 65519, 65520, 65521, 65522, 65523, 65524, 65525, 65526,
                                           65527, 65528, 65529, 65530, 65531, 65532, 65533, 65534, 65535, 65536};
// The last symbol, one part in 65,536, announces a quotient of 63 or more that follows as 32 plain
// bits.
constexpr std::uint32_t kEscape = 63;
static_assert(kCumulative[18] == 65490 && kCumulative[63] == 65535 && kCumulative[64] == 65536);

void EncodeSymbol(RangeEncoder& coder, std::uint32_t s) {
  coder.EncodeShift(kCumulative[s], kCumulative[s + 1] - kCumulative[s], 16);
}

}  // namespace

void EncodeResidual(RangeEncoder& coder, ResidualCoderState& state, std::int32_t residual) {
  // Sign mapping: positive r codes 2r - 1, the others -2r. The decoder's residual is 32-bit,
  // so the largest value (2^32 - 1, decoded as 2^31) arrives as -2^31: that is its code.
  const bool odd = residual > 0 || residual == std::numeric_limits<std::int32_t>::min();
  // 3 becomes 5, -3 becomes 6 and 0 stays 0; for -2^31 the doubling wraps to 0 and the result is
  // 2^32 - 1.
  const std::uint32_t value = odd ? std::uint32_t(residual) * 2u - 1u : std::uint32_t(0) - std::uint32_t(residual) * 2u;
  // A fresh k_sum of 16384 gives pivot 512, so value 1000 splits into overflow 1 and base 488. The
  // floor of 1 prevents a division by zero.
  const std::uint32_t pivot = (state.k_sum >> 5) > 1 ? (state.k_sum >> 5) : 1;
  const std::uint32_t overflow = value / pivot;
  const std::uint32_t base = value % pivot;

  if (overflow < kEscape) {
    EncodeSymbol(coder, overflow);
  } else {
    EncodeSymbol(coder, kEscape);
    coder.EncodeShift(overflow >> 16, 1, 16);
    coder.EncodeShift(overflow & 0xFFFF, 1, 16);
  }

  // A wide pivot is coded in two steps so the divisor stays at 65,536 or less. Pivot 65537 gives
  // shift 1 and top 32769; the + 1 makes room for the largest base, 65536, whose upper part is
  // 32768.
  if (pivot >= 65536) {
    const unsigned shift = unsigned(std::bit_width(pivot)) - 16;
    const std::uint32_t top = (pivot >> shift) + 1;
    coder.EncodeDivided(base >> shift, top);
    coder.EncodeShift(base & ((1u << shift) - 1u), 1, shift);
  } else {
    coder.EncodeDivided(base, pivot);
  }

  // Adds half the value and drops a 32nd of the sum: from 16384, value 1000 gives 16384 + 500 -
  // 512 = 16372.
  state.k_sum += (value + 1) / 2 - ((state.k_sum + 16) >> 5);
}

}  // namespace vxfix
