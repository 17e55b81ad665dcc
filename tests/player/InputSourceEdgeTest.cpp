// Where a host or a file could make the input source misbehave: streams it cannot play,
// requests and seeks out of range, link files that name what they may not, short reads.
#include <gmock/gmock.h>

#include <climits>
#include <string>
#include <vector>

#include "PlayerFixture.h"
#include "platform/utf.h"

namespace {

using ::testing::HasSubstr;
using ::testing::SizeIs;
using vxtest::Bytes;
using vxtest::DirectPcm;
using vxtest::PlayerTest;
using vxtest::SourcePtr;

// One block is 2 channels of 2 bytes, which is the factor of 4 between blocks and bytes in the
// tests below.
constexpr vxfix::PcmFormat kStereo16{44100, 2, 16};

// The header's fields follow the descriptor, whose size is stored at byte 8.
Bytes Patched(Bytes file, std::size_t header_offset, std::uint32_t value, int bytes) {
  // Reads four bytes, lowest first: 52, 0, 0, 0 would put the header at byte 52. The top byte is
  // widened before the shift so that it cannot run into the sign bit of an int.
  const std::size_t header = file[8] | file[9] << 8 | file[10] << 16 | static_cast<std::size_t>(file[11]) << 24;
  // Writes the value lowest byte first, so 4 in two bytes becomes 04 00. The file was passed by
  // value, so the caller's bytes stay intact and each case starts from the good file.
  for (int i = 0; i < bytes; ++i) file[header + header_offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  return file;
}

TEST_F(PlayerTest, AStreamWithoutBlockAlignOrSampleRateDoesNotOpen) {
  const Bytes file = vxfix::EncodeApe(vxfix::GenerateMusic(std::size_t{3000}, kStereo16), kStereo16);
  // Offsets count from the start of the header: 16 is the bits per sample, 18 the channels, 20 the
  // sample rate. Four bits do not fill a whole byte, 4 / 8 = 0, so this case leaves a block
  // without size just as zero channels or zero bits do.
  const struct {
    const char* what;
    std::size_t offset;
    std::uint32_t value;
    int bytes;
  } cases[] = {
      {"0 channels", 18, 0, 2},
      {"4 bits", 16, 4, 2},
      {"0 bits", 16, 0, 2},
      {"0 Hz", 20, 0, 4},
  };
  for (const auto& c : cases) {
    vxtest::WriteFile(dir_.File("p.ape"), Patched(file, c.offset, c.value, c.bytes));
    SourcePtr source;
    EXPECT_EQ(OpenSource(dir_.File("p.ape"), &source), -1) << c.what;
    Bytes buffer(4096);
    // The host may still ask for data after the failed open; it must get 0 bytes.
    EXPECT_EQ(source->GetData(buffer.data(), 4096), 0) << c.what;
  }
}

TEST_F(PlayerTest, RequestsOfNoBytesDecodeNothing) {
  const auto path = MakeApe("a.ape", vxfix::GenerateMusic(std::size_t{5000}, kStereo16), kStereo16);
  const Bytes direct = DirectPcm(path);
  SourcePtr source;
  ASSERT_EQ(OpenSource(path, &source), 0);
  // The fill value makes any byte written by a refused request show up in the comparison below.
  Bytes buffer(4000, 0xEE);
  // INT_MIN is included because it has no positive counterpart: negating it overflows.
  for (std::int32_t n : {0, -1, -4000, INT_MIN}) EXPECT_EQ(source->GetData(buffer.data(), n), 0) << n;
  EXPECT_EQ(buffer, Bytes(4000, 0xEE));
  // Fewer bytes than a block: no block fits, nothing is decoded either.
  EXPECT_EQ(source->GetData(buffer.data(), 3), 0);
  // n = 1,002 asks for 250 blocks: 1,000 bytes, the first of the stream.
  ASSERT_EQ(source->GetData(buffer.data(), 1002), 1000);
  // Matching the very start of the stream also shows that the refused requests did not move the
  // position.
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 1000), Bytes(direct.begin(), direct.begin() + 1000));
}

