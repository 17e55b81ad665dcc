// The codec's open call: from an I/O source to a ready decoder, or an error code and the
// reason the check that refused the stream gave.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "codec/APETagStore.h"
#include "codec/CodecErrors.h"
#include "codec/Decompressor.h"
#include "codec/MemoryIO.h"
#include "tests/support/CodecError.h"
#include "tests/support/DecodeSupport.h"
#include "tests/support/StreamFileBuilder.h"
#include "tools/apeenc/Fixtures.h"

namespace {

// Only these three fields are set and the rest keep CurrentFile's defaults, so a refusal can be
// put down to the field a case changes.
vxfix::Bytes CurrentHeader(std::uint16_t bits, std::uint16_t channels, std::uint16_t version = 3990) {
  vxtest::CurrentFile f;
  f.version = version;
  f.bits = bits;
  f.channels = channels;
  return f.Build();
}

// A case that adds a flag keeps the default 2 in the mask. With 2 | 8 a sample takes 3 bytes, so
// 11 channels give a block align of 11 * 3 = 33, one above the limit of 32.
vxfix::Bytes LegacyHeader(std::uint16_t version, std::uint16_t level, std::uint16_t flags = 2,
                          std::uint16_t channels = 2) {
  vxtest::LegacyFile f;
  f.version = version;
  f.level = level;
  f.flags = flags;
  f.channels = channels;
  return f.Build();
}

TEST(OpenDecoder, RefusalsCarryTheCodeAndTheReasonOfTheirCheck) {
  const struct {
    const char* name;
    vxfix::Bytes file;
    int error;
    const char* reason;  // a part of the reason
  } cases[] = {
      {"not an APE file", vxfix::Bytes(200, 0x41), 1002, "not a Monkey's Audio file"},
      {"empty source", {}, 1002, "not a Monkey's Audio file"},
      {"version 4.00", CurrentHeader(16, 2, 4000), -1, "newer than 3.99"},
      {"9 channels", CurrentHeader(16, 9), 1002, "more than 8 channels"},
      {"no channels", CurrentHeader(16, 0), 1002, "no channels"},
      {"12 bits", CurrentHeader(12, 2), 1002, "8, 16, 24 or 32"},
      {"8-bit with 3 channels", CurrentHeader(8, 3), 1002, "8-bit samples with more than two channels"},
      {"11 channels at 24 bits", CurrentHeader(24, 11), 1002, "more than 8 channels"},
      {"legacy high from 3.80", LegacyHeader(3800, 3000), -1, "combination cannot be decoded"},
      {"legacy extra high from 3.60", LegacyHeader(3600, 4000), -1, "combination cannot be decoded"},
      {"legacy block align 33", LegacyHeader(3900, 2000, 2 | 8, 11), 1002, "block align outside 1 to 32 bytes"},
      {"legacy without channels", LegacyHeader(3900, 2000, 2, 0), 1002, "block align outside 1 to 32 bytes"},
  };
  // The expected reason also fixes which check speaks first: 11 channels at 24 bits make a 33-byte
  // block, yet the channel count has to be what is reported.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    APE::CMemoryIO io(c.file);
    const APE::OpenedDecoder o = APE::OpenDecoder(&io);
    EXPECT_FALSE(o.decoder);
    EXPECT_CODEC_ERROR(c.error, o.error);
    // Several refusals share code 1002, so the text is what tells them apart. Searching for a part
    // of it leaves the rest of the wording free to change.
    EXPECT_NE(std::string::npos, std::string(o.reason).find(c.reason)) << o.reason;
  }
  // A null source has nothing to analyse, and still has to come back as an ordinary result with a
  // code and a reason that is not empty.
  const APE::OpenedDecoder none = APE::OpenDecoder(nullptr);
  EXPECT_FALSE(none.decoder);
  EXPECT_CODEC_ERROR(APE::kErrorBadParameter, none.error);
  EXPECT_STRNE("", none.reason);
}

