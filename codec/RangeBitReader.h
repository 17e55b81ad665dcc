// The range decoder of files of version 3900 and later, with its adaptive parameters kept per
// channel in a BitReaderState. Two value codings: 3900 to 3989, and 3990 and later.
//
// The per-value path (DecodeValueRange, in RangeBitReader.cpp) is one function the compiler can
// optimise whole, from the helpers here; the reader is concrete and the frame decoder holds it
// as such.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>

#include "codec/BitStreamReader.h"

namespace APE {

// Adaptive parameters of one channel. Invariant: k <= 27 (the last index of the boundary table).
struct BitReaderState {
  std::uint32_t k = 10;
  std::uint32_t k_sum = 16384;
};

namespace range_coding {

// Boundary table B: B[0] = 0, B[k] = 2^(k+4) for k = 1 to 27. Entry 28 stands for 2^32, which
// a 32-bit k-sum never reaches, so k stays within the table.
inline constexpr std::uint64_t kBoundary[29] = {0,          1ull << 5,  1ull << 6,  1ull << 7,  1ull << 8,  1ull << 9,
                                                1ull << 10, 1ull << 11, 1ull << 12, 1ull << 13, 1ull << 14, 1ull << 15,
                                                1ull << 16, 1ull << 17, 1ull << 18, 1ull << 19, 1ull << 20, 1ull << 21,
                                                1ull << 22, 1ull << 23, 1ull << 24, 1ull << 25, 1ull << 26, 1ull << 27,
                                                1ull << 28, 1ull << 29, 1ull << 30, 1ull << 31, 1ull << 32};
inline constexpr std::uint32_t kMaxK = 27;

// Cumulative symbol frequencies over 65,536; the width of symbol s is C[s + 1] - C[s].
inline constexpr std::uint32_t kCumulative3990[65] = {
    0,     19578, 36160, 48417, 56323, 60899, 63265, 64435, 64971, 65232, 65351, 65416, 65447,
    65466, 65476, 65482, 65485, 65488, 65490, 65491, 65492, 65493, 65494, 65495, 65496, 65497,
    65498, 65499, 65500, 65501, 65502, 65503, 65504, 65505, 65506, 65507, 65508, 65509, 65510,
    65511, 65512, 65513, 65514, 65515, 65516, 65517, 65518, 65519, 65520, 65521, 65522, 65523,
    65524, 65525, 65526, 65527, 65528, 65529, 65530, 65531, 65532, 65533, 65534, 65535, 65536};
inline constexpr std::uint32_t kCumulative3900[65] = {
    0,     14824, 28224, 39348, 47855, 53994, 58171, 60926, 62682, 63786, 64463, 64878, 65126,
    65276, 65365, 65419, 65450, 65469, 65480, 65487, 65491, 65493, 65494, 65495, 65496, 65497,
    65498, 65499, 65500, 65501, 65502, 65503, 65504, 65505, 65506, 65507, 65508, 65509, 65510,
    65511, 65512, 65513, 65514, 65515, 65516, 65517, 65518, 65519, 65520, 65521, 65522, 65523,
    65524, 65525, 65526, 65527, 65528, 65529, 65530, 65531, 65532, 65533, 65534, 65535, 65536};

inline constexpr std::uint32_t kEscapeSymbol = 63;
inline constexpr std::uint32_t kBottom = 1u << 23;  // normalised ranges lie above this

// floor(n / d) for any 32-bit n and 1 <= d <= 65536 as a multiply and shift: floor(n * m / 2^63)
// with m = floor(2^63 / d) + 1. Exact: n * m / 2^63 = n / d + n * e / 2^63 with 0 < e <= 1,
// and n * e / 2^63 < 2^-31 stays below 1 / d, the least distance from n / d up to the next
// integer. The product is taken in two 32-bit halves of m (m <= 2^63 + 1, so its high half
// is at most 2^31 and no sum overflows). A multiplier is computed on first use (the table
// starts zeroed) and kept for the process; racing threads store the same value.
inline constexpr std::uint32_t kMaxSmallDivisor = 65536;
extern std::atomic<std::uint64_t> g_small_divisor_multipliers[kMaxSmallDivisor + 1];

inline std::uint64_t SmallDivisorMultiplier(std::uint32_t d) {
  std::uint64_t m = g_small_divisor_multipliers[d].load(std::memory_order_relaxed);
  if (m == 0) {
    m = ((std::uint64_t{1} << 63) / d) + 1;
    g_small_divisor_multipliers[d].store(m, std::memory_order_relaxed);
  }
  return m;
}

inline std::uint32_t DivideBySmall(std::uint32_t n, std::uint64_t multiplier) {
  const std::uint64_t high = std::uint64_t{n} * (multiplier >> 32);
  const std::uint64_t low = std::uint64_t{n} * (multiplier & 0xFFFFFFFFu);
  return static_cast<std::uint32_t>((high + (low >> 32)) >> 31);
}

// The residual of an unsigned value: odd v -> (v >> 1) + 1, even v -> -(v >> 1).
inline std::int32_t ToSigned(std::uint32_t value) {
  const std::uint32_t half = value >> 1;
  return static_cast<std::int32_t>((value & 1) ? half + 1 : 0u - half);
}

// k-sum and k after a value (both range generations).
inline void Adapt(BitReaderState& state, std::uint32_t value) {
  state.k_sum += (value + 1) / 2 - ((state.k_sum + 16) >> 5);
  if (state.k_sum < kBoundary[state.k]) {
    --state.k;
  } else if (state.k_sum >= kBoundary[state.k + 1]) {
    ++state.k;
  }
}

}  // namespace range_coding

class CRangeBitReader final : public CBitStreamReader {
 public:
  static constexpr std::int64_t kBufferBytes = 16384;