TEST_F(PlayerTest, ASecondOpenIsRefusedAndTheFirstPlaysOn) {
  const auto a = MakeApe("a.ape", vxfix::GenerateMusic(std::size_t{5000}, kStereo16), kStereo16);
  // The length differs from the first file's, so had the second open taken effect, the check below
  // would see 7000 and not 5000.
  const auto b = MakeApe("b.ape", vxfix::GenerateSquare(std::size_t{7000}, kStereo16), kStereo16);
  SourcePtr source;
  ASSERT_EQ(OpenSource(a, &source), 0);
  EXPECT_EQ(source->Open(vxtest::Wide(b).c_str()), -1);
  EXPECT_EQ(Info(source.get(), 12), u"5000");
  Bytes buffer(5000 * 4);
  EXPECT_EQ(source->GetData(buffer.data(), static_cast<std::int32_t>(buffer.size())), 5000 * 4);
  EXPECT_EQ(buffer, DirectPcm(a));

  // A failed first Open leaves no second try either.
  source = Source();
  EXPECT_EQ(source->Open(vxtest::Wide(dir_.File("missing.ape")).c_str()), -1);
  EXPECT_EQ(source->Open(vxtest::Wide(a).c_str()), -1);
}

TEST_F(PlayerTest, SeeksLandInsideThePlayableRange) {
  const auto path = MakeApe("a.ape", vxfix::GenerateMusic(std::size_t{44100}, kStereo16), kStereo16);
  const Bytes direct = DirectPcm(path);
  SourcePtr source = Source();
  EXPECT_EQ(source->SetInfo(3, u"100"), -1) << "before Open there is nothing to seek in";

  // The text is a time in milliseconds: 500 * 44100 / 1000 = block 22050. Negative times and text
  // that is no number land on block 0, and times past the end on 44100 - 1 = 44099. For 1e400,
  // which is beyond a double, and for nan and the infinities only a position within the range is
  // required.
  const struct {
    const char16_t* text;
    std::int64_t block;  // -1: any block of the range
  } cases[] = {
      // Past the end: the last block of the range, as the decoder lands there.
      {u"500", 22050},   {u"0", 0},      {u"-500", 0},   {u"abc", 0},  {u"", 0},     {u"99999999", 44099},
      {u"1e300", 44099}, {u"-1e300", 0}, {u"1e400", -1}, {u"nan", -1}, {u"inf", -1}, {u"-inf", -1},
  };
  for (const auto& c : cases) {
    // A new source for each case, so no seek starts from where an earlier one ended.
    SourcePtr s;
    ASSERT_EQ(OpenSource(path, &s), 0);
    EXPECT_EQ(s->SetInfo(3, c.text), 0) << vxplat::WideToUtf8(c.text);
    Bytes pcm, buffer(40000);
    for (std::int64_t got; (got = s->GetData(buffer.data(), 40000)) > 0;)
      pcm.insert(pcm.end(), buffer.begin(), buffer.begin() + got);
    ASSERT_EQ(pcm.size() % 4, 0u);
    // Must hold before the subtraction below, which would wrap around in size_t if more had been
    // read than the file contains.
    ASSERT_LE(pcm.size(), direct.size()) << vxplat::WideToUtf8(c.text);
    // The landing point is worked out from what was left to read. For 500 the loop collects 88200
    // of 176400 bytes, so the start is byte 88200, which is block 22050.
    const std::size_t start = direct.size() - pcm.size();
    if (c.block >= 0) {
      EXPECT_EQ(start, static_cast<std::size_t>(c.block) * 4) << vxplat::WideToUtf8(c.text);
    }
    // The length alone would not show that the right audio was played, so the bytes are compared
    // up to the end of the stream.
    EXPECT_EQ(pcm, Bytes(direct.begin() + static_cast<std::ptrdiff_t>(start), direct.end()))
        << vxplat::WideToUtf8(c.text);
  }
}

