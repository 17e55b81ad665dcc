// The common base of the entropy readers: a buffer of 32-bit little-endian words filled from a
// codec I/O source, read most significant bit first.
//
// Reads never leave the allocation: the buffer has 64 words of zeroed slack behind the W words
// that hold data, bytes past the valid data are zero, and every read that could reach beyond the
// valid data either checks first (EnsureBits) or is bounded by the buffer size.
#pragma once

#include <cstdint>
#include <memory>

#include "codec/CIO.h"
#include "codec/CodecErrors.h"

namespace APE {

class CBitStreamReader {
 public:
  // The kinds of DecodeValue.
  enum DecodeKind : int {
    kDecodeRaw32 = 0,    // 32 raw bits
    kDecodeUnary = 1,    // unsigned unary-prefixed value, argument = width (legacy reader only)
    kDecodeRawBits = 2,  // raw bits, argument = count (legacy reader only)
  };

  static constexpr std::uint32_t kSlackWords = 64;
  static constexpr std::uint32_t kMinWords = 4;  // smaller buffers are rounded up

  virtual ~CBitStreamReader() = default;
  CBitStreamReader(const CBitStreamReader&) = delete;
  CBitStreamReader& operator=(const CBitStreamReader&) = delete;

  // buffer_bytes is rounded down to whole words. Returns 0, kErrorBadParameter (no source or
  // no size) or kErrorOutOfMemory.
  int SetUp(CIO* source, std::int64_t buffer_bytes, std::int64_t version);

  // Absolute source position beyond which no byte is read; 0 means no limit.
  void SetDataEnd(std::int64_t data_end) { data_end_ = data_end; }
  std::int64_t data_end() const { return data_end_; }

  // Moves the unconsumed words (and the last consumed one) to the front and reads behind
  // them. 0, or kErrorIORead when a read was needed and brought nothing (a short read at the
  // end of the data is not a failure; the rest of the buffer is zero).
  int Fill();
  // Seeks the source to `position` (unless it is -1), discards the buffer, fills, and starts at
  // bit_offset. kErrorInvalidInput for a negative offset or one beyond the buffer; kErrorIORead
  // for a failing seek or read.
  int FillAndReset(std::int64_t position, std::int64_t bit_offset);

  // Whether `bits` more bits lie inside the valid data (filling once if not). Without them,
  // raises kErrorDecode when `raise` is set, else returns false. Only whole words count: a
  // word's first bits are its last bytes, so a partly read word has no valid first bits.
  bool EnsureBits(std::uint32_t bits, bool raise) {
    if (static_cast<std::uint64_t>(bit_index_) + bits < valid_bits_) return true;
    return EnsureBitsSlow(bits, raise);
  }

  // The next `bits` bits (0 to 32), most significant first; raises kErrorDecode past the data.
  std::uint32_t ReadRawBits(std::uint32_t bits) {
    if (bits == 0) return 0;
    EnsureBits(bits, true);
    const std::uint32_t value = PeekBitsUnchecked(bits);
    bit_index_ += bits;
    return value;
  }

  void AlignToByte() { bit_index_ = (bit_index_ + 7) & ~7u; }

  // kDecodeRaw32 reads 32 raw bits; kinds the reader does not know give 0.
  virtual std::uint32_t DecodeValue(int kind, std::int32_t argument);
  // Decodes `count` signed residuals of one channel and frame (the legacy decompressor's way
  // of reading). max_bytes: the compressed size of the frame, a hint for the refill. Raises
  // CodecException on bad or missing data.
  virtual void GenerateArray(std::int32_t* destination, std::int32_t count, std::int64_t max_bytes) = 0;

  std::int64_t version() const { return version_; }
  std::uint32_t buffer_words() const { return words_count_; }
  std::uint32_t buffer_bits() const { return words_count_ * 32; }
  std::uint32_t valid_bytes() const { return valid_bytes_; }
  std::uint32_t bit_index() const { return bit_index_; }
  CIO* source() const { return source_; }

 protected:
  CBitStreamReader() = default;

  // 1 to 32 bits at the bit index without checking or consuming. The caller guarantees
  // bit_index_ + bits stays below buffer_bits() + 32 * (kSlackWords - 1).
  std::uint32_t PeekBitsUnchecked(std::uint32_t bits) const {
    const std::uint32_t word = bit_index_ >> 5;
    const std::uint64_t pair = (std::uint64_t{words_[word]} << 32) | words_[word + 1];
    return static_cast<std::uint32_t>((pair << (bit_index_ & 31)) >> (64 - bits));
  }
  bool EnsureBitsSlow(std::uint32_t bits, bool raise);
  // Drops `consumed` words from the front and reads behind the rest.
  int Refill(std::uint32_t consumed);

  CIO* source_ = nullptr;
  std::unique_ptr<std::uint32_t[]> words_;  // words_count_ + kSlackWords words
  std::uint32_t words_count_ = 0;           // W
  std::uint32_t valid_bytes_ = 0;
  std::uint64_t valid_bits_ = 0;  // the whole words of the valid bytes, in bits
  std::uint32_t last_read_ = 0;   // bytes the last refill brought
  std::uint32_t bit_index_ = 0;
  std::int64_t version_ = 0;
  std::int64_t data_end_ = 0;
};

// Creates and sets up the entropy reader for a file version: a CLegacyBitReader below 3900,
// a CRangeBitReader otherwise. blocks_per_frame sizes the legacy buffer. Returns 0 or the
// set-up error; *reader is null on failure.
int CreateEntropyReader(CIO* source, std::int64_t version, std::uint32_t blocks_per_frame, std::int64_t data_end,
                        std::unique_ptr<CBitStreamReader>* reader);

}  // namespace APE