  CRangeBitReader() = default;

  // Set-up with the range reader's buffer size; see CBitStreamReader::SetUp.
  int SetUp(CIO* source, std::int64_t version);

  static void ResetState(BitReaderState& state) { state = BitReaderState{}; }

  // At a frame's first coded byte (after its raw words).
  void StartRangeDecoding() {
    AlignToByte();
    ReadRawBits(8);
    low_ = ReadRawBits(8) >> 1;
    range_ = 128;
  }

  // One signed residual. Raises CodecException (kErrorDecode: out of data or a zero range;
  // kErrorInvalidInput: an impossible symbol frequency). Not inlined: in the frame decoder's
  // loop, between the predictor calls, it runs markedly slower (its registers spill there).
  // Defined in RangeBitReader.cpp, compiled for the baseline: the decoder's tier files call it
  // too, and an inline copy compiled there could stand in for it at link time.
  [[gnu::noinline]] std::int32_t DecodeValueRange(BitReaderState& state);

  // At the end of a frame: leaves the bit index at the next frame's raw words.
  void FinishRangeDecoding();

  // Residuals of one channel of a legacy-decompressor frame (versions 3900 to 3929).
  void GenerateArray(std::int32_t* destination, std::int32_t count, std::int64_t max_bytes) override;

  std::uint32_t low() const { return low_; }
  std::uint32_t range() const { return range_; }

 private:
  // Brings the range above kBottom. A zero range is left as it is (the callers decide what it
  // means) instead of consuming the rest of the input.
  void Normalise() {
    if (range_ - 1 >= range_coding::kBottom) return;
    // 1 to 3 bytes, taken at once when they lie inside the valid data (the condition the
    // byte-wise steps check for their last byte); the buffer's slack covers the word read.
    const std::uint32_t bits = NormalisingBits();
    if (std::uint64_t{bit_index_} + bits < valid_bits_) {
      TakeBits(bits);
      return;
    }
    NormaliseBytewise();
  }
  // Normalise for a nonzero range when the bytes it may take are known to lie inside the valid
  // data.
  void NormaliseWithinData() {
    if (range_ - 1 >= range_coding::kBottom) return;
    TakeBits(NormalisingBits());
  }
  // Whole bytes that bring a range from 1 to kBottom above kBottom: one, another below 2^15 and
  // a third below 2^7. Two compares: a bit scan is slow on some processors (and the only fast one
  // is not in the baseline instruction set).
  std::uint32_t NormalisingBits() const {
    const std::uint32_t below = range_ - 1;  // under kBottom where this is asked
    return 8 * (1 + static_cast<std::uint32_t>(below < (1u << 15)) + static_cast<std::uint32_t>(below < (1u << 7)));
  }
  void TakeBits(std::uint32_t bits) {
    low_ = (low_ << bits) | PeekLowBits(bits);
    bit_index_ += bits;
    range_ <<= bits;
  }
  // Near the end of the valid data: a byte at a time, each checked (and refilled) first.
  void NormaliseBytewise() {
    while (range_ - 1 < range_coding::kBottom) {
      EnsureBits(8, true);
      low_ = (low_ << 8) | PeekLowBits(8);
      bit_index_ += 8;
      range_ <<= 8;
    }
  }

