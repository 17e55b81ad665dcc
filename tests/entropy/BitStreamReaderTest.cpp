#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "codec/BitStreamReader.h"
#include "codec/LegacyBitReader.h"
#include "codec/RangeBitReader.h"
#include "tests/entropy/EntropyTestSupport.h"
#include "tests/support/CodecError.h"

namespace {

using APE::CodecException;
using APE::CRangeBitReader;
using vxtest::Bytes;
using vxtest::CFakeIO;
using vxtest::StreamBit;

Bytes RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

std::uint32_t ReferenceBits(const Bytes& bytes, std::uint64_t at, unsigned n) {
  std::uint32_t v = 0;
  for (unsigned i = 0; i < n; ++i) v = (v << 1) | StreamBit(bytes, at + i);
  return v;
}

// Raw reads of every width, through refills of a small buffer and short source reads,
// agree with the bit-by-bit reading of the stream.
TEST(BitStream, RawReadsMatchTheBitOrder) {
  struct Case {
    std::int64_t buffer_bytes;
    std::uint32_t max_read;
  } cases[] = {{16, 0}, {64, 0}, {64, 5}, {16384, 0}, {16384, 1001}};
  for (const Case& c : cases) {
    const Bytes bytes = RandomBytes(4000, static_cast<unsigned>(c.buffer_bytes + c.max_read));
    CFakeIO io(bytes);
    io.max_read = c.max_read;
    CRangeBitReader reader;
    ASSERT_EQ(reader.CBitStreamReader::SetUp(&io, c.buffer_bytes, 3990), 0);
    ASSERT_EQ(reader.FillAndReset(0, 0), 0);
    std::mt19937 rng(3);
    std::uint64_t at = 0;
    while (at + 40 < bytes.size() * 8) {
      const unsigned n = 1 + rng() % 32;
      ASSERT_EQ(reader.ReadRawBits(n), ReferenceBits(bytes, at, n)) << "at bit " << at << " width " << n;
      at += n;
      if (rng() % 16 == 0) {
        reader.AlignToByte();
        at = (at + 7) / 8 * 8;
      }
    }
  }
}

// A read must end below the valid data: the last bit of the data is not readable (the check
// is "below", so one bit of the data is always left), and running out raises kErrorDecode
// each time, or reports false without the raise flag.
TEST(BitStream, RunningOutRaisesOrReports) {
  const Bytes bytes = RandomBytes(12, 9);
  CFakeIO io(bytes);
  CRangeBitReader reader;
  ASSERT_EQ(reader.SetUp(&io, 3990), 0);
  ASSERT_EQ(reader.FillAndReset(0, 0), 0);
  EXPECT_EQ(reader.valid_bytes(), 12u);
  EXPECT_EQ(reader.ReadRawBits(32), ReferenceBits(bytes, 0, 32));
  EXPECT_EQ(reader.ReadRawBits(32), ReferenceBits(bytes, 32, 32));
  EXPECT_EQ(reader.ReadRawBits(31), ReferenceBits(bytes, 64, 31));
  EXPECT_FALSE(reader.EnsureBits(1, false));
  const std::uint32_t index = reader.bit_index();  // relative to the refilled buffer
  for (int i = 0; i < 3; ++i) EXPECT_EQ(vxtest::CodeOf([&] { reader.ReadRawBits(1); }), APE::kErrorDecode);
  EXPECT_EQ(reader.bit_index(), index);
  EXPECT_TRUE(reader.EnsureBits(0, false));
}

// A word that arrived only partly (a short read) is not read until the rest has come: its
// first bits are its last bytes.
TEST(BitStream, PartlyReadWordWaitsForItsRest) {
  const Bytes bytes = RandomBytes(64, 10);
  CFakeIO io(bytes);
  io.max_read = 6;
  CRangeBitReader reader;
  ASSERT_EQ(reader.SetUp(&io, 3990), 0);
  ASSERT_EQ(reader.FillAndReset(0, 0), 0);
  EXPECT_EQ(reader.valid_bytes(), 6u);
  EXPECT_EQ(reader.ReadRawBits(24), ReferenceBits(bytes, 0, 24));
  EXPECT_EQ(reader.ReadRawBits(16), ReferenceBits(bytes, 24, 16));  // needs bytes 6 and 7
  EXPECT_EQ(reader.ReadRawBits(32), ReferenceBits(bytes, 40, 32));
}

// The data end limits what is read; bytes beyond it are never taken for data.
TEST(BitStream, DataEndLimitsTheReads) {
  Bytes bytes = RandomBytes(100, 4);
  bytes.resize(200, 0xFF);
  CFakeIO io(bytes);
  CRangeBitReader reader;
  ASSERT_EQ(reader.CBitStreamReader::SetUp(&io, 32, 3990), 0);
  reader.SetDataEnd(100);
  ASSERT_EQ(reader.FillAndReset(0, 0), 0);
  std::uint64_t at = 0;
  int code = 0;
  try {
    for (;; at += 8) ASSERT_EQ(reader.ReadRawBits(8), ReferenceBits(bytes, at, 8)) << at;
  } catch (const CodecException& e) {
    code = e.code();
  }
  EXPECT_EQ(code, APE::kErrorDecode);
  EXPECT_EQ(at, 99u * 8);  // the last byte is not readable as a whole
  EXPECT_LE(io.GetPosition(), 100);
}

TEST(BitStream, FillAndResetPositionsAndReportsFailures) {
  const Bytes bytes = RandomBytes(256, 5);
  {
    CFakeIO io(bytes);
    CRangeBitReader reader;
    ASSERT_EQ(reader.SetUp(&io, 3990), 0);
    ASSERT_EQ(reader.FillAndReset(40, 13), 0);
    EXPECT_EQ(reader.ReadRawBits(20), ReferenceBits(bytes, 40 * 8 + 13, 20));
    // -1 keeps the source where it is: everything was read, so the buffer comes back empty.
    EXPECT_EQ(reader.FillAndReset(-1, 0), APE::kErrorIORead);
    EXPECT_EQ(reader.valid_bytes(), 0u);
    EXPECT_EQ(reader.FillAndReset(0, -1), APE::kErrorInvalidInput);
    EXPECT_EQ(reader.FillAndReset(0, 16384 * 8), APE::kErrorInvalidInput);
    EXPECT_EQ(reader.FillAndReset(0, 0), 0);
    EXPECT_EQ(reader.ReadRawBits(32), ReferenceBits(bytes, 0, 32));
  }
  {
    CFakeIO io(bytes);
    io.fail_seeks = true;
    CRangeBitReader reader;
    ASSERT_EQ(reader.SetUp(&io, 3990), 0);
    EXPECT_EQ(reader.FillAndReset(8, 0), APE::kErrorIORead);
  }
  {
    CFakeIO io(bytes);
    io.fail_reads = true;
    CRangeBitReader reader;
    ASSERT_EQ(reader.SetUp(&io, 3990), 0);
    EXPECT_EQ(reader.FillAndReset(0, 0), APE::kErrorIORead);
    EXPECT_EQ(vxtest::CodeOf([&] { reader.ReadRawBits(8); }), APE::kErrorDecode);
  }
}

TEST(BitStream, SetUpChecksItsParameters) {
  CFakeIO io(Bytes(8, 0));
  CRangeBitReader reader;
  EXPECT_EQ(reader.CBitStreamReader::SetUp(nullptr, 64, 3990), APE::kErrorBadParameter);
  EXPECT_EQ(reader.CBitStreamReader::SetUp(&io, 0, 3990), APE::kErrorBadParameter);
  EXPECT_EQ(reader.CBitStreamReader::SetUp(&io, -4, 3990), APE::kErrorBadParameter);
  EXPECT_EQ(reader.CBitStreamReader::SetUp(&io, 64, 3990), 0);
  EXPECT_EQ(reader.buffer_words(), 16u);
  EXPECT_EQ(reader.Fill(), 0);
}

TEST(BitStream, DecodeValueKinds) {
  const Bytes bytes = RandomBytes(64, 6);
  CFakeIO io(bytes);
  CRangeBitReader reader;
  ASSERT_EQ(reader.SetUp(&io, 3990), 0);
  ASSERT_EQ(reader.FillAndReset(0, 0), 0);
  EXPECT_EQ(reader.DecodeValue(APE::CBitStreamReader::kDecodeRaw32, 0), ReferenceBits(bytes, 0, 32));
  // The range reader knows only the raw word.
  EXPECT_EQ(reader.DecodeValue(APE::CBitStreamReader::kDecodeUnary, 5), 0u);
  EXPECT_EQ(reader.DecodeValue(APE::CBitStreamReader::kDecodeRawBits, 5), 0u);
  EXPECT_EQ(reader.bit_index(), 32u);
}

TEST(BitStream, CreateEntropyReaderChoosesByVersion) {
  struct Case {
    std::int64_t version;
    std::uint32_t blocks_per_frame;
    bool legacy;
    std::uint32_t words;
  } cases[] = {// Up to 3880: the larger of 256 KiB and the power of two (from 64 KiB) holding
               // blocks per frame * 50 / 8 bytes.
               {3800, 9216, true, 65536},                                 // 57,600 bytes -> 64 KiB -> 256 KiB
               {3800, 73728, true, 131072},                               // 460,800 bytes -> 512 KiB
               {3880, 200000, true, 524288},                              // 1,250,000 bytes -> 2 MiB
               {3881, 73728, true, 16384},                                // 64 KiB
               {3890, 73728, true, 16384},   {3891, 73728, true, 65536},  // 256 KiB
               {3899, 73728, true, 65536},   {3900, 73728, false, 4096}, {3990, 73728, false, 4096}};
  for (const Case& c : cases) {
    CFakeIO io(Bytes(64, 0));
    std::unique_ptr<APE::CBitStreamReader> reader;
    ASSERT_EQ(APE::CreateEntropyReader(&io, c.version, c.blocks_per_frame, 60, &reader), 0) << c.version;
    ASSERT_TRUE(reader);
    EXPECT_EQ(dynamic_cast<APE::CLegacyBitReader*>(reader.get()) != nullptr, c.legacy) << c.version;
    EXPECT_EQ(reader->buffer_words(), c.words) << c.version << " " << c.blocks_per_frame;
    EXPECT_EQ(reader->data_end(), 60);
  }
  std::unique_ptr<APE::CBitStreamReader> reader;
  EXPECT_EQ(APE::CreateEntropyReader(nullptr, 3990, 73728, 0, &reader), APE::kErrorBadParameter);
  EXPECT_FALSE(reader);
}

}  // namespace