// A stream of 44,123 blocks at 44,100 Hz lasts 1000.52 ms, reported as 1000: a position past
// the end still lands on the very last block, not on the last whole millisecond. A negative
// position is no seek at all, and it drops a seek given before it: playing goes on where it
// was, not from the start.
TEST_F(PlayerTest, SeeksPastTheEndAndBeforeTheStartLandAsGiven) {
  constexpr std::int64_t kBlocks = 44123, kPlayed = 10000;
  const auto path = MakeApe("odd.ape", vxfix::GenerateMusic(std::size_t{kBlocks}, kStereo16), kStereo16);
  const Bytes direct = DirectPcm(path);
  ASSERT_EQ(direct.size(), static_cast<std::size_t>(kBlocks) * 4);
  const struct {
    std::vector<const char16_t*> seeks;  // given one after the other, then played
    std::int64_t block;                  // where playing goes on
  } cases[] = {
      {{u"2000"}, kBlocks - 1},
      {{u"1e300"}, kBlocks - 1},
      {{u"1e400"}, kBlocks - 1},    // too large for a double: infinity
      {{u"1000.52"}, kBlocks - 1},  // 44,122.93 blocks, rounded
      {{u"1000"}, 44100},
      {{u"0"}, 0},
      {{u"-0.001"}, 0},  // rounds to block 0
      {{u"nan"}, 0},
      {{u"-1"}, kPlayed},
      {{u"-1e300"}, kPlayed},
      {{u"-1e400"}, kPlayed},
      {{u"500", u"-1"}, kPlayed},
      {{u"-1", u"500"}, 22050},
  };
  for (const auto& c : cases) {
    std::string name;
    for (const char16_t* seek : c.seeks) name += vxplat::WideToUtf8(seek) + " ";
    SCOPED_TRACE(name);
    SourcePtr s;
    ASSERT_EQ(OpenSource(path, &s), 0);
    Bytes buffer(kPlayed * 4);
    ASSERT_EQ(s->GetData(buffer.data(), static_cast<std::int32_t>(buffer.size())), kPlayed * 4);
    for (const char16_t* seek : c.seeks) EXPECT_EQ(s->SetInfo(3, seek), 0);
    Bytes pcm;
    for (std::int64_t got; (got = s->GetData(buffer.data(), 4000)) > 0;)
      pcm.insert(pcm.end(), buffer.begin(), buffer.begin() + got);
    EXPECT_EQ(pcm, Bytes(direct.begin() + static_cast<std::ptrdiff_t>(c.block * 4), direct.end()));
  }
}

TEST_F(PlayerTest, ALocalLinkNamesOnlyLocalImages) {
  // The image really exists beside the link, so a refusal below cannot be put down to a missing
  // file of that name.
  MakeApe("x.ape", vxfix::GenerateMusic(std::size_t{3000}, kStereo16), kStereo16);
  const char* names[] = {
    "http://example.com/x.ape",
    "https://example.com/x.ape",
    "ftp://example.com/x.ape",
  // A network path as the system writes one (elsewhere it would be a local name beside the link).
#if defined(_WIN32)
    "\\\\otherserver\\share\\x.ape",
#else
    "//otherserver/share/x.ape",
#endif
  };
  for (const char* name : names) {
    const vxhost::PlayReport report = Play(MakeLink("l.apl", name, 0, -1));
    EXPECT_EQ(report.open_result, -1) << name;
    // A second request would mean that the name from the link had been passed to a reader.
    EXPECT_THAT(report.requests, SizeIs(1)) << name << ": only the link file was asked for";
  }
}

TEST_F(PlayerTest, AnImageNameTooLongForTheLinkFailsTheOpen) {
  const std::string fits(200, 'n');
  MakeApe(fits + ".ape", vxfix::GenerateMusic(std::size_t{3000}, kStereo16), kStereo16);
  // This name has 204 characters with its extension and plays, which shows that the link itself is
  // sound. The names below have 304 and 604 and must fail as a whole, since a shortened name could
  // open a different file.
  EXPECT_EQ(Play(MakeLink("ok.apl", fits + ".ape", 0, -1)).open_result, 0);

  for (std::size_t length : {300, 600}) {
    const vxhost::PlayReport report = Play(MakeLink("long.apl", std::string(length, 'n') + ".ape", 0, -1));
    EXPECT_EQ(report.open_result, -1) << length;
    EXPECT_THAT(report.requests, SizeIs(1)) << length << ": no cut name was asked for";
  }
}

