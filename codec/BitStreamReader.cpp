#include "codec/BitStreamReader.h"

#include <bit>
#include <cstring>
#include <new>

#include "codec/LegacyBitReader.h"
#include "codec/RangeBitReader.h"

namespace APE {

// The buffer's bytes are the stream's bytes, read as native words.
static_assert(std::endian::native == std::endian::little, "the bit readers expect a little-endian host");

int CBitStreamReader::SetUp(CIO* source, std::int64_t buffer_bytes, std::int64_t version) {
  if (source == nullptr || buffer_bytes <= 0) return kErrorBadParameter;
  // Bit positions are 32-bit, so the buffer and its slack must stay addressable in bits; a
  // refill keeps one word, so a few words are the least that makes progress.
  std::int64_t words = buffer_bytes / 4;
  if (words > (std::int64_t{1} << 26)) return kErrorBadParameter;
  if (words < kMinWords) words = kMinWords;
  words_.reset(new (std::nothrow) std::uint32_t[words + kSlackWords]());
  if (!words_) return kErrorOutOfMemory;
  source_ = source;
  words_count_ = static_cast<std::uint32_t>(words);
  valid_bytes_ = 0;
  valid_bits_ = 0;
  bit_index_ = 0;
  version_ = version;
  return kErrorSuccess;
}

int CBitStreamReader::Fill() {
  if (!words_) return kErrorBadParameter;
  std::uint32_t consumed = bit_index_ >> 5;
  if (consumed > words_count_) consumed = words_count_;
  // One consumed word stays in front of the bit index, so a frame end that steps back
  // (versions up to 3950) never reaches before the buffer.
  if (consumed > 0) --consumed;
  return Refill(consumed);
}

int CBitStreamReader::Refill(std::uint32_t consumed) {
  const std::uint32_t kept = words_count_ - consumed;
  if (consumed > 0 && kept > 0) {
    std::memmove(words_.get(), words_.get() + consumed, std::size_t{kept} * 4);
  }
  bit_index_ -= consumed * 32;
  // Only bytes that came from the source count as data: after a short read the zeros behind
  // it are not taken for data, and the next bytes go right behind the real ones.
  const std::uint32_t held = valid_bytes_ > consumed * 4 ? valid_bytes_ - consumed * 4 : 0;
  const std::uint32_t capacity = words_count_ * 4;

  std::int64_t wanted = capacity - held;
  if (data_end_ != 0) {
    const std::int64_t left = data_end_ - source_->GetPosition();
    if (left < wanted) wanted = left < 0 ? 0 : left;
  }
  std::uint8_t* const bytes = reinterpret_cast<std::uint8_t*>(words_.get());
  std::uint32_t got = 0;
  int result = kErrorSuccess;
  if (wanted > 0) {
    // Sources report a read that meets the end of the data with 1000 and a short count; the
    // bytes that arrived are kept, and only a read that brought nothing is a failure.
    const int read_result = source_->Read(bytes + held, static_cast<std::uint32_t>(wanted), &got);
    if (got > wanted) got = static_cast<std::uint32_t>(wanted);
    if (read_result != 0 && got == 0) result = kErrorIORead;
  }
  valid_bytes_ = held + got;
  last_read_ = got;
  valid_bits_ = std::uint64_t{valid_bytes_ / 4} * 32;
  std::memset(bytes + valid_bytes_, 0, capacity - valid_bytes_);
  return result;
}

int CBitStreamReader::FillAndReset(std::int64_t position, std::int64_t bit_offset) {
  if (!words_) return kErrorBadParameter;
  if (bit_offset < 0 || bit_offset >= std::int64_t{words_count_} * 32) return kErrorInvalidInput;
  if (position != -1 && source_->SeekTo(position, kSeekBegin) != 0) return kErrorIORead;
  // Everything counts as consumed: the whole buffer is read anew.
  bit_index_ = words_count_ * 32;
  const int result = Refill(words_count_);
  bit_index_ = static_cast<std::uint32_t>(bit_offset);
  return result;
}

bool CBitStreamReader::EnsureBitsSlow(std::uint32_t bits, bool raise) {
  // Sources may deliver less than asked before their end: fill again while that brings bytes.
  for (;;) {
    Fill();
    if (static_cast<std::uint64_t>(bit_index_) + bits < valid_bits_) return true;
    if (last_read_ == 0 || valid_bytes_ == words_count_ * 4) break;
  }
  if (raise) RaiseCodecError(kErrorDecode);
  return false;
}

std::uint32_t CBitStreamReader::DecodeValue(int kind, std::int32_t /*argument*/) {
  if (kind == kDecodeRaw32) return ReadRawBits(32);
  return 0;
}

int CreateEntropyReader(CIO* source, std::int64_t version, std::uint32_t blocks_per_frame, std::int64_t data_end,
                        std::unique_ptr<CBitStreamReader>* reader) {
  if (reader == nullptr) return kErrorBadParameter;
  reader->reset();
  int result;
  std::unique_ptr<CBitStreamReader> made;
  if (version < 3900) {
    auto legacy = std::unique_ptr<CLegacyBitReader>(new (std::nothrow) CLegacyBitReader());
    if (!legacy) return kErrorOutOfMemory;
    result = legacy->SetUp(source, version, blocks_per_frame);
    made = std::move(legacy);
  } else {
    auto range = std::unique_ptr<CRangeBitReader>(new (std::nothrow) CRangeBitReader());
    if (!range) return kErrorOutOfMemory;
    result = range->SetUp(source, version);
    made = std::move(range);
  }
  if (result != kErrorSuccess) return result;
  made->SetDataEnd(data_end);
  *reader = std::move(made);
  return kErrorSuccess;
}

}  // namespace APE