  // The next `bits` bits (up to 24) for low, from one bit before the bit index: each byte of low
  // is the last byte's lowest bit followed by the new byte's top seven. The byte before the bit
  // index is always in the buffer (a refill keeps the last consumed word).
  std::uint32_t PeekLowBits(std::uint32_t bits) const {
    const std::uint32_t at = bit_index_ - 1;
    std::uint64_t pair;
    if constexpr (std::endian::native == std::endian::little) {
      // Both words in one load: the first is its low half, so a rotation makes it the high one.
      std::memcpy(&pair, words_.get() + (at >> 5), sizeof(pair));
      pair = std::rotl(pair, 32);
    } else {
      pair = (std::uint64_t{words_[at >> 5]} << 32) | words_[(at >> 5) + 1];
    }
    return static_cast<std::uint32_t>((pair << (at & 31)) >> (64 - bits));
  }

  std::uint32_t DecodeBits(std::uint32_t bits) {
    Normalise();
    if (range_ == 0 || bits >= 32) RaiseCodecError(kErrorDecode);
    range_ >>= bits;
    if (range_ == 0) RaiseCodecError(kErrorDecode);
    const std::uint32_t result = low_ / range_;
    low_ -= result * range_;
    return result;
  }

  // Finds the symbol of the 16-bit lookup value low / (range >> 16) and narrows the range to
  // it. The lookup reaches C[s] exactly when low >= C[s] * (range >> 16), so the symbol is found
  // by comparisons, without the division; the first six (nearly all symbols) branch-free, in
  // 64-bit scalar arithmetic, which beats both a search loop and 32-bit vector code here.
  std::uint32_t DecodeSymbol(const std::uint32_t (&cumulative)[65]) {
    Normalise();
    if (range_ == 0) return 0;                                   // a lookup of 0: symbol 0, and the range stays 0
    const std::uint32_t r = range_ >> 16;                        // at least 128 after Normalise
    if (low_ >= (r << 16)) RaiseCodecError(kErrorInvalidInput);  // a lookup of 65536 or more
    const std::uint32_t symbol = SearchSymbol(cumulative, low_, r);
    NarrowToSymbol(cumulative, symbol, r);
    return symbol;
  }
  // The symbol of the lookup value low / r (below 65536).
  static std::uint32_t SearchSymbol(const std::uint32_t (&cumulative)[65], std::uint32_t low, std::uint32_t r) {
    std::uint32_t symbol = 0;
    for (std::uint32_t s = 1; s <= 6; ++s) symbol += std::uint64_t{low} >= std::uint64_t{cumulative[s]} * r ? 1u : 0u;
    if (symbol == 6) {
      while (low >= cumulative[symbol + 1] * r) ++symbol;  // ends at 63: C[64] * r > low
    }
    return symbol;
  }
  void NarrowToSymbol(const std::uint32_t (&cumulative)[65], std::uint32_t symbol, std::uint32_t r) {
    low_ -= cumulative[symbol] * r;
    range_ = r * (cumulative[symbol + 1] - cumulative[symbol]);
  }

