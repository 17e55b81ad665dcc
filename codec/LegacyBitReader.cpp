/*
 * Decodes arrays of signed residuals from the bit stream of older format versions. A value is a
 * run of zero bits ended by a one, followed by a number of low bits that adapts to the size of
 * recent values. Set-up sizes the buffer and must come first; array generation then picks one of
 * two adaptation schemes by version. Both share the zero-run scan and the final mapping to signed
 * numbers, and damaged input raises a codec error.
 */
#include "codec/LegacyBitReader.h"

#include <bit>

namespace APE {

namespace {

constexpr std::uint32_t kMaxK3860 = 27;  // last index of the boundary table

// Boundaries of the 3860-to-3890 scheme: the range reader's table B.
constexpr std::uint64_t Boundary(std::uint32_t k) { return k == 0 ? 0 : (std::uint64_t{1} << (k + 4)); }

// Odd codes become positive and even ones negative or zero: 0, 1, 2, 3, 4 give 0, 1, -1, 2, -2.
// The arithmetic stays unsigned so that the largest codes wrap instead of overflowing.
std::int32_t ToSigned(std::uint32_t value) {
  const std::uint32_t half = value >> 1;
  return static_cast<std::int32_t>((value & 1) ? half + 1 : 0u - half);
}

std::uint32_t BitLength(std::uint32_t x) { return static_cast<std::uint32_t>(std::bit_width(x)); }

// (count << width) without undefined shifts: widths of 32 or more shift everything out.
std::uint32_t ShiftUp(std::uint32_t count, std::uint32_t width) { return width < 32 ? count << width : 0; }

}  // namespace

std::int64_t CLegacyBitReader::BufferBytesFor(std::int64_t version, std::uint32_t blocks_per_frame) {
  if (version > 3890) return 262144;
  if (version > 3880) return 65536;
  // Allows 50 bits per block, computed in 64 bits. For example, 73728 blocks want 460800 bytes,
  // which doubling from 65536 rounds up to 524288.
  const std::uint64_t wanted = std::uint64_t{blocks_per_frame} * 50 / 8;
  std::uint64_t size = 65536;
  while (size < wanted) size *= 2;
  return size < 262144 ? 262144 : static_cast<std::int64_t>(size);
}

int CLegacyBitReader::SetUp(CIO* source, std::int64_t version, std::uint32_t blocks_per_frame) {
  const int result = CBitStreamReader::SetUp(source, BufferBytesFor(version, blocks_per_frame), version);
  if (result != kErrorSuccess) return result;
  const std::uint32_t reserve = version > 3880 ? 512 : 131072;
  // A bit position: past it, GenerateArray3860 refills before the next value. A buffer no larger
  // than the reserve gives 0 instead of wrapping.
  refill_threshold_ = buffer_bits() > reserve ? buffer_bits() - reserve : 0;
  k_ = 10;
  k_sum_ = 16384;
  return kErrorSuccess;
}

std::uint32_t CLegacyBitReader::DecodeValue(int kind, std::int32_t argument) {
  switch (kind) {
    case kDecodeRaw32:
      return ReadRawBits(32);
    case kDecodeUnary:
      return DecodeUnary(static_cast<std::uint32_t>(argument));
    case kDecodeRawBits:
      // Checked while still signed, since a negative count would turn into a huge one in the cast.
      if (argument < 0 || argument > 32) RaiseCodecError(kErrorInvalidInput);
      return ReadRawBits(static_cast<std::uint32_t>(argument));
    default:
      return 0;
  }
}

// Returns the number of zeros and also consumes the one that ends them: bits 001 give 2 and move
// the index by 3. It never refills, so a run that reaches the end of the buffer raises an error.
std::uint32_t CLegacyBitReader::CountZeroRun() {
  const std::uint32_t end = buffer_bits();
  std::uint32_t count = 0;
  for (;;) {
    if (bit_index_ >= end) RaiseCodecError(kErrorInvalidInput);
    // The bits from the index to the end of its word, at the top.
    const std::uint32_t shift = bit_index_ & 31;
    const std::uint32_t bits = words_[bit_index_ >> 5] << shift;
    if (bits != 0) {
      const std::uint32_t zeros = static_cast<std::uint32_t>(std::countl_zero(bits));
      // The one bit found must itself lie before the end of the buffer.
      if (bit_index_ + zeros >= end) RaiseCodecError(kErrorInvalidInput);
      bit_index_ += zeros + 1;
      return count + zeros;
    }
    // The rest of this word was zeros: at bit 5 of a word that adds 27 and leaves the index on a
    // word boundary.
    count += 32 - shift;
    bit_index_ += 32 - shift;
    // Damaged data may be zeros up to the end of the buffer, which is scanned for every value
    // read: whole zero words are passed eight at a time.
    const std::uint32_t from = bit_index_ >> 5;
    std::uint32_t word = from;
    // The bound is tested first, so no word past the buffer is read; the outer loop handles the
    // fewer than eight words left.
    while (word + 8 <= buffer_words() &&
           (words_[word] | words_[word + 1] | words_[word + 2] | words_[word + 3] | words_[word + 4] |
            words_[word + 5] | words_[word + 6] | words_[word + 7]) == 0)
      word += 8;
    count += (word - from) * 32;
    bit_index_ = word * 32;
  }
}

std::uint32_t CLegacyBitReader::DecodeUnary(std::uint32_t width) {
  const std::uint32_t count = CountZeroRun();
  if (width == 0) return count;
  if (width > 32) RaiseCodecError(kErrorInvalidInput);
  // The run forms the high part: a run of 2 with width 3 and low bits 101 gives 2 * 8 + 5 = 21.
  return ShiftUp(count, width) | ReadRawBits(width);
}

void CLegacyBitReader::GenerateArray(std::int32_t* destination, std::int32_t count, std::int64_t max_bytes) {
  if (count <= 0) return;
  if (version_ < 3860) {
    GenerateArrayBefore3860(destination, count, max_bytes);
  } else if (version_ <= 3890) {
    GenerateArray3860(destination, count);
  }
  // 3891 to 3899: nothing is generated.
}

void CLegacyBitReader::GenerateArrayBefore3860(std::int32_t* destination, std::int32_t count, std::int64_t max_bytes) {
  // The whole array must be buffered up front, because nothing below refills. Without a byte limit
  // the estimate is 50 bits per value, so 1000 values ask for 50000 bits.
  const std::int64_t needed = max_bytes > 0 ? max_bytes * 8 + 32 : std::int64_t{count} * 50;
  if (needed > std::int64_t{buffer_bits()} - std::int64_t{bit_index_}) Fill();

  // The values are kept unsigned until they leave the adaptation, then mapped in place.
  std::uint32_t* const values = reinterpret_cast<std::uint32_t*>(destination);
  auto decode = [this](std::uint32_t width) {
    const std::uint32_t run = CountZeroRun();
    return width == 0 ? run : (ShiftUp(run, width) | TakeBits(width));
  };
  auto map_all = [values](std::int32_t from, std::int32_t to) {
    for (std::int32_t i = from; i < to; ++i) values[i] = static_cast<std::uint32_t>(ToSigned(values[i]));
  };

  const std::int32_t first = count < 5 ? count : 5;
  // There is no history yet, so the first five values use a fixed width of 10.
  for (std::int32_t i = 0; i < first; ++i) values[i] = decode(10);
  if (count <= 5) {
    map_all(0, count);
    return;
  }

  std::uint32_t sum = 0;
  for (std::int32_t i = 0; i < 5; ++i) sum += values[i];
  // Sum / 10 is half the mean of the five values: a sum of 1000 gives 100, hence a width of 7.
  std::uint32_t k = sum < 10 ? 0 : BitLength(sum / 10);

  const std::int32_t adaptive_end = count < 64 ? count : 64;
  for (std::int32_t i = 5; i < adaptive_end; ++i) {
    values[i] = decode(k);
    sum += values[i];
    const std::uint32_t average = sum / static_cast<std::uint32_t>(i + 1);
    // The width is the base-2 logarithm of the running mean, rounded down: a mean of 100 gives 6.
    // Means of 0 and 1 are split off, as BitLength(0) - 1 would wrap.
    k = average < 2 ? 0 : BitLength(average) - 1;
  }
  if (count <= 64) {
    map_all(0, count);
    return;
  }

  // From here the sum covers a sliding window of 64 values, and sum >> 7 is half their mean: 6400
  // gives 50, hence a width of 6.
  std::uint32_t l = sum < 128 ? 0 : BitLength(sum >> 7);
  for (std::int32_t i = 64; i < count; ++i) {
    const std::uint32_t r = decode(l);
    values[i] = r;
    // Read before it is mapped in place, because the sum was built from the unsigned form and must
    // lose exactly that amount.
    const std::uint32_t leaving = values[i - 64];
    values[i - 64] = static_cast<std::uint32_t>(ToSigned(leaving));
    sum = sum + r - leaving;
    if (sum < legacy_coding::kWindowLower[l]) {
      while (sum < legacy_coding::kWindowLower[l]) --l;  // stops at 0: L[0] = 0
    } else if (sum >= legacy_coding::kWindowUpper[l]) {
      while (sum >= legacy_coding::kWindowUpper[l]) ++l;  // stops by 25: U[25] = 2^32
    }
  }
  // The last 64 values never left the window, so they are still unsigned.
  map_all(count - 64, count);
}

void CLegacyBitReader::GenerateArray3860(std::int32_t* destination, std::int32_t count) {
  // Each call starts afresh, with the sum exactly on the lower boundary for k = 10, 2^14.
  k_ = 10;
  k_sum_ = 16384;
  const bool wide_runs = version_ > 3880;
  for (std::int32_t i = 0; i < count; ++i) {
    if (bit_index_ > refill_threshold_) Fill();
    std::uint32_t run = CountZeroRun();
    if (wide_runs && run >= 16) {
      // Corrupt input can push k past the boundary table; that is a decoding error.
      const std::uint32_t increase = 4 * (run >> 4);
      // k_ never exceeds kMaxK3860, so the subtraction cannot wrap. A run of 35 raises k_ by 8 and
      // leaves a run of 3.
      if (increase > kMaxK3860 - k_) RaiseCodecError(kErrorInvalidInput);
      k_ += increase;
      run &= 15;
    }
    const std::uint32_t value = k_ == 0 ? run : (ShiftUp(run, k_) | TakeBits(k_));
    // A decaying sum that settles near 16 times the typical value, which is why the boundary for k
    // is 2^(k + 4).
    k_sum_ += value - ((k_sum_ + 8) >> 4);
    if (k_sum_ < Boundary(k_)) {
      // From the starting state, a value of 1000 makes the sum 16384 + 1000 - 1024 = 16360, below
      // 16384, so k_ drops to 9. At k_ = 0 the boundary is 0, so it cannot go lower.
      --k_;
    } else if (k_ < kMaxK3860 && k_sum_ >= Boundary(k_ + 1)) {
      ++k_;
    }
    // Mapped only now, since the adaptation above needs the unsigned value.
    destination[i] = ToSigned(value);
  }
}

}  // namespace APE
