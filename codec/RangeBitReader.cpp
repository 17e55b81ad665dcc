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