  // A 3990 value with a pivot below 65536 whose multiplier is known, a symbol below the escape,
  // a nonzero range and enough valid data for both normalisations: DecodeValue3990's steps
  // without the checks these conditions make needless. False for any other value, with at most
  // the first normalisation done, which the whole way then finds done.
  bool DecodeCommonValue(const BitReaderState& state, std::uint32_t* value) {
    const std::uint32_t pivot = Pivot(state);
    if (!coding3990_ || pivot >= range_coding::kMaxSmallDivisor || range_ == 0 ||
        std::uint64_t{bit_index_} + 48 >= valid_bits_) {
      return false;
    }
    const std::uint64_t multiplier = range_coding::g_small_divisor_multipliers[pivot].load(std::memory_order_relaxed);
    if (multiplier == 0) return false;
    NormaliseWithinData();
    const std::uint32_t r = range_ >> 16;
    const std::uint32_t low = low_;
    if (low >= (r << 16)) return false;  // raised the whole way
    const std::uint32_t symbol = SearchSymbol(range_coding::kCumulative3990, low, r);
    if (symbol == range_coding::kEscapeSymbol) return false;
    NarrowToSymbol(range_coding::kCumulative3990, symbol, r);  // a range of at least 128
    NormaliseWithinData();
    *value = symbol * pivot + TakeSmallPivotBase(multiplier);  // a range of at least 2^23 / 65535
    return true;
  }
  static std::uint32_t Pivot(const BitReaderState& state) {
    const std::uint32_t pivot = state.k_sum >> 5;
    return pivot == 0 ? 1 : pivot;
  }
  // The base below a pivot under 65536, for a nonzero normalised range: range / pivot by the
  // pivot's multiplier, then low / range.
  std::uint32_t TakeSmallPivotBase(std::uint64_t multiplier) {
    range_ = range_coding::DivideBySmall(range_, multiplier);
    const std::uint32_t base = low_ / range_;
    low_ -= base * range_;
    return base;
  }

  // The whole way, then the adaptation and the signed residual.
  std::int32_t DecodeResidualOutOfLine(BitReaderState& state);

  std::uint32_t DecodeValue3990(const BitReaderState& state) {
    const std::uint32_t pivot = Pivot(state);
    // Known one value ahead, so its multiplier is at hand when the range is.
    const std::uint64_t multiplier =
        range_coding::SmallDivisorMultiplier(pivot < range_coding::kMaxSmallDivisor ? pivot : 1);
    const std::uint32_t symbol = DecodeSymbol(range_coding::kCumulative3990);
    std::uint32_t overflow = symbol;
    if (symbol == range_coding::kEscapeSymbol) {
      const std::uint32_t high = DecodeBits(16);
      overflow = (high << 16) | DecodeBits(16);
    }
    std::uint32_t base;
    if (pivot >= 65536) {
      const std::uint32_t shift = static_cast<std::uint32_t>(std::bit_width(pivot)) - 16;
      const std::uint32_t top = (pivot >> shift) + 1;
      Normalise();
      if (range_ == 0) RaiseCodecError(kErrorDecode);
      range_ /= top;
      const std::uint32_t high = low_ / range_;
      low_ -= high * range_;
      Normalise();
      range_ >>= shift;
      if (range_ == 0) RaiseCodecError(kErrorDecode);
      const std::uint32_t lower = low_ / range_;
      low_ -= lower * range_;
      base = (high << shift) + lower;
    } else {
      Normalise();
      if (range_ == 0) return 0;
      base = TakeSmallPivotBase(multiplier);
    }
    return overflow * pivot + base;
  }

  std::uint32_t DecodeValue3900(const BitReaderState& state) {
    const std::uint32_t symbol = DecodeSymbol(range_coding::kCumulative3900);
    std::uint32_t width;
    std::uint32_t overflow;
    if (symbol == range_coding::kEscapeSymbol) {
      width = DecodeBits(5);
      overflow = 0;
    } else {
      width = state.k ? state.k - 1 : 0;
      overflow = symbol;
    }
    std::uint32_t value;
    if (width > 16 && split_wide_) {
      value = DecodeBits(16);
      value |= DecodeBits(width - 16) << 16;
    } else {
      value = DecodeBits(width);  // a width of 32 or more raises
    }
    // Only the escape can give a width of 32 or more, and its overflow is 0.
    return width < 32 ? value + (overflow << width) : value;
  }

  std::uint32_t low_ = 0;
  std::uint32_t range_ = 0;
  bool coding3990_ = true;  // value coding of 3990 and later
  bool split_wide_ = true;  // 3910 and later: wide values in two parts
};

}  // namespace APE