// Network readers hand out a few bytes per read: the link's probe still sees the whole record.
TEST_F(PlayerTest, ShortReadsStillFindTheLink) {
  const auto image = MakeApe("x.ape", vxfix::GenerateMusic(std::size_t{20000}, kStereo16), kStereo16);
  for (std::uint32_t max_read : {1u, 7u, 100u}) {
    vxhost::PlayOptions options;
    options.path = vxtest::Wide(MakeLink("s.apl", "x.ape", 5000, 15000));
    options.max_read = max_read;
    const vxhost::PlayReport report = Play(options);
    ASSERT_EQ(report.open_result, 0) << max_read;
    const Bytes direct = DirectPcm(image);
    // The link's range includes its start block and excludes its end block: 5000 to 15000 gives
    // 10000 blocks, or 40000 bytes.
    EXPECT_EQ(report.pcm, Bytes(direct.begin() + 5000 * 4, direct.begin() + 15000 * 4)) << max_read;
  }
}

// The request is an ordinary string: a long web-service request is passed on whole.
TEST_F(PlayerTest, AWebServiceRequestHasNoLengthLimit) {
  const Bytes pcm = vxfix::GenerateMusic(std::size_t{3000}, kStereo16);
  MakeApe("x.ape", pcm, kStereo16);
  const auto link = MakeLink("l.apl", "x.ape", 0, -1);
  // The 600 characters of the token make the request far longer than an ordinary path, so a buffer
  // of path size would cut it.
  const std::string request =
      "http://localhost:52199/SVWS/v1/File/GetFile?File=" + vxplat::WideToUtf8(vxtest::Wide(link).c_str()) +
      "&Token=" + std::string(600, 't');
  vxhost::PlayOptions options;
  options.path = vxplat::Utf8ToWide(request);
  const vxhost::PlayReport report = Play(options);
  ASSERT_EQ(report.open_result, 0);
  ASSERT_THAT(report.requests, SizeIs(2));
  // The image is asked for through the same service: the link's own request is repeated with the
  // image name added as Helper. The closing quote in the expected text makes sure that nothing
  // follows the name.
  EXPECT_THAT(report.requests[1], HasSubstr(request + "&Helper=x.ape\""));
  EXPECT_EQ(report.pcm, pcm);
}

TEST_F(PlayerTest, ControlClosesTheOpenReaders) {
  const auto path = MakeApe("a.ape", vxfix::GenerateMusic(std::size_t{3000}, kStereo16), kStereo16);
  const auto link = MakeLink("l.apl", "a.ape", 0, -1);
  SourcePtr source = Source();
  EXPECT_EQ(source->Control(2), 0) << "nothing open: nothing to close";
  ASSERT_EQ(source->Open(vxtest::Wide(path).c_str()), 0);
  // Any other outcome than a refusal would be wrong here: code 1 returns -1 and leaves the reader
  // open.
  EXPECT_EQ(source->Control(1), -1);
  EXPECT_EQ(factory_.closes(), 0);
  EXPECT_EQ(source->Control(2), 0);
  EXPECT_EQ(factory_.closes(), 1) << "a plain file has one reader";
  EXPECT_EQ(source->Control(2), 0);
  EXPECT_EQ(factory_.closes(), 1) << "a closed reader is not closed again";

  ASSERT_EQ(OpenSource(link, &source), 0);
  EXPECT_EQ(source->Control(2), 0);
  // The counter runs on from the plain file: 1 from before and 2 for the link make 3.
  EXPECT_EQ(factory_.closes(), 3) << "a link file: the image's reader and the link's";
}

TEST_F(PlayerTest, TheReaderOptionReachesEveryRequest) {
  MakeApe("x.ape", vxfix::GenerateMusic(std::size_t{3000}, kStereo16), kStereo16);
  vxhost::PlayOptions options;
  options.path = vxtest::Wide(MakeLink("l.apl", "x.ape", 0, -1));
  options.reader_option = true;
  options.option = u"12";
  const vxhost::PlayReport report = Play(options);
  ASSERT_EQ(report.open_result, 0);
  ASSERT_THAT(report.requests, SizeIs(2));
  // Checked on both lines, because the link and its image are requested separately and the option
  // could get lost on the way to the second.
  for (const std::string& line : report.requests) EXPECT_THAT(line, HasSubstr(" writable=0 option=12"));
}

}  // namespace
