// The range reader's fast paths (normalisation by whole words, the symbol found by comparisons
// instead of a division) against a plain decoder written from the rules: a byte at a time with a
// check before each, the lookup divided out and searched linearly. Both read the same streams,
// valid ones and random bytes, and must agree on every value, on low and range after it, and on
// where and how decoding fails.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "codec/CodecErrors.h"
#include "codec/RangeBitReader.h"
#include "tests/entropy/EntropyTestSupport.h"
#include "tests/entropy/RangeTestEncoder.h"

namespace {

using vxtest::Bytes;
namespace rc = APE::range_coding;

struct PlainFailure {
  int code;
};

// The whole stream sits in the reader's buffer (the streams here are shorter than it), so the
// valid data is its whole 32-bit words.
class PlainDecoder {
 public:
  PlainDecoder(const Bytes& bytes, std::int64_t version)
      : bytes_(bytes), valid_bits_(bytes.size() / 4 * 32), version_(version) {}

  void Start() {
    index_ = 8;  // the first byte is skipped
    accumulator_ = Byte();
    index_ += 8;
    low_ = accumulator_ >> 1;
    range_ = 128;
  }

  std::int32_t Value(APE::BitReaderState& state) {
    const std::uint32_t value = version_ >= 3990 ? Value3990(state) : Value3900(state);
    rc::Adapt(state, value);
    return rc::ToSigned(value);
  }

  std::uint32_t low() const { return low_; }
  std::uint32_t range() const { return range_; }

 private:
  std::uint32_t Byte() const {
    std::uint32_t b = 0;
    for (int i = 0; i < 8; ++i) b = (b << 1) | vxtest::StreamBit(bytes_, index_ + i);
    return b;
  }
  void Normalise() {
    while (range_ != 0 && range_ <= rc::kBottom) {
      if (index_ + 8 >= valid_bits_) throw PlainFailure{APE::kErrorDecode};
      accumulator_ = (accumulator_ << 8) | Byte();
      index_ += 8;
      low_ = (low_ << 8) | ((accumulator_ >> 1) & 0xFF);
      range_ <<= 8;
    }
  }
  std::uint32_t Bits(std::uint32_t bits) {
    Normalise();
    if (range_ == 0 || bits >= 32) throw PlainFailure{APE::kErrorDecode};
    range_ >>= bits;
    if (range_ == 0) throw PlainFailure{APE::kErrorDecode};
    const std::uint32_t result = low_ / range_;
    low_ -= result * range_;
    return result;
  }
  std::uint32_t Symbol(const std::uint32_t (&c)[65]) {
    Normalise();
    if (range_ == 0) return 0;
    range_ >>= 16;
    const std::uint32_t lookup = low_ / range_;
    if (lookup >= 65536) throw PlainFailure{APE::kErrorInvalidInput};
    std::uint32_t s = 0;
    while (lookup >= c[s + 1]) ++s;
    low_ -= c[s] * range_;
    range_ *= c[s + 1] - c[s];
    return s;
  }
  std::uint32_t Value3990(const APE::BitReaderState& state) {
    const std::uint32_t pivot = std::max<std::uint32_t>(state.k_sum >> 5, 1);
    std::uint32_t overflow = Symbol(rc::kCumulative3990);
    if (overflow == rc::kEscapeSymbol) {
      const std::uint32_t high = Bits(16);
      overflow = (high << 16) | Bits(16);
    }
    std::uint32_t base;
    if (pivot >= 65536) {
      const std::uint32_t shift = static_cast<std::uint32_t>(std::bit_width(pivot)) - 16;
      Normalise();
      if (range_ == 0) throw PlainFailure{APE::kErrorDecode};
      range_ /= (pivot >> shift) + 1;
      const std::uint32_t high = low_ / range_;
      low_ -= high * range_;
      Normalise();
      range_ >>= shift;
      if (range_ == 0) throw PlainFailure{APE::kErrorDecode};
      const std::uint32_t lower = low_ / range_;
      low_ -= lower * range_;
      base = (high << shift) + lower;
    } else {
      Normalise();
      if (range_ == 0) return 0;
      range_ /= pivot;
      base = low_ / range_;
      low_ -= base * range_;
    }
    return overflow * pivot + base;
  }
  std::uint32_t Value3900(const APE::BitReaderState& state) {
    const std::uint32_t symbol = Symbol(rc::kCumulative3900);
    const bool escape = symbol == rc::kEscapeSymbol;
    const std::uint32_t width = escape ? Bits(5) : (state.k ? state.k - 1 : 0);
    const std::uint32_t overflow = escape ? 0 : symbol;
    std::uint32_t value;
    if (width > 16 && version_ >= 3910) {
      value = Bits(16);
      value |= Bits(width - 16) << 16;
    } else {
      value = Bits(width);
    }
    return width < 32 ? value + (overflow << width) : value;
  }

