/*
 * Checks how CAPEStreamInfo analyses the bytes of an APE file and what QueryInfo then answers, for
 * the current layout with a descriptor and for the legacy one. Most tests take a valid file from a
 * builder, change a few fields, let Open analyse the bytes in memory and ask for single values
 * through Q. The corpus test does the same on real files through a file handle. Analysis happens
 * in the constructor, which reports its result through an error pointer, so a test looks at the
 * error before it relies on the answers. The byte source has to outlive the analysis object, which
 * keeps reading from it for some queries.
 */
#include <gtest/gtest.h>

#include <memory>

#include "codec/APEStreamInfo.h"
#include "codec/APETagStore.h"
#include "codec/CodecErrors.h"
#include "codec/HandleFileIO.h"
#include "codec/MemoryIO.h"
#include "codec/WaveHeader.h"
#include "tests/support/StreamFileBuilder.h"
#include "tests/support/TestSupport.h"

namespace {

using APE::CAPEStreamInfo;
using APE::CMemoryIO;

// Members are destroyed in reverse order, so info goes before the io it points to. Keep this
// order. The start value of error is no result that the tests expect, so a constructor that forgot
// to write it would fail the first check.
struct Opened {
  std::unique_ptr<CMemoryIO> io;
  std::unique_ptr<CAPEStreamInfo> info;
  int error = -12345;
};

// The analysis object holds the raw address of the source. That address stays valid when the
// struct is moved, since moving a unique_ptr leaves the object where it is.
Opened Open(const std::vector<std::uint8_t>& bytes) {
  Opened o;
  o.io = std::make_unique<CMemoryIO>(bytes);
  o.info = std::make_unique<CAPEStreamInfo>(o.io.get(), nullptr, &o.error);
  return o;
}

// The meaning of a and b depends on the query: a is a frame index for the frame queries, and for
// the data queries a is the address of a buffer and b its size in bytes.
std::int64_t Q(const Opened& o, int id, std::intptr_t a = 0, std::intptr_t b = 0) {
  return o.info->QueryInfo(id, a, b);
}

// ---- the shared corpus ----

struct CorpusCase {
  const char* file;
  int level, channels, bits, rate, total_blocks, frames;
  int wav_header_bytes;  // the mono files store an empty header
};

const CorpusCase kCorpus[] = {
    {"mono-16bit-level5000-tagged.ape", 5000, 1, 16, 44100, 44100, 1, 0},
    {"mono-16bit-level5000-cover.ape", 5000, 1, 16, 44100, 44100, 1, 0},
    {"stereo-16bit-level5000-silence.ape", 5000, 2, 16, 44100, 162496, 1, 44},
    {"stereo-16bit-level2000-short.ape", 2000, 2, 16, 44100, 3652, 1, 44},
    {"mono-24bit-96k-level2000.ape", 2000, 1, 24, 96000, 9600, 1, 44},
};

TEST(StreamInfoCorpus, EveryFileReportsItsListedProperties) {
  VXTEST_REQUIRE_CORPUS();
  for (const CorpusCase& c : kCorpus) {
    SCOPED_TRACE(c.file);
    // Declared before info, so that the file is still open when info is destroyed.
    APE::CHandleFileIO io;
    ASSERT_EQ(0, io.Open(vxtest::Wide(vxtest::CorpusDir() / c.file).c_str(), true));
    int error = -1;
    CAPEStreamInfo info(&io, nullptr, &error);
    ASSERT_EQ(0, error);
    EXPECT_EQ(3990, info.QueryInfo(APE::kInfoFileVersion));
    EXPECT_EQ(c.level, info.QueryInfo(APE::kInfoCompressionLevel));
    EXPECT_EQ(c.channels, info.QueryInfo(APE::kInfoChannels));
    EXPECT_EQ(c.bits, info.QueryInfo(APE::kInfoBitsPerSample));
    EXPECT_EQ(c.rate, info.QueryInfo(APE::kInfoSampleRate));
    EXPECT_EQ(c.total_blocks, info.QueryInfo(APE::kInfoTotalBlocks));
    EXPECT_EQ(c.frames, info.QueryInfo(APE::kInfoTotalFrames));
    // Bytes of one block over all channels: stereo with 16 bits gives 2 * 16 / 8 = 4, mono with 24
    // bits gives 3.
    const std::int64_t align = c.channels * c.bits / 8;
    EXPECT_EQ(align, info.QueryInfo(APE::kInfoBlockAlign));
    EXPECT_EQ(align * c.total_blocks, info.QueryInfo(APE::kInfoWavDataBytes));
    // Whole milliseconds, rounded down: 162,496 blocks at 44,100 Hz are 3,684 ms.
    EXPECT_EQ(static_cast<std::int64_t>(c.total_blocks) * 1000 / c.rate, info.QueryInfo(APE::kInfoLengthMs));
    EXPECT_EQ(io.GetSize(), info.QueryInfo(APE::kInfoApeTotalBytes));
    // The one frame spans from its seek position to the end of the audio data.
    const std::int64_t first = info.QueryInfo(APE::kInfoSeekByte, 0);
    // The descriptor takes 52 bytes and the header 24. The seek table follows them, so the first
    // frame must begin later than byte 76.
    EXPECT_GT(first, 52 + 24);
    EXPECT_EQ(info.DataEnd() - first, info.QueryInfo(APE::kInfoFrameBytes, 0));
    EXPECT_EQ(c.wav_header_bytes, info.QueryInfo(APE::kInfoWavHeaderBytes));
    std::vector<std::uint8_t> header(64, 0);
    // A buffer larger than the header is accepted. The query also succeeds for an empty header,
    // which leaves no "RIFF" to look for.
    ASSERT_EQ(0, info.QueryInfo(APE::kInfoWavHeaderData, reinterpret_cast<std::intptr_t>(header.data()), 64));
    if (c.wav_header_bytes) {
      EXPECT_EQ(0, std::memcmp(header.data(), "RIFF", 4));
    }
  }
}

// ---- locating the APE data ----

struct JunkCase {
  const char* name;
  std::vector<std::uint8_t> junk;
  int expected_junk;  // -1: not an APE file
};

std::vector<std::uint8_t> Concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// An ID3v2 tag is a 10-byte header, the body and, if flagged, a 10-byte footer: 10 + 100 = 110 and
// 10 + 300 + 10 = 320. Zero padding behind it counts as junk too, so 110 + 37 = 147. The size
// field holds seven bits per byte, and 200,000 needs three of them (12, 26, 64), so a wrong shift
// would show. In "MACMAC" the real identifier begins at offset 6, which a search moving on by four
// bytes would miss.
TEST(StreamInfoJunk, FindsTheDataAfterId3v2TagsPaddingAndGarbage) {
  const JunkCase cases[] = {
      {"none", {}, 0},
      {"id3v2 without footer", vxtest::Id3v2(100, false), 110},
      {"id3v2 without footer, zero padding", Concat(vxtest::Id3v2(100, false), std::vector<std::uint8_t>(37, 0)), 147},
      {"id3v2 with footer", vxtest::Id3v2(300, true), 320},
      {"id3v2 with footer, then zeros", Concat(vxtest::Id3v2(300, true), std::vector<std::uint8_t>(5, 0)), 325},
      {"id3v2 large syncsafe size", vxtest::Id3v2(200000, false), 200010},
      {"garbage", std::vector<std::uint8_t>(1000, 0x41), 1000},
      {"partial identifiers", {'M', 'A', 'C', 'M', 'A', 'C'}, 6},
  };
  for (const JunkCase& c : cases) {
    SCOPED_TRACE(c.name);
    vxtest::CurrentFile f;
    f.junk = c.junk;
    Opened o = Open(f.Build());
    ASSERT_EQ(0, o.error);
    EXPECT_EQ(c.expected_junk, o.info->record().junk_header_bytes);
    // Seek positions are counted from the APE data, so the junk is added.
    EXPECT_EQ(c.expected_junk + f.FirstFrameOffset(), Q(o, APE::kInfoSeekByte, 0));
  }
}

// Exactly 1,048,576 bytes of garbage are still searched through; one byte more and the file is
// refused.
TEST(StreamInfoJunk, SearchesAtMostAMegabyteAndRestoresThePosition) {
  struct Case {
    std::size_t garbage;
    bool found;
  };
  // The first window covers bytes 0 to 3; 1,048,576 one-byte slides reach offset 1,048,576.
  for (const Case& c : {Case{1048576, true}, Case{1048577, false}}) {
    SCOPED_TRACE(c.garbage);
    vxtest::CurrentFile f;
    // The byte 0x20 occurs in the identifier "MAC " only at its end, so no window that lies within
    // the garbage can match.
    f.junk.assign(c.garbage, 0x20);
    auto io = std::make_unique<CMemoryIO>(f.Build());
    // The search starts at byte 0 wherever the source stands. If it started from 17, the longer
    // garbage would still be within its reach and the second case would be found.
    io->SeekTo(17, APE::kSeekBegin);
    int error = -1;
    CAPEStreamInfo info(io.get(), nullptr, &error);
    if (c.found) {
      EXPECT_EQ(0, error);
      EXPECT_EQ(static_cast<std::int32_t>(c.garbage), info.record().junk_header_bytes);
    } else {
      EXPECT_EQ(APE::kErrorInvalidInput, error);
      EXPECT_FALSE(info.IsAnalysed());
    }
  }
}

TEST(StreamInfoJunk, FailedSearchRestoresThePositionAndLeavesZeros) {
  std::vector<std::uint8_t> bytes(5000, 0x11);
  auto io = std::make_unique<CMemoryIO>(bytes);
  // A position other than 0, so that the check below can tell a restored position from a source
  // that was merely rewound.
  io->SeekTo(17, APE::kSeekBegin);
  // Starts as success, so the constructor has to write the failure itself.
  int error = 0;
  CAPEStreamInfo info(io.get(), nullptr, &error);
  EXPECT_EQ(APE::kErrorInvalidInput, error);
  EXPECT_EQ(17, io->GetPosition());
  EXPECT_FALSE(info.IsAnalysed());
  // After a failed analysis, known queries answer 0 and do not show values from a half-read
  // header.
  for (int id : {APE::kInfoFileVersion, APE::kInfoChannels, APE::kInfoTotalBlocks, APE::kInfoSampleRate})
    EXPECT_EQ(0, info.QueryInfo(id));
  EXPECT_EQ(0, info.QueryInfo(APE::kInfoTagStore));
}

// The sources are empty, shorter than the identifier, and cut one byte after it. All three end as
// invalid input, and so does a null source.
TEST(StreamInfoJunk, TinyAndEmptySourcesAreNotApeFiles) {
  for (const std::vector<std::uint8_t>& bytes : {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{'M', 'A', 'C'},
                                                 std::vector<std::uint8_t>{'M', 'A', 'C', ' ', 0xA6}}) {
    Opened o = Open(bytes);
    EXPECT_EQ(APE::kErrorInvalidInput, o.error);
  }
  int error = 0;
  CAPEStreamInfo info(nullptr, nullptr, &error);
  EXPECT_EQ(APE::kErrorInvalidInput, error);
}

// ---- the current layout ----

TEST(StreamInfoCurrent, DerivesEveryValue) {
  // The builder's default file has three frames: two of 1,000 blocks and a final one of 400.
  vxtest::CurrentFile f;
  f.terminating = {1, 2, 3, 4, 5, 6};
  Opened o = Open(f.Build());
  ASSERT_EQ(0, o.error);
  const std::int64_t size = static_cast<std::int64_t>(o.io->GetSize());
  const std::int64_t blocks = 2 * 1000 + 400;
  // The expected values are written as sums to show where they come from: the WAV total is 9,600
  // data bytes + 6 + 44 = 9,650. The average bitrate divides by the length already rounded to
  // whole milliseconds, 2400 * 1000 / 44100 = 54, so that rounding is part of the expected answer.
  // Ids without a query answer -1.
  const struct {
    int id;
    std::int64_t value;
  } expected[] = {
      {APE::kInfoFileVersion, 3990},
      {APE::kInfoCompressionLevel, 2000},
      {APE::kInfoFormatFlags, 0},
      {APE::kInfoSampleRate, 44100},
      {APE::kInfoBitsPerSample, 16},
      {APE::kInfoBytesPerSample, 2},
      {APE::kInfoChannels, 2},
      {APE::kInfoBlockAlign, 4},
      {APE::kInfoBlocksPerFrame, 1000},
      {APE::kInfoFinalFrameBlocks, 400},
      {APE::kInfoTotalFrames, 3},
      {APE::kInfoWavHeaderBytes, 44},
      {APE::kInfoWavTerminatingBytes, 6},
      {APE::kInfoWavDataBytes, 4 * blocks},
      {APE::kInfoWavTotalBytes, 4 * blocks + 6 + 44},
      {APE::kInfoApeTotalBytes, size},
      {APE::kInfoTotalBlocks, blocks},
      {APE::kInfoLengthMs, blocks * 1000 / 44100},
      {APE::kInfoAverageBitrate, static_cast<std::int64_t>(size * 8.0 / (blocks * 1000 / 44100))},
      {APE::kInfoDecompressedBitrate, 44100 * 4 * 8 / 1000},
      {APE::kInfoPeakLevel, -1},
      {APE::kInfoIsLinkFile, 0},
      {999, -1},
      {2000, -1},
  };
  for (const auto& e : expected) EXPECT_EQ(e.value, Q(o, e.id)) << "query " << e.id;
  EXPECT_EQ(reinterpret_cast<std::intptr_t>(o.io.get()), Q(o, APE::kInfoIOSource));
  // Open hands in no tag store, so a nonzero answer means that the analysis object made one
  // itself.
  EXPECT_NE(0, Q(o, APE::kInfoTagStore));
  // The query returns the address of the record as an integer. The record is read here while
  // o.info is still alive.
  const auto* record = reinterpret_cast<const APE::StreamInfoRecord*>(Q(o, APE::kInfoStreamRecord));
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(blocks, record->total_blocks);
  EXPECT_EQ(3, record->seek_table_elements);
  EXPECT_EQ(0, record->terminating_data_adjusted);
}

// A frame's size is the distance to the next seek position, or to the end of the audio data for
// the last frame. Outside 0 to 2 the position is 0 while size and blocks are -1, so a caller
// cannot take a position of 0 as a valid frame.
TEST(StreamInfoCurrent, FrameQueriesAndTheirRanges) {
  vxtest::CurrentFile f;
  f.terminating = {9, 9, 9, 9};
  Opened o = Open(f.Build());
  ASSERT_EQ(0, o.error);
  const std::int64_t first = f.FirstFrameOffset();
  const struct {
    std::intptr_t frame;
    std::int64_t seek_byte, bytes, blocks;
  } frames[] = {
      {0, first, 100, 1000},
      {1, first + 100, 100, 1000},
      {2, first + 200, 60, 400},  // the last frame ends before the terminating data
      {3, 0, -1, -1},             // equal to total frames
      {-1, 0, -1, -1},
      {1 << 30, 0, -1, -1},
  };
  for (const auto& e : frames) {
    SCOPED_TRACE(e.frame);
    EXPECT_EQ(e.seek_byte, Q(o, APE::kInfoSeekByte, e.frame));
    EXPECT_EQ(e.bytes, Q(o, APE::kInfoFrameBytes, e.frame));
    EXPECT_EQ(e.blocks, Q(o, APE::kInfoFrameBlocks, e.frame));
    EXPECT_EQ(0, Q(o, APE::kInfoSeekBit, e.frame));  // no seek bits after 3800
  }
  // 1000 blocks at 44.1 kHz are 22 ms: 100 bytes make 800 / 22 = 36 kbit/s.
  EXPECT_EQ(100 * 8 / 22, Q(o, APE::kInfoFrameBitrate, 0));
  // The final frame's 400 blocks last 9 whole milliseconds, so its 60 bytes give 480 / 9 = 53
  // kbit/s.
  EXPECT_EQ(60 * 8 / 9, Q(o, APE::kInfoFrameBitrate, 2));
  // An index out of range gives a bitrate of 0, unlike the -1 of the size and block queries.
  EXPECT_EQ(0, Q(o, APE::kInfoFrameBitrate, 3));
}

// Both structures state their own length, and the reader must skip what goes beyond the 52 and 24
// bytes it knows. With extra = 100 the seek table begins 200 bytes later.
TEST(StreamInfoCurrent, DescriptorAndHeaderSizesMoveTheReader) {
  for (std::uint32_t extra : {0u, 8u, 100u}) {
    SCOPED_TRACE(extra);
    vxtest::CurrentFile f;
    f.descriptor_bytes = 52 + extra;
    f.header_bytes = 24 + extra;
    f.wav_header.assign(44, 0);
    // Marks on the first and the last byte show that the header is read from the right offset and
    // in full.
    f.wav_header[0] = 'R';
    f.wav_header[43] = 0x77;
    Opened o = Open(f.Build());
    ASSERT_EQ(0, o.error);
    EXPECT_EQ(2400, Q(o, APE::kInfoTotalBlocks));
    EXPECT_EQ(f.FirstFrameOffset(), Q(o, APE::kInfoSeekByte, 0));
    std::uint8_t header[44] = {};
    ASSERT_EQ(0, Q(o, APE::kInfoWavHeaderData, reinterpret_cast<std::intptr_t>(header), 44));
    EXPECT_EQ('R', header[0]);
    EXPECT_EQ(0x77, header[43]);
  }
}

TEST(StreamInfoCurrent, StoredAndSynthesisedWavHeaders) {
  vxtest::CurrentFile stored;
  stored.wav_header.assign(60, 0xAB);
  Opened a = Open(stored.Build());
  ASSERT_EQ(0, a.error);
  EXPECT_EQ(60, Q(a, APE::kInfoWavHeaderBytes));
  std::vector<std::uint8_t> buffer(60, 0);
  // A buffer one byte too small is refused; there is no partial copy that reports success.
  EXPECT_EQ(-1, Q(a, APE::kInfoWavHeaderData, reinterpret_cast<std::intptr_t>(buffer.data()), 59));
  EXPECT_EQ(0, Q(a, APE::kInfoWavHeaderData, reinterpret_cast<std::intptr_t>(buffer.data()), 60));
  EXPECT_EQ(std::vector<std::uint8_t>(60, 0xAB), buffer);

  vxtest::CurrentFile synth;
  // With this flag the header is generated from the format and the data sizes, which gives the 44
  // bytes expected below.
  synth.flags = APE::kFormatFlagCreateWavHeader;
  synth.terminating = {1, 2};
  Opened b = Open(synth.Build());
  ASSERT_EQ(0, b.error);
  EXPECT_EQ(44, Q(b, APE::kInfoWavHeaderBytes));
  std::uint8_t header[44] = {};
  EXPECT_EQ(-1, Q(b, APE::kInfoWavHeaderData, reinterpret_cast<std::intptr_t>(header), 43));
  ASSERT_EQ(0, Q(b, APE::kInfoWavHeaderData, reinterpret_cast<std::intptr_t>(header), 44));
  VXWaveFormatEx format{};
  ASSERT_EQ(0, Q(b, APE::kInfoWaveFormatEx, reinterpret_cast<std::intptr_t>(&format)));
  EXPECT_EQ(1, format.format_tag);
  EXPECT_EQ(2, format.channels);
  EXPECT_EQ(44100u, format.samples_per_sec);
  EXPECT_EQ(4, format.block_align);
  EXPECT_EQ(44100u * 4, format.avg_bytes_per_sec);
  // The expected header is built from the format that the query returned, so the checks of the
  // single fields above are what ties this comparison to known values. The arguments are 9,600
  // data bytes and 2 terminating bytes.
  VXWaveHeader canonical{};
  APE::FillWaveHeader(&canonical, 4 * 2400, &format, 2);
  EXPECT_EQ(0, std::memcmp(canonical.bytes, header, 44));
}

// The terminating data is found by counting back from the end of the file: first the tag, then the
// number of bytes that the descriptor gives.
TEST(StreamInfoCurrent, TerminatingDataIsReadFromBeforeTheTag) {
  vxtest::CurrentFile f;
  f.terminating = {'e', 'n', 'd', '!', '?'};
  // An ID3v1 tag after the terminating data.
  f.tail.assign(128, 0);
  f.tail[0] = 'T';
  f.tail[1] = 'A';
  f.tail[2] = 'G';
  Opened o = Open(f.Build());
  ASSERT_EQ(0, o.error);
  EXPECT_EQ(128, o.info->TagBytes());
  EXPECT_EQ(5, Q(o, APE::kInfoWavTerminatingBytes));
  EXPECT_EQ(0, o.info->record().terminating_data_adjusted);
  // The query has to move the source to read the data. Position 33 lets the test see that it moves
  // it back.
  o.io->SeekTo(33, APE::kSeekBegin);
  char buffer[5] = {};
  // Four bytes cannot hold the five, so the query fails.
  EXPECT_EQ(-1, Q(o, APE::kInfoWavTerminatingData, reinterpret_cast<std::intptr_t>(buffer), 4));
  ASSERT_EQ(0, Q(o, APE::kInfoWavTerminatingData, reinterpret_cast<std::intptr_t>(buffer), 5));
  EXPECT_EQ(0, std::memcmp(buffer, "end!?", 5));
  EXPECT_EQ(33, o.io->GetPosition());
  // The last frame stops where the terminating data begins.
  EXPECT_EQ(60, Q(o, APE::kInfoFrameBytes, 2));
  EXPECT_EQ(o.io->GetSize() - 128 - 5, o.info->DataEnd());
}

// The terminating data gives way first when the end of the file is missing: of its 10 bytes, a cut
// of 4 leaves 6. A cut of 30 also takes 20 bytes of the last frame, and the count stops at 0. The
// file still opens in each case.
TEST(StreamInfoCurrent, TruncationShortensTheTerminatingData) {
  struct Case {
    const char* name;
    std::size_t cut;  // bytes removed from the end
    std::uint32_t terminating;
    int adjusted;
  } cases[] = {
      {"whole", 0, 10, 0},
      {"inside the terminating data", 4, 6, 1},
      {"at the end of the frames", 10, 0, 1},
      // The data end must not fall in front of the frames: no terminating data is left.
      {"inside the frames", 30, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vxtest::CurrentFile f;
    f.terminating.assign(10, 0x7E);
    std::vector<std::uint8_t> bytes = f.Build();
    bytes.resize(bytes.size() - c.cut);
    Opened o = Open(bytes);
    ASSERT_EQ(0, o.error);
    EXPECT_EQ(c.terminating, Q(o, APE::kInfoWavTerminatingBytes));
    EXPECT_EQ(c.adjusted, o.info->record().terminating_data_adjusted);
    // The count at byte 32 of the kept descriptor is corrected as well, so that it agrees with the
    // query.
    std::uint32_t in_descriptor = 0;
    std::memcpy(&in_descriptor, o.info->descriptor().data() + 32, 4);
    EXPECT_EQ(c.terminating, in_descriptor);
    // The file has no tag, so the audio data ends right before whatever terminating data is left.
    EXPECT_EQ(static_cast<std::int64_t>(bytes.size()) - c.terminating, o.info->DataEnd());
    // The WAV a decode gives back: the terminating data the file still holds. The record says
    // the same as the query.
    EXPECT_EQ(Q(o, APE::kInfoWavDataBytes) + Q(o, APE::kInfoWavHeaderBytes) + c.terminating,
              Q(o, APE::kInfoWavTotalBytes));
    EXPECT_EQ(Q(o, APE::kInfoWavTotalBytes), o.info->record().wav_total_bytes);
  }
}

// The changes are plain function pointers, so the lambdas in the tables cannot capture anything.
struct RejectCase {
  const char* name;
  void (*change)(vxtest::CurrentFile&);
  int error;
};

// Where there is a limit, the table often holds the last accepted value next to the first refused
// one. Each case starts from the valid default file and changes only what its check needs.
const RejectCase kCurrentChecks[] = {
    {"valid", [](vxtest::CurrentFile&) {}, 0},
    {"blocks per frame 0",
     [](vxtest::CurrentFile& f) {
       f.blocks_per_frame = 0;
       // The final frame must be 0 as well; its default of 400 would exceed a frame length of 0
       // and trip a different check.
       f.final_frame_blocks = 0;
     },
     1002},
    {"level 5000, 10,000,000 blocks",
     [](vxtest::CurrentFile& f) {
       // Level 5000 may have ten times as many blocks per frame as level 4000.
       f.level = 5000;
       f.blocks_per_frame = 10000000;
     },
     0},
    {"level 5000, 10,000,001 blocks",
     [](vxtest::CurrentFile& f) {
       f.level = 5000;
       f.blocks_per_frame = 10000001;
     },
     1002},
    {"level 4000, 1,000,000 blocks",
     [](vxtest::CurrentFile& f) {
       f.level = 4000;
       f.blocks_per_frame = 1000000;
     },
     0},
    {"level 4000, 1,000,001 blocks",
     [](vxtest::CurrentFile& f) {
       f.level = 4000;
       f.blocks_per_frame = 1000001;
     },
     1002},
    {"32 channels", [](vxtest::CurrentFile& f) { f.channels = 32; }, 0},
    {"33 channels", [](vxtest::CurrentFile& f) { f.channels = 33; }, 1002},
    {"seek table larger than the file", [](vxtest::CurrentFile& f) { f.declared_seek_bytes = 4 * 100000; }, 1002},
    {"stored WAV header of 1 MiB + 1", [](vxtest::CurrentFile& f) { f.declared_wav_header_bytes = 1048577; }, 1002},
    {"final frame longer than the others", [](vxtest::CurrentFile& f) { f.final_frame_blocks = 1001; }, 1002},
    // (frames - 1) x blocks per frame + final blocks must fit 31 bits.
    {"total blocks 2^31 - 1",
     [](vxtest::CurrentFile& f) {
       // 255 * 8,388,608 + 8,388,607 = 2,147,483,647, the largest 32-bit signed value. One more
       // block in the next case gives 2^31.
       f.level = 5000;
       f.blocks_per_frame = 8388608;
       f.total_frames = 256;
       f.final_frame_blocks = 8388607;
       // A single entry keeps the file small although the header promises 256 frames.
       f.seek_table = std::vector<std::uint32_t>(1, 0);
     },
     0},
    {"total blocks 2^31",
     [](vxtest::CurrentFile& f) {
       f.level = 5000;
       f.blocks_per_frame = 8388608;
       f.total_frames = 256;
       f.final_frame_blocks = 8388608;
       f.seek_table = std::vector<std::uint32_t>(1, 0);
     },
     1002},
    {"total blocks wrapping 32 bits",
     [](vxtest::CurrentFile& f) {
       // The sum must be formed in 64 bits. In 32 bits, (2^31 - 1) * 10,000,000 + 5 wraps to
       // -9,999,995, which a signed comparison with the upper limit would let through.
       f.level = 5000;
       f.blocks_per_frame = 10000000;
       f.total_frames = 0x80000000u;
       f.final_frame_blocks = 5;
       f.seek_table = std::vector<std::uint32_t>(1, 0);
     },
     1002},
};

TEST(StreamInfoCurrent, HeaderChecks) {
  for (const RejectCase& c : kCurrentChecks) {
    SCOPED_TRACE(c.name);
    vxtest::CurrentFile f;
    c.change(f);
    Opened o = Open(f.Build());
    EXPECT_EQ(c.error, o.error);
    // The error and the analysed state have to agree, and a refused file answers 0 even for fields
    // that could be read.
    EXPECT_EQ(c.error == 0, o.info->IsAnalysed());
    if (c.error) {
      EXPECT_EQ(0, Q(o, APE::kInfoChannels));
    }
  }
}

// The change comes exactly between 3979 and 3980.
TEST(StreamInfoCurrent, VersionDecidesTheLayout) {
  // 3980 reads a descriptor; the same bytes read as the legacy header give other values.
  vxtest::CurrentFile current;
  current.version = 3980;
  Opened a = Open(current.Build());
  ASSERT_EQ(0, a.error);
  EXPECT_EQ(1000, Q(a, APE::kInfoBlocksPerFrame));

  vxtest::LegacyFile legacy;
  legacy.version = 3979;
  Opened b = Open(legacy.Build());
  ASSERT_EQ(0, b.error);
  // The legacy header does not give this number; it follows from the version and level.
  EXPECT_EQ(294912, Q(b, APE::kInfoBlocksPerFrame));
  EXPECT_EQ(3979, Q(b, APE::kInfoFileVersion));
}

TEST(StreamInfoCurrent, ShortSeekTableLeavesFramesWithoutPosition) {
  // Five frames promised, the table holds two entries: the others have no position.
  vxtest::CurrentFile f;
  f.total_frames = 5;
  f.frame_sizes = {100, 100, 100, 100, 60};
  // The right-hand side is evaluated before the assignment, so both calls still count a table of
  // five entries, which is 12 bytes longer than the one written here.
  f.seek_table = {f.FirstFrameOffset() - 12, f.FirstFrameOffset() - 12 + 100};
  // (The table of two entries moves the first frame forwards by 12 bytes from 5 entries.)
  Opened o = Open(f.Build());
  ASSERT_EQ(0, o.error);
  EXPECT_EQ(2, o.info->SeekEntriesRead());
  EXPECT_TRUE(o.info->HasSeekEntry(1));
  EXPECT_FALSE(o.info->HasSeekEntry(2));
  EXPECT_EQ(0, Q(o, APE::kInfoSeekByte, 2));
  EXPECT_EQ(0, Q(o, APE::kInfoSeekByte, 4));
}

TEST(StreamInfoCurrent, TableCutByTheEndOfTheFile) {
  // A header that promises more table than the file holds keeps what arrived.
  vxtest::CurrentFile f;
  std::vector<std::uint8_t> bytes = f.Build();
  bytes.resize(52 + 24 + 6);  // one and a half entries
  Opened o = Open(bytes);
  ASSERT_EQ(0, o.error);
  // The two bytes left of the second entry are dropped and do not become a position.
  EXPECT_EQ(1, o.info->SeekEntriesRead());
  EXPECT_EQ(0, Q(o, APE::kInfoSeekByte, 1));
}

TEST(StreamInfoConsistency, FrameCountsTheFileCannotHoldAreCutToTheFramesPresent) {
  // An encoder writes a seek entry for every frame, and every frame takes at least its 4-byte
  // check word. A count beyond either is damaged: the frames kept are those the seek table
  // places inside the file. The default file: 3 frames of 100, 100 and 60 bytes, which begin
  // at 124 with a one-entry table.
  const struct {
    const char* name;
    std::uint32_t total_frames;
    std::vector<std::uint32_t> seek_table;
    std::int64_t frames_kept, blocks_kept;
  } kCases[] = {
      {"consistent", 3, {}, 3, 2400},
      {"fewer frames than entries", 2, {124, 224, 324}, 2, 1400},
      {"more frames than entries", 3, {124, 224}, 2, 1400},
      {"29,000 frames, one entry", 29000, {124}, 1, 400},
      {"more frames than the bytes hold", 66, std::vector<std::uint32_t>(66, 124), 65, 64400},
      {"entries beyond the end of the file", 29000, {124, 224, 5000, 6000}, 2, 1400},
      {"an entry beyond the end among those inside", 29000, {124, 5000, 324}, 3, 2400},
      {"no entry inside the file", 29000, {9000}, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    vxtest::CurrentFile f;
    f.total_frames = c.total_frames;
    f.seek_table = c.seek_table;
    Opened o = Open(f.Build());
    ASSERT_EQ(0, o.error);
    EXPECT_EQ(c.frames_kept, Q(o, APE::kInfoTotalFrames));
    // The count from the header stays available after the cut, so both numbers can be compared.
    EXPECT_EQ(c.total_frames, o.info->HeaderTotalFrames());
    EXPECT_EQ(c.blocks_kept, Q(o, APE::kInfoTotalBlocks));
    EXPECT_EQ(c.blocks_kept * 4, Q(o, APE::kInfoWavDataBytes));
    // If no frame is kept, there is no last frame to ask about.
    if (c.frames_kept > 0) {
      EXPECT_EQ(400, Q(o, APE::kInfoFrameBlocks, c.frames_kept - 1));  // the last frame kept is the final one
    }
  }
  // The legacy layout, with a seek table of two entries (flag 16) and 300 bytes of frames.
  for (std::uint32_t claimed : {1u, 2u, 3u, 5000u}) {
    SCOPED_TRACE(claimed);
    vxtest::LegacyFile f;
    f.flags = 16;
    f.seek_elements = 2;
    f.total_frames = claimed;
    Opened o = Open(f.Build());
    ASSERT_EQ(0, o.error);
    // The table only lowers the count: a header that claims one frame keeps one, although two
    // entries exist.
    EXPECT_EQ(std::min(claimed, 2u), Q(o, APE::kInfoTotalFrames));
    EXPECT_EQ(claimed, o.info->HeaderTotalFrames());
  }
}

TEST(StreamInfoConsistency, SizeAndRateAnswersAreExactAndNeverNegative) {
  // The record's 32-bit fields wrap; the queries give the whole values.
  const struct {
    const char* name;
    void (*change)(vxtest::CurrentFile&);
    std::int64_t data_bytes, decompressed_kbits;
  } kCases[] = {
      {"small", [](vxtest::CurrentFile&) {}, 2400 * 4, 1411},
      {"2,240,000,000 bytes of 8 x 32-bit blocks",
       [](vxtest::CurrentFile& f) {
         // 7 * 10,000,000 blocks of 8 * 4 = 32 bytes are 2,240,000,000 bytes, more than a signed
         // 32-bit value holds. The rate is 44100 * 32 * 8 / 1000, rounded down to 11,289.
         f.level = 5000, f.blocks_per_frame = f.final_frame_blocks = 10000000, f.total_frames = 7;
         f.channels = 8, f.bits = 32;
       },
       2240000000, 11289},
      {"100 MHz stereo: bits per second beyond 31 bits", [](vxtest::CurrentFile& f) { f.sample_rate = 100000000; },
       2400 * 4, 3200000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    vxtest::CurrentFile f;
    c.change(f);
    Opened o = Open(f.Build());
    ASSERT_EQ(0, o.error);
    EXPECT_EQ(c.data_bytes, Q(o, APE::kInfoWavDataBytes));
    EXPECT_EQ(c.data_bytes + 44, Q(o, APE::kInfoWavTotalBytes));
    EXPECT_EQ(c.decompressed_kbits, Q(o, APE::kInfoDecompressedBitrate));
  }
}

TEST(StreamInfoConsistency, FramesOfADamagedSeekTableHoldNoNegativeBytes) {
  // Frame 1 begins at 300, frame 2 before it at 224.
  vxtest::CurrentFile f;
  // Frame 0 has 300 - 136 = 164 bytes. For frame 1 the difference is 224 - 300 = -76, which is
  // answered as 0. Frame 2 reaches to the end of the data and keeps a positive size.
  f.seek_table = {136, 300, 224};
  Opened o = Open(f.Build());
  ASSERT_EQ(0, o.error);
  EXPECT_EQ(164, Q(o, APE::kInfoFrameBytes, 0));
  EXPECT_EQ(0, Q(o, APE::kInfoFrameBytes, 1));
  EXPECT_EQ(0, Q(o, APE::kInfoFrameBitrate, 1));
  EXPECT_GT(Q(o, APE::kInfoFrameBytes, 2), 0);
}

// The rate and the length derived from it are divisors in these queries. A rate of 0 does not make
// the file invalid; the answers are 0.
TEST(StreamInfoCurrent, ZeroSampleRateHasNoLength) {
  vxtest::CurrentFile f;
  f.sample_rate = 0;
  Opened o = Open(f.Build());
  ASSERT_EQ(0, o.error);
  EXPECT_EQ(0, Q(o, APE::kInfoLengthMs));
  EXPECT_EQ(0, Q(o, APE::kInfoAverageBitrate));
  EXPECT_EQ(0, Q(o, APE::kInfoDecompressedBitrate));
  EXPECT_EQ(0, Q(o, APE::kInfoFrameBitrate, 0));
}

TEST(StreamInfoCurrent, HugeLengthSaturates) {
  // 2^31 - 1 blocks at 1 Hz are more milliseconds than 32 bits hold.
  vxtest::CurrentFile f;
  f.level = 5000;
  f.blocks_per_frame = 8388608;
  f.total_frames = 256;
  // Even this final frame alone lasts 8,388,607,000 ms, so the result is the largest 32-bit value
  // and not a wrapped one.
  f.final_frame_blocks = 8388607;
  f.seek_table = {0};
  f.sample_rate = 1;
  Opened o = Open(f.Build());
  ASSERT_EQ(0, o.error);
  EXPECT_EQ(2147483647, Q(o, APE::kInfoLengthMs));
}

// After Close the object answers like one whose analysis failed. The tag store query gives 0 too,
// so no caller gets the address of a released store.
TEST(StreamInfoCurrent, CloseReleasesEverything) {
  vxtest::CurrentFile f;
  Opened o = Open(f.Build());
  ASSERT_EQ(0, o.error);
  o.info->Close();
  EXPECT_FALSE(o.info->IsAnalysed());
  EXPECT_EQ(0, Q(o, APE::kInfoTotalBlocks));
  EXPECT_EQ(0, Q(o, APE::kInfoTagStore));
  EXPECT_EQ(0, Q(o, APE::kInfoSeekByte, 0));
  EXPECT_EQ(0, o.info->SeekEntriesRead());
}

TEST(StreamInfoCurrent, TakesOverAHandedInTagStore) {
  vxtest::CurrentFile f;
  auto io = std::make_unique<CMemoryIO>(f.Build());
  // Ownership passes to the analysis object, which is why the test never deletes the store.
  auto* store = new APE::CAPETagStore(io.get());
  int error = -1;
  CAPEStreamInfo info(io.get(), store, &error);
  ASSERT_EQ(0, error);
  // The same address comes back, so the given store is used and not replaced by a new one.
  EXPECT_EQ(reinterpret_cast<std::intptr_t>(store), info.QueryInfo(APE::kInfoTagStore));
  // Also on failure the store is released (the leak checker of the sanitizer build sees it).
  CMemoryIO garbage(std::vector<std::uint8_t>(10, 1));
  // The error variable still holds 0 from the first analysis, so the failure has to be written
  // again.
  CAPEStreamInfo failed(&garbage, new APE::CAPETagStore(&garbage), &error);
  EXPECT_EQ(APE::kErrorInvalidInput, error);
}

// ---- the legacy layout ----

struct LegacyCase {
  const char* name;
  std::uint16_t version, level, flags;
  std::int64_t blocks_per_frame, bits;
};

// The frame length is 294,912 blocks for 3950 and 73,728 for 3900. Version 3800 reaches 73,728
// only at level 4000 and has 9,216 at level 3000, and 3700 has 9,216 even at level 4000. Flag 1
// means 8 bits and flag 8 means 24; 9 sets both, and 8 bits wins. Without either the depth is 16.
TEST(StreamInfoLegacy, BlocksPerFrameAndBitsFromVersionLevelAndFlags) {
  const LegacyCase cases[] = {
      {"3990 is current; 3950 legacy", 3950, 2000, 0, 294912, 16},
      {"3900", 3900, 1000, 0, 73728, 16},
      {"3800 at level 4000", 3800, 4000, 0, 73728, 16},
      {"3800 at level 3000", 3800, 3000, 0, 9216, 16},
      {"3700 at level 4000", 3700, 4000, 0, 9216, 16},
      {"8-bit flag", 3950, 2000, 1, 294912, 8},
      {"24-bit flag", 3950, 2000, 8, 294912, 24},
      {"8-bit wins over 24-bit", 3950, 2000, 9, 294912, 8},
  };
  for (const LegacyCase& c : cases) {
    SCOPED_TRACE(c.name);
    vxtest::LegacyFile f;
    f.version = c.version;
    f.level = c.level;
    f.flags = c.flags;
    Opened o = Open(f.Build());
    ASSERT_EQ(0, o.error);
    EXPECT_EQ(c.blocks_per_frame, Q(o, APE::kInfoBlocksPerFrame));
    EXPECT_EQ(c.bits, Q(o, APE::kInfoBitsPerSample));
    // The builder's file has one full frame and a final one of 500 blocks: 9,216 + 500 = 9,716.
    EXPECT_EQ(c.blocks_per_frame + 500, Q(o, APE::kInfoTotalBlocks));
  }
}

TEST(StreamInfoLegacy, OptionalFieldsAndTables) {
  vxtest::LegacyFile f;
  f.version = 3800;
  // The flags decide which optional fields the header holds. A field that the reader failed to
  // skip would shift the WAV header and the tables behind it, which the checks below would notice.
  f.flags = 4 | 16;
  f.seek_elements = 2;
  f.wav_header.assign(44, 0x5A);
  Opened o = Open(f.Build());
  ASSERT_EQ(0, o.error);
  EXPECT_EQ(2, o.info->record().seek_table_elements);
  EXPECT_EQ(100, Q(o, APE::kInfoSeekByte, 0));
  EXPECT_EQ(200, Q(o, APE::kInfoSeekByte, 1));
  EXPECT_EQ(3, Q(o, APE::kInfoSeekBit, 0));
  EXPECT_EQ(7, Q(o, APE::kInfoSeekBit, 1));
  // An index just beyond the two entries and a negative one both answer 0.
  EXPECT_EQ(0, Q(o, APE::kInfoSeekBit, 2));
  EXPECT_EQ(0, Q(o, APE::kInfoSeekBit, -1));
  std::uint8_t header[44] = {};
  ASSERT_EQ(0, Q(o, APE::kInfoWavHeaderData, reinterpret_cast<std::intptr_t>(header), 44));
  EXPECT_EQ(0x5A, header[0]);
  EXPECT_EQ(0x5A, header[43]);

  // Above 3800 there is no seek bit table: the same bytes are frame data.
  f.version = 3810;
  Opened p = Open(f.Build());
  ASSERT_EQ(0, p.error);
  EXPECT_EQ(0, Q(p, APE::kInfoSeekBit, 0));
}

TEST(StreamInfoLegacy, Checks) {
  struct Case {
    const char* name;
    void (*change)(vxtest::LegacyFile&);
    int error;
  } cases[] = {
      {"valid", [](vxtest::LegacyFile&) {}, 0},
      {"no frames", [](vxtest::LegacyFile& f) { f.total_frames = 0; }, 1002},
      {"final frame too long", [](vxtest::LegacyFile& f) { f.final_frame_blocks = 294913; }, 1002},
      {"33 channels", [](vxtest::LegacyFile& f) { f.channels = 33; }, 1002},
      {"seek entries beyond the file",
       [](vxtest::LegacyFile& f) {
         f.flags = 16;
         // A million entries of 4 bytes each cannot fit in the small file, so the header is
         // refused before the table counts for anything.
         f.seek_elements = 1000000;
       },
       1002},
      {"total blocks beyond 31 bits",
       [](vxtest::LegacyFile& f) {
         f.flags = 16;
         f.seek_elements = 2;
         // 7,282 * 294,912 = 2,147,549,184 is beyond 31 bits, while 7,281 frames give
         // 2,147,254,272. The check uses the count from the header: cut to the two entries of the
         // table first, both totals would fit.
         f.total_frames = 7282;
         f.final_frame_blocks = 294912;
       },
       1002},
      {"total blocks within 31 bits",
       [](vxtest::LegacyFile& f) {
         f.flags = 16;
         f.seek_elements = 2;
         f.total_frames = 7281;
         f.final_frame_blocks = 294912;
       },
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vxtest::LegacyFile f;
    c.change(f);
    Opened o = Open(f.Build());
    EXPECT_EQ(c.error, o.error);
  }
}

}  // namespace
