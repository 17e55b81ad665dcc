// The fixture encoder's file layout (descriptor, header block, seek table, stored header,
// frame data, terminating data, tag), its WAV reader, its errors, and the signal generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "codec/APETagStore.h"
#include "codec/CRC32.h"
#include "codec/MemoryIO.h"
#include "tests/support/ByteHelpers.h"
#include "tests/support/TestSupport.h"
#include "tools/apeenc/Fixtures.h"

namespace {

using vxfix::Bytes;
using vxfix::EncodeOptions;
using vxfix::PcmFormat;

using vxtest::Le16;
using vxtest::Le32;
// No bounds are checked here: at + n must not exceed the size, which callers ensure through the
// descriptor's sizes.
Bytes Slice(const Bytes& b, std::size_t at, std::size_t n) {
  return Bytes(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + n));
}

// The parts of a file as its descriptor places them.
struct Layout {
  std::uint32_t seek_bytes, header_bytes, frame_bytes, terminating_bytes;
  std::size_t seek_at, header_at, frames_at, terminating_at, end_of_audio;
};
Layout LayoutOf(const Bytes& f) {
  // The fields are at 16 (seek table), 20 (stored header), 24 (frame data, low word) and 32
  // (terminating data). The high word at 28 is not used, so the layout holds for frame data below
  // 4 GiB. The five offsets start at zero and are filled in below.
  Layout l{Le32(f, 16), Le32(f, 20), Le32(f, 24), Le32(f, 32), 0, 0, 0, 0, 0};
  // The descriptor takes 52 bytes and the header block 24, and each later part starts where the
  // one before ends. With one frame and a 44-byte stored header, the seek table is at 76, the
  // header at 80 and the frames at 124.
  l.seek_at = 52 + 24;
  l.header_at = l.seek_at + l.seek_bytes;
  l.frames_at = l.header_at + l.header_bytes;
  l.terminating_at = l.frames_at + l.frame_bytes;
  l.end_of_audio = l.terminating_at + l.terminating_bytes;
  return l;
}

// Frame data in stream order: the file holds it as 32-bit little-endian words read from
// their most significant byte.
Bytes StreamOrder(const Bytes& frame_data) {
  // Bytes 1 2 3 4 in the file become 4 3 2 1. A tail shorter than a word would stay as it is, so
  // callers pass whole words.
  Bytes s = frame_data;
  for (std::size_t i = 0; i + 4 <= s.size(); i += 4)
    std::reverse(s.begin() + std::ptrdiff_t(i), s.begin() + std::ptrdiff_t(i + 4));
  return s;
}

// The start value of all ones and the final inversion are supplied here, around the plain update
// step.
std::uint32_t FrameCrc(const Bytes& pcm) { return ~APE::CRC32Update(0xFFFFFFFFu, pcm.data(), pcm.size()); }