  const Bytes& bytes_;
  std::uint64_t valid_bits_;
  std::int64_t version_;
  std::uint64_t index_ = 0;
  std::uint32_t accumulator_ = 0, low_ = 0, range_ = 0;
};

Bytes CodedStream(std::mt19937& rng, std::int64_t version, std::size_t values) {
  vxtest::RangeTestEncoder enc;
  enc.Start();
  vxtest::EncoderState state;
  for (std::size_t i = 0; i < values; ++i) {
    // Quiet and loud stretches, and now and then a value that needs the escape (before 3990
    // within 16 bits, which every version there can code).
    if (version >= 3990) {
      const std::uint32_t scale = (i / 300) % 2 ? 1u << 20 : 300;
      enc.EncodeValue3990(state, i % 211 == 0 ? 0xFFFFFFF0u - static_cast<std::uint32_t>(i) : rng() % scale);
    } else {
      const std::uint32_t scale = (i / 300) % 2 ? 1u << 14 : 300;
      enc.EncodeValue3900(state, i % 211 == 0 ? 0xFFF0u - static_cast<std::uint32_t>(i % 100) : rng() % scale,
                          version >= 3910);
    }
  }
  enc.Finish(0);
  return enc.StreamBytes();
}

TEST(RangeFastPaths, AgreeWithThePlainDecoderOnValidAndRandomStreams) {
  std::mt19937 rng(99);
  int random_streams_failing = 0;
  for (std::int64_t version : {3900, 3910, 3990}) {
    for (int trial = 0; trial < 40; ++trial) {
      SCOPED_TRACE(testing::Message() << "version " << version << " trial " << trial);
      Bytes bytes;
      if (trial % 10 == 0) {
        // Longer than the reader's buffer: refills in the middle of the stream, where low takes
        // its first bit from the byte before the refill.
        bytes = CodedStream(rng, version, 40000);
        EXPECT_GT(static_cast<std::int64_t>(bytes.size()), APE::CRangeBitReader::kBufferBytes);
      } else if (trial % 2 == 0) {
        bytes = CodedStream(rng, version, 500 + rng() % 1500);
      } else {
        bytes.resize(16 + rng() % 4000);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(rng() % (trial % 4 == 1 ? 256 : 3));
      }
      vxtest::CFakeIO io(bytes);
      APE::CRangeBitReader reader;
      ASSERT_EQ(0, reader.SetUp(&io, version));
      ASSERT_EQ(0, reader.FillAndReset(0, 0));
      reader.StartRangeDecoding();
      PlainDecoder plain(bytes, version);
      plain.Start();
      APE::BitReaderState fast_state, plain_state;
      // Until both fail, or as many values as the stream has bits (a zero range decodes zeros
      // without reading, for ever).
      for (std::size_t i = 0; i < 8 * bytes.size(); ++i) {
        int fast_code = 0, plain_code = 0;
        std::int32_t fast = 0, want = 0;
        try {
          fast = reader.DecodeValueRange(fast_state);
        } catch (const APE::CodecException& e) {
          fast_code = e.code();
        }
        try {
          want = plain.Value(plain_state);
        } catch (const PlainFailure& f) {
          plain_code = f.code;
        }
        ASSERT_EQ(plain_code, fast_code) << "value " << i;
        if (plain_code != 0) {
          if (trial % 2 == 1) ++random_streams_failing;
          break;
        }
        ASSERT_EQ(want, fast) << "value " << i;
        ASSERT_EQ(plain.low(), reader.low()) << "value " << i;
        ASSERT_EQ(plain.range(), reader.range()) << "value " << i;
        ASSERT_EQ(plain_state.k, fast_state.k) << "value " << i;
        ASSERT_EQ(plain_state.k_sum, fast_state.k_sum) << "value " << i;
      }
    }
  }
  EXPECT_GT(random_streams_failing, 20);  // the failure paths were compared too
}

}  // namespace
