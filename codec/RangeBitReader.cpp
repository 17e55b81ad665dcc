#include "codec/RangeBitReader.h"

namespace APE {

namespace range_coding {
std::atomic<std::uint64_t> g_small_divisor_multipliers[kMaxSmallDivisor + 1] = {};
}  // namespace range_coding

int CRangeBitReader::SetUp(CIO* source, std::int64_t version) {
  const int result = CBitStreamReader::SetUp(source, kBufferBytes, version);
  coding3990_ = version >= 3990;
  split_wide_ = version >= 3910;
  low_ = 0;
  range_ = 0;
  return result;
}

std::int32_t CRangeBitReader::DecodeValueRange(BitReaderState& state) {
  // Nearly every value takes the short way; the others take the whole way out of line, as a
  // tail call, so that the short way, with no call left, saves and restores no registers. The
  // short way gives up before it changes anything but a normalisation the whole way would
  // make first.
  std::uint32_t value;
  if (!DecodeCommonValue(state, &value)) return DecodeResidualOutOfLine(state);
  range_coding::Adapt(state, value);
  return range_coding::ToSigned(value);
}

std::int32_t CRangeBitReader::DecodeResidualOutOfLine(BitReaderState& state) {
  const std::uint32_t value = coding3990_ ? DecodeValue3990(state) : DecodeValue3900(state);
  range_coding::Adapt(state, value);
  return range_coding::ToSigned(value);
}

void CRangeBitReader::FinishRangeDecoding() {
  while (range_ - 1 < range_coding::kBottom) {
    range_ <<= 8;
    bit_index_ += 8;
  }
  // Up to 3950 the next frame starts two bytes earlier than the range coder's end. The refill
  // keeps a consumed word, so this never reaches before the buffer; the guard is for safety.
  if (version_ <= 3950) bit_index_ = bit_index_ >= 16 ? bit_index_ - 16 : 0;
}

void CRangeBitReader::GenerateArray(std::int32_t* destination, std::int32_t count, std::int64_t /*max_bytes*/) {
  BitReaderState state;
  StartRangeDecoding();
  for (std::int32_t i = 0; i < count; ++i) destination[i] = DecodeValueRange(state);
  FinishRangeDecoding();
}

}  // namespace APE