TEST(OpenDecoder, BuildsAReadyDecoderForBothGenerations) {
  vxfix::PcmFormat format;
  const vxfix::Bytes pcm = vxfix::GenerateMusic(std::size_t{3000}, format, 3);
  vxfix::EncodeOptions options;
  // 3000 blocks at 1024 to a frame give two full frames and one of 952, so the decode at the end
  // crosses frame boundaries and finishes in a short frame.
  options.blocks_per_frame = 1024;
  const struct {
    const char* name;
    vxfix::Bytes file;
  } cases[] = {
      {"version 3.99", vxfix::EncodeApe(pcm, format, options)},
      {"version 3.98, header only", CurrentHeader(16, 2, 3980)},
      {"legacy 3.92", LegacyHeader(3920, 2000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    APE::CMemoryIO io(c.file);
    // Header-only streams are not initialised: their first frame holds no data.
    APE::DecoderOpenOptions opts;
    // A new header-only case has to stay at or below 1000 bytes to be recognised as one here.
    opts.initialise = c.file.size() > 1000;
    APE::OpenedDecoder o = APE::OpenDecoder(&io, opts);
    ASSERT_TRUE(o.decoder) << o.reason;
    EXPECT_EQ(0, o.error);
    EXPECT_STREQ("", o.reason);
  }
  // Opened again with default options, because the decoders in the loop were built but not read
  // from.
  APE::CMemoryIO io(cases[0].file);
  APE::OpenedDecoder o = APE::OpenDecoder(&io);
  ASSERT_TRUE(o.decoder);
  const auto decoded = vxtest::DecodeAll(o.decoder.get(), 4);
  EXPECT_TRUE(decoded.errors.empty());
  EXPECT_TRUE(pcm == decoded.pcm);
}

TEST(OpenDecoder, TakesTheRangeAndAHandedInTagStore) {
  vxfix::PcmFormat format;
  const vxfix::Bytes pcm = vxfix::GenerateMusic(std::size_t{3000}, format, 4);
  vxfix::EncodeOptions options;
  options.blocks_per_frame = 1024;
  options.tags = {{"Title", "whole"}};
  const vxfix::Bytes file = vxfix::EncodeApe(pcm, format, options);
  // Declared before the decoder and therefore destroyed after it; the tag store and the open call
  // are both given its address.
  APE::CMemoryIO io(file);
  APE::DecoderOpenOptions opts;
  // Both ends fall inside a frame: block 1000 is in the first (0 to 1023) and block 2500 in the
  // third (from 2048), so the decoder has to drop blocks at each end.
  opts.start_block = 1000;
  opts.finish_block = 2500;
  // There is no delete for this store in the test, since ownership passes along with the options.
  opts.tag_store = new APE::CAPETagStore(&io);
  APE::OpenedDecoder o = APE::OpenDecoder(&io, opts);
  ASSERT_TRUE(o.decoder) << o.reason;
  EXPECT_EQ(1500, o.decoder->QueryInfo(APE::kInfoTotalRangeBlocks, 0, 0));
  // The query hands back the pointer as an integer, so equality shows that the given store itself
  // is in use and not a second one read from the file.
  EXPECT_EQ(reinterpret_cast<std::intptr_t>(opts.tag_store), o.decoder->QueryInfo(APE::kInfoTagStore, 0, 0));
  const auto decoded = vxtest::DecodeAll(o.decoder.get(), 4);
  // At 4 bytes a block, blocks 1000 to 2499 are bytes 4000 to 9999; the finish block itself is not
  // delivered.
  EXPECT_TRUE(vxfix::Bytes(pcm.begin() + 4000, pcm.begin() + 10000) == decoded.pcm);

  // Refused after the analysis: the handed-in store is destroyed with the stream information
  // (the address sanitizer build sees a leak or a double free).
  const vxfix::Bytes newer = CurrentHeader(16, 2, 4000);
  APE::CMemoryIO newer_io(newer);
  APE::DecoderOpenOptions refused;
  refused.tag_store = new APE::CAPETagStore(&newer_io);
  EXPECT_FALSE(APE::OpenDecoder(&newer_io, refused).decoder);
}

}  // namespace
