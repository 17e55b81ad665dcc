#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <random>
#include <string>

#include "codec/LegacyBitReader.h"
#include "tests/entropy/EntropyTestSupport.h"
#include "tests/support/CodecError.h"

namespace {

using APE::CLegacyBitReader;
using APE::CodecException;
using vxtest::BitWriter;
using vxtest::Bytes;
using vxtest::CFakeIO;

std::uint32_t ToUnsigned(std::int32_t residual) {
  const std::uint32_t r = static_cast<std::uint32_t>(residual);
  return residual > 0 ? 2 * r - 1 : 0u - 2 * r;
}

// Writes u as a run of (u >> width) zeros, a one, and the low `width` bits.
void PutUnary(BitWriter& w, std::uint32_t u, unsigned width) {
  w.PutZeros(width >= 32 ? 0 : (u >> width));
  w.PutBit(1);
  if (width > 0) w.Put(u, width);
}

unsigned BitLength(std::uint32_t x) { return static_cast<unsigned>(std::bit_width(x)); }

// The scheme before 3860, written from its rules.
void EncodeBefore3860(BitWriter& w, const std::vector<std::uint32_t>& u) {
  const std::size_t n = u.size();
  for (std::size_t i = 0; i < n && i < 5; ++i) PutUnary(w, u[i], 10);
  if (n <= 5) return;
  std::uint32_t sum = u[0] + u[1] + u[2] + u[3] + u[4];
  unsigned k = sum < 10 ? 0 : BitLength(sum / 10);
  for (std::size_t i = 5; i < n && i < 64; ++i) {
    PutUnary(w, u[i], k);
    sum += u[i];
    const std::uint32_t g = sum / static_cast<std::uint32_t>(i + 1);
    k = g < 2 ? 0 : BitLength(g) - 1;
  }
  if (n <= 64) return;
  auto lower = [](unsigned l) -> std::uint64_t { return l == 0 ? 0 : std::uint64_t{1} << (l + 6); };
  auto upper = [](unsigned l) -> std::uint64_t { return std::uint64_t{1} << (l + 7); };
  unsigned l = sum < 128 ? 0 : BitLength(sum >> 7);
  for (std::size_t i = 64; i < n; ++i) {
    PutUnary(w, u[i], l);
    sum = sum + u[i] - u[i - 64];
    while (sum < lower(l)) --l;
    while (sum >= upper(l)) ++l;
  }
}

// The 3860-to-3890 scheme; above 3880 long runs carry width increases of 4 per 16 zeros.
void Encode3860(BitWriter& w, const std::vector<std::uint32_t>& u, std::int64_t version) {
  unsigned k = 10;
  std::uint32_t k_sum = 16384;
  for (std::uint32_t v : u) {
    std::uint64_t run = std::uint64_t{v} >> k;
    if (version > 3880 && run >= 16) {
      unsigned j = 1;
      while ((std::uint64_t{v} >> (k + 4 * j)) >= 16) ++j;
      k += 4 * j;
      run = 16 * j + (std::uint64_t{v} >> k);
    }
    w.PutZeros(run);
    w.PutBit(1);
    if (k > 0) w.Put(v, k);
    k_sum += v - ((k_sum + 8) >> 4);
    const std::uint64_t lower = k == 0 ? 0 : std::uint64_t{1} << (k + 4);
    if (k_sum < lower) {
      --k;
    } else if (k < 27 && k_sum >= (std::uint64_t{1} << (k + 5))) {
      ++k;
    }
  }
}

struct LegacyOver {
  LegacyOver(const Bytes& bytes, std::int64_t version, std::uint32_t blocks_per_frame = 9216) : io(bytes) {
    EXPECT_EQ(reader.SetUp(&io, version, blocks_per_frame), 0);
    EXPECT_EQ(reader.FillAndReset(0, 0), 0);
  }
  CFakeIO io;
  CLegacyBitReader reader;
};

TEST(LegacyUnary, HandCodedValues) {
  BitWriter w;
  w.Put(0b00001, 5);                   // width 0: 4
  w.Put(0b001, 3), w.Put(0b101, 3);    // width 3: (2 << 3) | 5 = 21
  w.PutZeros(40), w.PutBit(1);         // a run across a word boundary: 40
  w.PutBit(1), w.Put(0x3FFFFFFF, 30);  // width 30, no zeros: 0x3FFFFFFF
  w.Put(0b1, 1), w.Put(0x1234, 16);    // kind 2 below reads 17 raw bits
  LegacyOver r(w.ToBytes(4), 3850);
  EXPECT_EQ(r.reader.DecodeValue(CLegacyBitReader::kDecodeUnary, 0), 4u);
  EXPECT_EQ(r.reader.DecodeValue(CLegacyBitReader::kDecodeUnary, 3), 21u);
  EXPECT_EQ(r.reader.DecodeValue(CLegacyBitReader::kDecodeUnary, 0), 40u);
  EXPECT_EQ(r.reader.DecodeValue(CLegacyBitReader::kDecodeUnary, 30), 0x3FFFFFFFu);
  EXPECT_EQ(r.reader.DecodeValue(CLegacyBitReader::kDecodeRawBits, 17), 0x11234u);
  EXPECT_EQ(r.reader.DecodeValue(7, 3), 0u);  // unknown kind
}

// Runs of every length around the eight-word steps in which long runs are passed, from every
// bit position: the count and the bits after the run are read exactly.
TEST(LegacyUnary, LongRunsAcrossWholeZeroWords) {
  for (std::uint32_t lead : {0u, 1u, 31u}) {
    for (std::uint32_t run : {0u, 31u, 32u, 255u, 256u, 257u, 287u, 288u, 511u, 512u, 513u, 4097u}) {
      SCOPED_TRACE(testing::Message() << "lead " << lead << ", run " << run);
      BitWriter w;
      w.PutZeros(lead), w.PutBit(1);  // width 0: lead
      w.PutZeros(run), w.PutBit(1), w.Put(0x5, 3);
      LegacyOver r(w.ToBytes(4), 3850);
      EXPECT_EQ(r.reader.DecodeValue(CLegacyBitReader::kDecodeUnary, 0), lead);
      EXPECT_EQ(r.reader.DecodeValue(CLegacyBitReader::kDecodeUnary, 3), (run << 3) | 5u);
    }
  }
}

// A run of zeros that reaches the end of the buffer is invalid input, not a read beyond it.
TEST(LegacyUnary, RunToTheEndOfTheBufferIsInvalid) {
  LegacyOver r(Bytes(100, 0), 3891);
  EXPECT_EQ(vxtest::CodeOf([&] { r.reader.DecodeUnary(0); }), APE::kErrorInvalidInput);
  EXPECT_EQ(vxtest::CodeOf([&] { r.reader.DecodeUnary(0); }), APE::kErrorInvalidInput);
  EXPECT_EQ(vxtest::CodeOf([&] { r.reader.DecodeValue(CLegacyBitReader::kDecodeRawBits, 33); }),
            APE::kErrorInvalidInput);
}

TEST(LegacyReader, BufferAndRefillThreshold) {
  struct Case {
    std::int64_t version;
    std::uint32_t blocks_per_frame;
    std::int64_t bytes;
    std::uint32_t threshold;
  } cases[] = {{3790, 9216, 262144, 262144 * 8 - 131072}, {3880, 73728, 524288, 524288 * 8 - 131072},
               {3881, 73728, 65536, 65536 * 8 - 512},     {3890, 1000000, 65536, 65536 * 8 - 512},
               {3891, 73728, 262144, 262144 * 8 - 512},   {3880, 1000000, 8388608, 8388608u * 8 - 131072}};
  for (const Case& c : cases) {
    EXPECT_EQ(CLegacyBitReader::BufferBytesFor(c.version, c.blocks_per_frame), c.bytes) << c.version;
    CFakeIO io(Bytes(8, 0));
    CLegacyBitReader reader;
    ASSERT_EQ(reader.SetUp(&io, c.version, c.blocks_per_frame), 0);
    EXPECT_EQ(reader.refill_threshold(), c.threshold) << c.version;
  }
}

struct ArrayCase {
  const char* name;
  std::int64_t version;
  std::size_t count;
  std::uint32_t max_magnitude;
};

class LegacyArrays : public ::testing::TestWithParam<ArrayCase> {};

// Arrays coded from the rules decode back; several arrays follow each other in one stream.
TEST_P(LegacyArrays, DecodeWhatWasEncoded) {
  const ArrayCase& c = GetParam();
  std::mt19937 rng(static_cast<unsigned>(c.count * 31 + c.version));
  std::vector<std::vector<std::int32_t>> arrays;
  BitWriter w;
  for (int a = 0; a < 3; ++a) {
    std::vector<std::int32_t> residuals;
    std::vector<std::uint32_t> u;
    for (std::size_t i = 0; i < c.count; ++i) {
      // Quiet and loud stretches move the widths both ways.
      const std::uint32_t limit = ((i / 300) % 3 == 1) ? c.max_magnitude : (c.max_magnitude >> 8) + 1;
      const std::int32_t r = static_cast<std::int32_t>(rng() % (2 * limit + 1)) - static_cast<std::int32_t>(limit);
      residuals.push_back(r);
      u.push_back(ToUnsigned(r));
    }
    if (c.version < 3860) {
      EncodeBefore3860(w, u);
    } else {
      Encode3860(w, u, c.version);
    }
    arrays.push_back(residuals);
  }
  LegacyOver r(w.ToBytes(8), c.version);
  for (const auto& expected : arrays) {
    std::vector<std::int32_t> out(expected.size(), 0x5555);
    r.reader.GenerateArray(out.data(), static_cast<std::int32_t>(out.size()), 0);
    ASSERT_EQ(out, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, LegacyArrays,
    ::testing::Values(ArrayCase{"old_one", 3800, 1, 500}, ArrayCase{"old_five", 3800, 5, 5000},  // width 10 only
                      ArrayCase{"old_six", 3850, 6, 300}, ArrayCase{"old_64", 3850, 64, 2000},
                      ArrayCase{"old_65", 3850, 65, 2000}, ArrayCase{"old_long", 3859, 5000, 30000},
                      ArrayCase{"old_loud", 3700, 3000, 4000000}, ArrayCase{"old_silent", 3800, 700, 0},
                      ArrayCase{"v3860", 3860, 4000, 20000}, ArrayCase{"v3880", 3880, 4000, 3000},
                      ArrayCase{"v3881_escapes", 3881, 4000, 2000000}, ArrayCase{"v3890", 3890, 2000, 60000000},
                      ArrayCase{"v3881_refills", 3881, 60000, 1000},  // several times the 64 KiB buffer
                      ArrayCase{"old_refills", 3800, 60000, 30000}),  // beyond the 256 KiB buffer
    [](const ::testing::TestParamInfo<ArrayCase>& info) { return std::string(info.param.name); });

// The old scheme's window width follows large sums up to its last bound and back down.
TEST(LegacyArrays, OldSchemeWindowReachesItsTop) {
  // Values grow to 2^25 + i, so the 64 in the window sum to 2^31 and more (l = 25, the last
  // lower bound), then fall to 0 again.
  std::vector<std::uint32_t> u(900, 0);
  for (std::uint32_t i = 0; i < 600; ++i) u[i] = (1u << std::min<std::uint32_t>(25, i / 8)) + i;
  BitWriter w;
  EncodeBefore3860(w, u);
  LegacyOver r(w.ToBytes(8), 3800);
  std::vector<std::int32_t> out(u.size());
  r.reader.GenerateArray(out.data(), static_cast<std::int32_t>(out.size()), 0);
  for (std::size_t i = 0; i < u.size(); ++i) ASSERT_EQ(ToUnsigned(out[i]), u[i]) << i;
}

// Above 3880, 16 zeros widen k by 4; a run that would take k past the table's end (27) is
// invalid input.
TEST(LegacyArrays, WidthPastTheTableIsInvalid) {
  {
    BitWriter w;
    w.PutZeros(64 + 3), w.PutBit(1), w.Put(0x2ABCDEF, 26);  // k 10 + 16 = 26: (3 << 26) | bits
    LegacyOver r(w.ToBytes(8), 3890);
    std::int32_t out = 0;
    r.reader.GenerateArray(&out, 1, 0);
    EXPECT_EQ(ToUnsigned(out), (3u << 26) | 0x2ABCDEFu);
    EXPECT_EQ(r.reader.k(), 25u);  // widened to 26, then adapted: k-sum lies below B[26]
  }
  {
    BitWriter w;
    w.PutZeros(112), w.PutBit(1), w.PutZeros(64);  // k 10 + 28 = 38
    LegacyOver r(w.ToBytes(8), 3890);
    std::int32_t out[2] = {};
    EXPECT_EQ(vxtest::CodeOf([&] { r.reader.GenerateArray(out, 2, 0); }), APE::kErrorInvalidInput);
  }
  {
    // Up to 3880 a long run is just a large value.
    BitWriter w;
    w.PutZeros(112), w.PutBit(1), w.Put(0x155, 10);
    LegacyOver r(w.ToBytes(8), 3880);
    std::int32_t out = 0;
    r.reader.GenerateArray(&out, 1, 0);
    EXPECT_EQ(ToUnsigned(out), (112u << 10) | 0x155u);
  }
}

TEST(LegacyArrays, GarbageAndVersionsWithoutArrays) {
  {
    LegacyOver r(Bytes(64, 0xAB), 3895);  // 3891 to 3899 generate nothing
    std::vector<std::int32_t> out(10, 77);
    r.reader.GenerateArray(out.data(), 10, 0);
    EXPECT_EQ(out, std::vector<std::int32_t>(10, 77));
  }
  std::mt19937 rng(8);
  for (std::int64_t version : {3700, 3859, 3860, 3880, 3881, 3890}) {
    for (int trial = 0; trial < 10; ++trial) {
      Bytes bytes(2000 + rng() % 5000);
      for (auto& b : bytes) b = static_cast<std::uint8_t>(rng() >> (trial % 2 ? 24 : 30));
      LegacyOver r(bytes, version);
      std::vector<std::int32_t> out(20000);
      const int code = vxtest::CodeOf([&] {
        for (int a = 0; a < 5; ++a) r.reader.GenerateArray(out.data(), static_cast<std::int32_t>(out.size()), 900);
      });
      EXPECT_TRUE(code == 0 || code == APE::kErrorInvalidInput || code == APE::kErrorDecode) << code;
    }
  }
}

}  // namespace