TEST(EncoderContainer, DescriptorHeaderAndSeekTable) {
  struct Case {
    int level;
    std::uint32_t blocks_per_frame;  // 0: the level's
    std::uint32_t expected_per_frame;
    std::size_t blocks;
    bool store_header;
  };
  const Case cases[] = {
      {1000, 0, 73728, 100, true},           {2000, 0, 73728, 100, true},   {3000, 0, 73728, 100, false},
      {4000, 0, 294912, 100, true},          {5000, 0, 1179648, 100, true}, {2000, 64, 64, 200, true},
      {5000, 10000000, 10000000, 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    const PcmFormat format{22050, 2, 24};
    const Bytes pcm = vxfix::GenerateMusic(c.blocks, format);
    EncodeOptions options;
    options.level = c.level;
    options.blocks_per_frame = c.blocks_per_frame;
    options.store_wav_header = c.store_header;
    const Bytes f = vxfix::EncodeApe(pcm, format, options);
    const Layout l = LayoutOf(f);
    // Rounds up, so a partly filled last frame counts. For 200 blocks at 64 a frame this is (200 +
    // 63) / 64 = 4, and the header's final-frame count is then 200 - 3 * 64 = 8.
    const std::uint32_t frames = std::uint32_t((c.blocks + c.expected_per_frame - 1) / c.expected_per_frame);

    EXPECT_EQ(std::memcmp(f.data(), "MAC ", 4), 0);
    EXPECT_EQ(Le16(f, 4), 3990);
    EXPECT_EQ(Le32(f, 8), 52u);
    EXPECT_EQ(Le32(f, 12), 24u);
    EXPECT_EQ(l.seek_bytes, 4 * frames);
    EXPECT_EQ(l.header_bytes, c.store_header ? 44u : 0u);
    EXPECT_EQ(Le32(f, 28), 0u);  // frame data bytes, high word
    EXPECT_EQ(l.terminating_bytes, 0u);
    EXPECT_EQ(l.end_of_audio, f.size());

    // The header block starts at 52 with the level, followed by the flags. Flag 32 tells a reader
    // that no WAV header is stored and that it has to make its own.
    EXPECT_EQ(Le16(f, 52), c.level);
    EXPECT_EQ(Le16(f, 54), c.store_header ? 0 : 32);
    EXPECT_EQ(Le32(f, 56), c.expected_per_frame);
    EXPECT_EQ(Le32(f, 60), c.blocks - (frames - 1) * c.expected_per_frame);
    EXPECT_EQ(Le32(f, 64), frames);
    EXPECT_EQ(Le16(f, 68), 24);
    EXPECT_EQ(Le16(f, 70), 2);
    EXPECT_EQ(Le32(f, 72), 22050u);

    // Seek entries are offsets from the start of the file, not from the start of the frame data.
    EXPECT_EQ(Le32(f, l.seek_at), l.frames_at) << "the first frame follows the stored header";
    // The loop has work only in the 64-block case, the one here with more than one frame.
    for (std::uint32_t i = 1; i < frames; ++i) EXPECT_GT(Le32(f, l.seek_at + 4 * i), Le32(f, l.seek_at + 4 * (i - 1)));
    if (c.store_header) {
      EXPECT_TRUE(Slice(f, l.header_at, 44) == vxfix::BuildWavHeader(format, std::uint32_t(pcm.size())));
    }

    // MD5 over the stored header, the frame data, the header block and the seek table.
    Bytes covered = Slice(f, l.header_at, l.header_bytes);
    const Bytes frames_bytes = Slice(f, l.frames_at, l.frame_bytes);
    const Bytes header_block = Slice(f, 52, 24);
    const Bytes seek = Slice(f, l.seek_at, l.seek_bytes);
    covered.insert(covered.end(), frames_bytes.begin(), frames_bytes.end());
    covered.insert(covered.end(), header_block.begin(), header_block.end());
    covered.insert(covered.end(), seek.begin(), seek.end());
    std::string stored;
    // The digest is stored raw in bytes 36 to 51 of the descriptor. It is spelled out with the
    // high half of each byte first, so 0x3f becomes "3f" and can be compared with the hex text.
    for (int i = 36; i < 52; ++i) {
      static const char* hex = "0123456789abcdef";
      stored += hex[f[std::size_t(i)] >> 4];
      stored += hex[f[std::size_t(i)] & 15];
    }
    EXPECT_EQ(stored, vxtest::Md5Hex(covered));
  }
}

TEST(EncoderContainer, FrameDataEndsWithFlushAndSpareBytes) {
  // Coded data ends with one significant byte and three zeros; one to four zero bytes follow
  // up to a 4-byte boundary. Several lengths, so every spare count appears.
  std::set<std::size_t> spare_counts;
  for (std::size_t blocks = 1; blocks <= 40; ++blocks) {
    // The seed changes with the length, so the coded sizes vary and reach the different distances
    // to a 4-byte boundary.
    const PcmFormat format{44100, 1, 16};
    const Bytes f = vxfix::EncodeApe(vxfix::GenerateWhiteNoise(blocks, format, std::uint32_t(blocks)), format);
    const Layout l = LayoutOf(f);
    // Reordering works on whole words; with a loose tail the count of trailing zeros below would
    // mean nothing.
    ASSERT_EQ(l.frame_bytes % 4, 0u);
    const Bytes s = StreamOrder(Slice(f, l.frames_at, l.frame_bytes));
    std::size_t zeros = 0;
    while (zeros < s.size() && s[s.size() - 1 - zeros] == 0) ++zeros;
    // Three flush zeros and at most four spare ones make seven, so a longer run has to include the
    // significant byte.
    if (zeros > 7) continue;  // the significant byte itself was 0 (a carry); nothing to read
    ASSERT_GE(zeros, 4u) << blocks;
    // Taking off the three flush zeros leaves the spare ones: a run of 6 means 3 spare bytes.
    spare_counts.insert(zeros - 3);
  }
  EXPECT_EQ(spare_counts, (std::set<std::size_t>{1, 2, 3, 4}));
}

TEST(EncoderContainer, SpecialFramesCarryTheirCodes) {
  struct Case {
    const char* name;
    PcmFormat format;
    Bytes pcm;
    std::uint32_t special;  // 0: no special-code word
  };
  const PcmFormat mono{44100, 1, 16}, stereo{44100, 2, 16}, stereo8{8000, 2, 8};
  const Case cases[] = {
      {"mono silence", mono, vxfix::GenerateSilence(300, mono), 1},
      {"stereo silence", stereo, vxfix::GenerateSilence(300, stereo), 3},
      {"8-bit stereo silence", stereo8, vxfix::GenerateSilence(300, stereo8), 3},
      {"pseudo-stereo", stereo, vxfix::GeneratePseudoStereo(300, stereo), 4},
      {"stereo music", stereo, vxfix::GenerateMusic(300, stereo), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The 300 blocks fit into one frame, which is why a CRC over the whole PCM can be compared
    // with the first word.
    const Bytes f = vxfix::EncodeApe(c.pcm, c.format);
    const Layout l = LayoutOf(f);
    const Bytes s = StreamOrder(Slice(f, l.frames_at, l.frame_bytes));
    // Once in stream order the bytes join most significant first, whatever the byte order of the
    // machine.
    const std::uint32_t first = std::uint32_t(s[0]) << 24 | std::uint32_t(s[1]) << 16 | std::uint32_t(s[2]) << 8 | s[3];
    // The top bit of the word is taken by the special-code flag, so the CRC is stored shifted
    // right by one and loses its lowest bit. A CRC of 0x80000001 would be stored as 0x40000000.
    EXPECT_EQ(first & 0x7FFFFFFFu, FrameCrc(c.pcm) >> 1);
    EXPECT_EQ((first >> 31) != 0, c.special != 0);
    // The second word is a special code only if the flag is set; in an ordinary frame the coded
    // data starts there.
    if (c.special != 0) {
      const std::uint32_t code =
          std::uint32_t(s[4]) << 24 | std::uint32_t(s[5]) << 16 | std::uint32_t(s[6]) << 8 | s[7];
      EXPECT_EQ(code, c.special);
    }
    // Pseudo-stereo, code 4, is left out because it still codes one channel. For silence the eight
    // bytes after the two words are 0, then 1 0 0 0, then three zeros, which makes the frame 16
    // bytes long.
    if (c.special == 1 || c.special == 3) {
      // No residuals: the range coder's start byte, its flush, and three spare bytes.
      EXPECT_TRUE(Bytes(s.begin() + 8, s.end()) == (Bytes{0, 1, 0, 0, 0, 0, 0, 0}));
    }
  }
}

TEST(EncoderContainer, TerminatingDataAndTag) {
  const PcmFormat format{44100, 2, 16};
  const Bytes pcm = vxfix::GenerateMusic(500, format);
  EncodeOptions options;
  // A chunk head of 8 bytes and 2 of content. With 500 blocks of 4 bytes, the RIFF size checked
  // below comes to 36 + 2000 + 10 = 2046.
  options.terminating = {'L', 'I', 'S', 'T', 2, 0, 0, 0, 'x', 'y'};
  // The title holds a character that takes two bytes in UTF-8, so reading it back also tests the
  // text conversion.
  options.tags = {{"Title", "Caf\xc3\xa9"}, {"Artist", "vo_daz"}, {"Year", "2026"}};
  const Bytes f = vxfix::EncodeApe(pcm, format, options);
  const Layout l = LayoutOf(f);
  EXPECT_EQ(l.terminating_bytes, options.terminating.size());
  EXPECT_TRUE(Slice(f, l.terminating_at, l.terminating_bytes) == options.terminating);
  // The stored header counts the terminating data in its RIFF size.
  EXPECT_EQ(Le32(f, l.header_at + 4), 36 + pcm.size() + options.terminating.size());

  const std::size_t tag_size = f.size() - l.end_of_audio;
  // The tag's header and footer take 32 bytes each. Stopping here keeps the footer offsets below
  // inside the tag.
  ASSERT_GE(tag_size, 64u);
  EXPECT_EQ(std::memcmp(f.data() + l.end_of_audio, "APETAGEX", 8), 0);
  EXPECT_EQ(std::memcmp(f.data() + f.size() - 32, "APETAGEX", 8), 0);
  // The footer starts 32 bytes before the end of the file, with the version at 8, the size at 12
  // and the item count at 16 within it.
  EXPECT_EQ(Le32(f, f.size() - 24), 2000u);
  EXPECT_EQ(Le32(f, f.size() - 20), tag_size - 32);  // items and footer
  EXPECT_EQ(Le32(f, f.size() - 16), 3u);

  APE::CMemoryIO io(f);
  APE::CAPETagStore store(&io);
  // The codec's own reader counts the tag header as well, unlike the size field in the footer,
  // which is 32 less.
  EXPECT_EQ(store.TagBytesAtEnd(), std::int32_t(tag_size));
  ASSERT_EQ(store.GetItemCount(), 3);
  char16_t text[64];
  int capacity = 64;
  ASSERT_EQ(store.GetItemText(u"Title", text, &capacity), 0);
  EXPECT_EQ(std::u16string(text), u"Caf\u00e9");
}

TEST(EncoderContainer, Errors) {
  const PcmFormat stereo{44100, 2, 16};
  const Bytes pcm = vxfix::GenerateMusic(100, stereo);
  // Applies one change to default options, so that each row differs from an accepted call in the
  // setting it names.
  auto with = [](auto change) {
    EncodeOptions o;
    change(o);
    return o;
  };
  struct Case {
    const char* name;
    PcmFormat format;
    Bytes pcm;
    EncodeOptions options;
  };
  // Rows with an unusual channel count bring PCM of whole blocks, such as 18 * 10 bytes for 9
  // channels of 16 bits, so a partial block cannot be the cause of the refusal. The frame and
  // header limits are passed by exactly one: 1000001, 10000001 and 1048577.
  const Case cases[] = {
      {"level 1500", stereo, pcm, with([](EncodeOptions& o) { o.level = 1500; })},
      {"level 6000", stereo, pcm, with([](EncodeOptions& o) { o.level = 6000; })},
      {"frame over the reader's limit", stereo, pcm, with([](EncodeOptions& o) { o.blocks_per_frame = 1000001; })},
      {"level 5000 frame over its limit", stereo, pcm, with([](EncodeOptions& o) {
         o.level = 5000;
         o.blocks_per_frame = 10000001;
       })},
      {"20 bits", {44100, 2, 20}, pcm, {}},
      {"no channels", {44100, 0, 16}, pcm, {}},
      {"9 channels", {44100, 9, 16}, Bytes(18 * 10), {}},
      {"8-bit with 3 channels", {44100, 3, 8}, Bytes(30), {}},
      {"rate 0", {0, 2, 16}, pcm, {}},
      {"partial block", stereo, Bytes(pcm.begin(), pcm.end() - 1), {}},
      {"stored header over 1 MiB", stereo, pcm, with([](EncodeOptions& o) { o.wav_header = Bytes(1048577, 0); })},
      {"short tag key", stereo, pcm, with([](EncodeOptions& o) {
         o.tags = {{"T", "x"}};
       })},
      {"non-ASCII tag key", stereo, pcm, with([](EncodeOptions& o) {
         o.tags = {{"Ti\xc3\xa9tle", "x"}};
       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(vxfix::EncodeApe(c.pcm, c.format, c.options), vxfix::EncodeError);
  }
  // The limits themselves are accepted.
  EXPECT_NO_THROW(vxfix::EncodeApe(pcm, stereo, with([](EncodeOptions& o) { o.blocks_per_frame = 1000000; })));
}

TEST(EncoderWav, ReadsPlainAndExtensibleFiles) {
  struct Case {
    const char* name;
    PcmFormat format;
    bool extensible;
    Bytes trailing;
  };
  const Case cases[] = {
      {"16-bit stereo", {44100, 2, 16}, false, {}},
      {"8-bit mono", {8000, 1, 8}, false, {}},
      {"extensible 24-bit 6 channels", {48000, 6, 24}, true, {}},
      {"extensible 32-bit stereo", {96000, 2, 32}, true, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes pcm = vxfix::GenerateMusic(100, c.format);
    const Bytes file = vxfix::BuildWav(pcm, c.format, c.extensible, c.trailing);
    const vxfix::WavFile wav = vxfix::ParseWav(file);
    EXPECT_EQ(wav.format.sample_rate, c.format.sample_rate);
    EXPECT_EQ(wav.format.channels, c.format.channels);
    EXPECT_EQ(wav.format.bits, c.format.bits);
    // The header is everything before the samples: 12 bytes of RIFF head, the fmt chunk and the
    // 8-byte head of the data chunk. The fmt chunk takes 24 bytes when plain and 48 when
    // extensible, giving 44 and 68.
    EXPECT_EQ(wav.header.size(), c.extensible ? 68u : 44u);
    EXPECT_TRUE(wav.pcm == pcm);
    EXPECT_TRUE(wav.trailing == c.trailing);
  }
}

TEST(EncoderWav, OddLayouts) {
  const PcmFormat stereo{44100, 2, 16};
  const Bytes pcm = vxfix::GenerateMusic(50, stereo);
  Bytes file = vxfix::BuildWav(pcm, stereo);

  // A chunk before the data chunk belongs to the stored header.
  Bytes with_list(file.begin(), file.begin() + 36);
  const Bytes list = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};  // odd size, padded
  // Byte 36 is where the data chunk starts, after the 12-byte RIFF head and the 24-byte fmt chunk.
  // The RIFF size at byte 4 is left as it was, and the samples still have to be found.
  with_list.insert(with_list.end(), list.begin(), list.end());
  with_list.insert(with_list.end(), file.begin() + 36, file.end());
  vxfix::WavFile wav = vxfix::ParseWav(with_list);
  // The usual 44 bytes and the 12 of the LIST chunk: 8 of head, 3 of content and the padding byte.
  // A reader that ignored the padding would look for the data chunk one byte early.
  EXPECT_EQ(wav.header.size(), 56u);
  EXPECT_TRUE(wav.pcm == pcm);

  // Extensible with 20 valid bits in 24: coded as 24-bit samples, the header kept as it is.
  const PcmFormat pro{96000, 2, 24};
  Bytes twenty = vxfix::BuildWav(vxfix::GenerateMusic(20, pro), pro, true);
  // The fmt contents start at 20 and the valid-bits field is 18 bytes in, so it is at 38. The
  // container size at 34 stays 24, and that one decides the coded width.
  twenty[38] = 20;
  wav = vxfix::ParseWav(twenty);
  EXPECT_EQ(wav.format.bits, 24);
  EXPECT_EQ(wav.header[38], 20);

  // A streamed file's data size (0xFFFFFFFF) means "to the end"; a partial block goes to the
  // trailing bytes so nothing is lost.
  Bytes streamed = file;
  // One byte more than the whole 4-byte blocks, which cannot be coded as a sample.
  streamed.push_back(0x55);
  // Bytes 40 to 43 are the data chunk's size in a plain 44-byte header.
  for (int i = 40; i < 44; ++i) streamed[std::size_t(i)] = 0xFF;
  wav = vxfix::ParseWav(streamed);
  EXPECT_TRUE(wav.pcm == pcm);
  EXPECT_TRUE(wav.trailing == Bytes{0x55});
}

TEST(EncoderWav, RejectsWhatItCannotEncode) {
  const PcmFormat stereo{44100, 2, 16};
  const Bytes good = vxfix::BuildWav(vxfix::GenerateMusic(10, stereo), stereo);
  const Bytes extensible = vxfix::BuildWav(vxfix::GenerateMusic(10, stereo), stereo, true);
  // Takes its own copy of the file, so the rows can patch the same good file without affecting one
  // another.
  auto patched = [](Bytes b, std::size_t at, std::initializer_list<std::uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), b.begin() + std::ptrdiff_t(at));
    return b;
  };
  struct Case {
    const char* name;
    Bytes file;
  };
  // Each patch hits one field: the format tag at 20, channels at 22, block align at 32, bits at
  // 34, and the start of the extensible subformat at 44. Renaming the fmt chunk at 12 makes it an
  // unknown chunk, so the data chunk is met before any format is known.
  const Case cases[] = {
      {"empty", {}},
      {"not RIFF", patched(good, 0, {'R', 'I', 'F', 'X'})},
      {"not WAVE", patched(good, 8, {'A', 'V', 'I', ' '})},
      {"IEEE float", patched(good, 20, {3, 0})},
      {"extensible float subformat", patched(extensible, 44, {3, 0})},
      {"12 bits", patched(good, 34, {12, 0})},
      {"9 channels", patched(good, 22, {9, 0})},
      {"wrong block align", patched(good, 32, {5, 0})},
      {"no data chunk", patched(good, 36, {'d', 'a', 't', 'x'})},
      {"data before fmt", patched(good, 12, {'f', 'm', 't', 'x'})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(vxfix::ParseWav(c.file), vxfix::EncodeError);
  }
}

TEST(EncoderSignals, DeterministicAndShapedAsPromised) {
  const PcmFormat stereo{44100, 2, 16};
  const Bytes a = vxfix::GenerateMusic(4000, stereo, 1);
  EXPECT_TRUE(a == vxfix::GenerateMusic(4000, stereo, 1));
  EXPECT_FALSE(a == vxfix::GenerateMusic(4000, stereo, 2));

  auto sample16 = [](const Bytes& b, std::size_t i) {
    // Joins low byte first, then reinterprets as signed: the bytes 0x00 0x80 give 0x8000, which is
    // -32768.
    return std::int16_t(std::uint16_t(b[2 * i] | b[2 * i + 1] << 8));
  };
  int peak = 0;
  bool channels_differ = false;
  for (std::size_t i = 0; i < a.size() / 2; ++i) {
    // The sample is widened to int before taking the absolute value, because 32768 does not fit
    // into 16 bits.
    peak = std::max(peak, std::abs(int(sample16(a, i))));
    // Samples are interleaved, so an even index is the left channel and the next one its right
    // partner. Whole stereo blocks keep i + 1 in range.
    if (i % 2 == 0 && sample16(a, i) != sample16(a, i + 1)) channels_differ = true;
  }
  EXPECT_GE(peak, 32767) << "the full-scale passage reaches the limits";
  EXPECT_TRUE(channels_differ);

  // With a period of 4 the wave is high for two samples and low for two, which is why samples 0
  // and 2 are compared.
  const Bytes square = vxfix::GenerateSquare(10, PcmFormat{44100, 1, 16}, 4);
  EXPECT_EQ(sample16(square, 0), 32767);
  EXPECT_EQ(sample16(square, 2), -32768);
  const Bytes square8 = vxfix::GenerateSquare(4, PcmFormat{8000, 1, 8}, 2);
  // 8-bit WAV samples are unsigned, so the extremes are 255 and 0 and silence is 128.
  EXPECT_TRUE(square8 == (Bytes{255, 0, 255, 0}));
  EXPECT_TRUE(vxfix::GenerateSilence(3, PcmFormat{8000, 2, 8}) == Bytes(6, 128));

  const Bytes pseudo = vxfix::GeneratePseudoStereo(1000, stereo);
  for (std::size_t i = 0; i < pseudo.size() / 2; i += 2) ASSERT_EQ(sample16(pseudo, i), sample16(pseudo, i + 1));
  // Half a second at 48000 is 24000 blocks, each of 3 channels times 3 bytes.
  EXPECT_EQ(vxfix::GenerateMusic(0.5, 48000, 3, 24).size(), 24000u * 9);
}

}  // namespace
