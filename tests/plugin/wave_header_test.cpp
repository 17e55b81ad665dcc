// The exported wave functions, called through the shared library as the host calls them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/support/ByteHelpers.h"
#include "tests/support/PortablePlugin.h"
#include "vo_daz/vo_daz.h"

namespace {

using vxtest::Le16;
using vxtest::Le32;

using vxtest::Plugin;

// Block align comes from whole bytes per sample times channels, and the byte rate from that times
// the sample rate. For 12-bit stereo at 44100, 12 / 8 gives 1, so the align is 2 and the rate
// 88200.
TEST(FillWaveFormatEx, Fields) {
  struct Case {
    std::int32_t rate;
    std::int16_t bits, channels;
    std::uint16_t align;
    std::uint32_t bytes_per_sec;
  } cases[] = {{44100, 16, 2, 4, 176400},
               {96000, 24, 1, 3, 288000},
               {11025, 8, 1, 1, 11025},
               {48000, 32, 8, 32, 1536000},
               {44100, 12, 2, 2, 88200} /* bits / 8 rounds down */};
  for (const auto& c : cases) {
    VXWaveFormatEx f;
    // Start from a non-zero pattern, so that a field the call leaves unwritten, such as an extra
    // size of 0, fails its check.
    std::memset(&f, 0xAB, sizeof f);
    EXPECT_EQ(Plugin().FillWaveFormatEx(&f, c.rate, c.bits, c.channels), 0);
    EXPECT_EQ(f.format_tag, 1);
    EXPECT_EQ(f.channels, static_cast<std::uint16_t>(c.channels));
    EXPECT_EQ(f.samples_per_sec, static_cast<std::uint32_t>(c.rate));
    EXPECT_EQ(f.block_align, c.align);
    EXPECT_EQ(f.avg_bytes_per_sec, c.bytes_per_sec);
    EXPECT_EQ(f.bits_per_sample, static_cast<std::uint16_t>(c.bits));
    EXPECT_EQ(f.extra_size, 0);
  }
}

TEST(FillWaveFormatEx, BlockAlignIsKeptIn16Bits) {
  VXWaveFormatEx f{};
  // The product is 4095 * 32760 = 134152200, which leaves 8 in 16 bits. The byte rate must come
  // from that stored 8, giving 8000, and not from the full product.
  Plugin().FillWaveFormatEx(&f, 1000, 32760, 32760);  // (32760 >> 3) * 32760 wraps in 16 bits
  EXPECT_EQ(f.block_align, static_cast<std::uint16_t>((32760 >> 3) * 32760));
  EXPECT_EQ(f.avg_bytes_per_sec, static_cast<std::uint32_t>(f.block_align) * 1000u);
}

TEST(FillWaveHeader, CanonicalBytes) {
  VXWaveFormatEx f{};
  Plugin().FillWaveFormatEx(&f, 44100, 16, 2);
  VXWaveHeader h;
  std::memset(&h, 0xCD, sizeof h);
  EXPECT_EQ(Plugin().FillWaveHeader(&h, 1000, &f, 0), 0);
  // Numbers are little-endian: 1000 data bytes plus the 36 header bytes after the size field make
  // 1036, stored as 0C 04, and 176400 bytes per second is 10 B1 02 00.
  const std::uint8_t expected[44] = {'R', 'I', 'F', 'F', 0x0C, 0x04, 0,   0,   'W', 'A',  'V',  'E',  'f', 'm',  't',
                                     ' ', 16,  0,   0,   0,    1,    0,   2,   0,   0x44, 0xAC, 0,    0,   0x10, 0xB1,
                                     2,   0,   4,   0,   16,   0,    'd', 'a', 't', 'a',  0xE8, 0x03, 0,   0};
  EXPECT_EQ(std::memcmp(h.bytes, expected, 44), 0);
  EXPECT_EQ(Le32(h.bytes + 4), 1036u);
}

TEST(FillWaveHeader, TerminatingBytesAndWrapAround) {
  VXWaveFormatEx f{};
  Plugin().FillWaveFormatEx(&f, 48000, 24, 6);
  VXWaveHeader h{};
  Plugin().FillWaveHeader(&h, 0xFFFFFFF0u, &f, 100);
  // The RIFF size counts the 100 terminating bytes and wraps in 32 bits: 0xFFFFFFF0 + 136 gives
  // 120. The data size at offset 40 leaves them out.
  EXPECT_EQ(Le32(h.bytes + 4), static_cast<std::uint32_t>(0xFFFFFFF0u + 100u + 36u));
  EXPECT_EQ(Le32(h.bytes + 40), 0xFFFFFFF0u);
  EXPECT_EQ(Le16(h.bytes + 22), 6);
  EXPECT_EQ(Le16(h.bytes + 32), 18);
  EXPECT_EQ(Le16(h.bytes + 34), 24);
}

TEST(Exports, RejectNullRecords) {
  VXWaveFormatEx f{};
  VXWaveHeader h{};
  // The other arguments are acceptable in each call, so the -1 can be put down to the null
  // pointer.
  EXPECT_EQ(Plugin().FillWaveFormatEx(nullptr, 44100, 16, 2), -1);
  EXPECT_EQ(Plugin().FillWaveHeader(nullptr, 0, &f, 0), -1);
  EXPECT_EQ(Plugin().FillWaveHeader(&h, 0, nullptr, 0), -1);
}

}  // namespace
