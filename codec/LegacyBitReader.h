// The entropy reader of files before version 3900: unary-prefixed codes with adaptive width,
// in two schemes (before 3860, and 3860 to 3890). Used by the legacy decompressor, which asks
// for one array of residuals per channel and frame.
#pragma once

#include <cstdint>

#include "codec/BitStreamReader.h"

namespace APE {

namespace legacy_coding {

// Window bounds of the scheme before 3860: L[0] = 0, L[l] = 2^(l+6) for l = 1 to 25, and
// U[l] = 2^(l+7) for l = 0 to 24. U[25] stands for 2^32, which a 32-bit sum never reaches.
inline constexpr std::uint64_t kWindowLower[26] = {
    0,          1ull << 7,  1ull << 8,  1ull << 9,  1ull << 10, 1ull << 11, 1ull << 12, 1ull << 13, 1ull << 14,
    1ull << 15, 1ull << 16, 1ull << 17, 1ull << 18, 1ull << 19, 1ull << 20, 1ull << 21, 1ull << 22, 1ull << 23,
    1ull << 24, 1ull << 25, 1ull << 26, 1ull << 27, 1ull << 28, 1ull << 29, 1ull << 30, 1ull << 31};
inline constexpr std::uint64_t kWindowUpper[26] = {
    1ull << 7,  1ull << 8,  1ull << 9,  1ull << 10, 1ull << 11, 1ull << 12, 1ull << 13, 1ull << 14, 1ull << 15,
    1ull << 16, 1ull << 17, 1ull << 18, 1ull << 19, 1ull << 20, 1ull << 21, 1ull << 22, 1ull << 23, 1ull << 24,
    1ull << 25, 1ull << 26, 1ull << 27, 1ull << 28, 1ull << 29, 1ull << 30, 1ull << 31, 1ull << 32};

}  // namespace legacy_coding

class CLegacyBitReader final : public CBitStreamReader {
 public:
  CLegacyBitReader() = default;

  // The legacy buffer size of a version (blocks_per_frame matters up to 3880).
  static std::int64_t BufferBytesFor(std::int64_t version, std::uint32_t blocks_per_frame);

  // Set-up with the buffer size and refill threshold of the version; see CBitStreamReader::SetUp.
  int SetUp(CIO* source, std::int64_t version, std::uint32_t blocks_per_frame);

  // Adds kDecodeUnary (argument: width) and kDecodeRawBits (argument: count).
  std::uint32_t DecodeValue(int kind, std::int32_t argument) override;

  // Residuals of one channel and frame by the scheme of the version; versions 3891 to 3899
  // produce nothing. Raises CodecException on a unary run that reaches the end of the buffer
  // (kErrorInvalidInput) and when the 3860-to-3890 width grows past the boundary table.
  void GenerateArray(std::int32_t* destination, std::int32_t count, std::int64_t max_bytes) override;

  // The unsigned unary-prefixed value of width `width` (kDecodeUnary).
  std::uint32_t DecodeUnary(std::uint32_t width);

  std::uint32_t refill_threshold() const { return refill_threshold_; }
  // Parameters of the 3860-to-3890 scheme after the last array.
  std::uint32_t k() const { return k_; }
  std::uint32_t k_sum() const { return k_sum_; }

 private:
  // Zero bits up to the next 1 bit, moving past it; kErrorInvalidInput when the run reaches
  // the end of the buffer.
  std::uint32_t CountZeroRun();
  // Raw bits for the array schemes: no check against the valid data (bits past it are zero),
  // bounded by the buffer because a zero run never passes its end.
  std::uint32_t TakeBits(std::uint32_t bits) {
    if (bits == 0) return 0;
    const std::uint32_t value = PeekBitsUnchecked(bits);
    bit_index_ += bits;
    return value;
  }
  void GenerateArrayBefore3860(std::int32_t* destination, std::int32_t count, std::int64_t max_bytes);
  void GenerateArray3860(std::int32_t* destination, std::int32_t count);

  std::uint32_t refill_threshold_ = 0;  // in bits
  std::uint32_t k_ = 10;
  std::uint32_t k_sum_ = 16384;
};

}  // namespace APE
