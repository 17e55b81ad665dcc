// Files played through the loaded plug-in, as the player calls it: the PCM, the link files'
// block ranges, the information types, the web-service requests and damaged frames.
#include <gmock/gmock.h>

#include <clocale>
#include <cstring>
#include <set>

#include "PlayerFixture.h"
#include "codec/APEStreamInfo.h"
#include "codec/MemoryIO.h"
#include "platform/utf.h"
#include "tools/apeenc/ApeTag.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using vxtest::Bytes;
using vxtest::DirectPcm;
using vxtest::PlayerTest;
using vxtest::SourcePtr;

// A block is two channels of two bytes, so 4 bytes; the byte offsets in the tests below, block *
// 4, rest on that.
constexpr vxfix::PcmFormat kStereo16{44100, 2, 16};

// Copies [from, to), counted in bytes and not in blocks. Neither bound is checked, so a caller
// that cuts a played result must first know that it is long enough.
Bytes Slice(const Bytes& pcm, std::size_t from, std::size_t to) {
  return Bytes(pcm.begin() + static_cast<std::ptrdiff_t>(from), pcm.begin() + static_cast<std::ptrdiff_t>(to));
}

// Request sizes: an odd size that is no multiple of any block align, a small one, a large one.
constexpr std::int32_t kChunks[] = {1002, 12289, 1 << 20};

// One digest must hold for the three request sizes, so the PCM cannot depend on where the host's
// requests cut the stream. The two mono 16-bit files share a digest: what their tags hold must not
// reach the PCM.
TEST_F(PlayerTest, EveryCorpusFilePlaysItsKnownPcm) {
  VXTEST_REQUIRE_CORPUS();
  const struct {
    const char* file;
    const char* md5;
  } files[] = {
      {"mono-16bit-level5000-tagged.ape", "21eec41b766f5765831ad7196cb0f781"},
      {"mono-16bit-level5000-cover.ape", "21eec41b766f5765831ad7196cb0f781"},
      {"stereo-16bit-level5000-silence.ape", "6291dbd8dcb7dc480132e4c4ba154a17"},
      {"stereo-16bit-level2000-short.ape", "f3ebaa86b322e2251d518ea050f33570"},
      {"mono-24bit-96k-level2000.ape", "159deb6e1410f142b44152dc5bf94226"},
  };
  for (const auto& f : files) {
    for (std::int32_t chunk : kChunks) {
      const vxhost::PlayReport report = Play(vxtest::CorpusDir() / f.file, chunk);
      EXPECT_EQ(report.open_result, 0) << f.file;
      EXPECT_EQ(vxtest::Md5Hex(report.pcm), f.md5) << f.file << " in requests of " << chunk;
    }
  }
}

// Five levels, four sample sizes and one or two channels make 40 files. With 4096 blocks to a
// frame, 10000 blocks give two full frames and a last one of 1808, so a short final frame is
// played too.
TEST_F(PlayerTest, FixtureMatrixPlaysAsTheDirectDecoderDecodes) {
  for (int level : {1000, 2000, 3000, 4000, 5000}) {
    for (std::uint16_t bits : {8, 16, 24, 32}) {
      for (std::uint16_t channels : {1, 2}) {
        const vxfix::PcmFormat format{44100, channels, bits};
        vxfix::EncodeOptions options;
        options.level = level;
        options.blocks_per_frame = 4096;
        const Bytes pcm = vxfix::GenerateMusic(std::size_t{10000}, format);
        const auto path = MakeApe("m.ape", pcm, format, options);
        const vxhost::PlayReport report = Play(path, 4095);
        ASSERT_EQ(report.open_result, 0) << level << "/" << bits << "/" << channels;
        EXPECT_EQ(report.pcm, DirectPcm(path)) << level << "/" << bits << "/" << channels;
        EXPECT_EQ(report.pcm, pcm) << level << "/" << bits << "/" << channels;
      }
    }
  }
}

// Gives each link test an image of 200000 blocks, 24 full frames and one of 3392, with the direct
// decoder's PCM as the reference. The base constructor has already made dir_ and loaded the
// plug-in when this one runs.
class LinkPlayTest : public PlayerTest {
 protected:
  LinkPlayTest() {
    vxfix::EncodeOptions options;
    options.blocks_per_frame = 8192;
    image_ = MakeApe("image.ape", vxfix::GenerateMusic(std::size_t{200000}, kStereo16), kStereo16, options);
    image_pcm_ = DirectPcm(image_);
  }
  std::filesystem::path image_;
  Bytes image_pcm_;
};

// Both ends of the range fall inside frames: 44100 is block 3140 of frame 5 and 88200 is block
// 6280 of frame 10, counted from 0. The start of one frame and the end of another must therefore
// be dropped.
TEST_F(LinkPlayTest, ALinkPlaysExactlyItsBlocksOfTheImage) {
  const vxhost::PlayReport track = Play(MakeLink("t.apl", "image.ape", 44100, 88200), 1002);
  ASSERT_EQ(track.open_result, 0);
  EXPECT_EQ(track.pcm, Slice(image_pcm_, 44100 * 4, 88200 * 4));
  EXPECT_THAT(track.info, testing::Contains(std::make_pair(12, std::u16string(u"44100"))));
  EXPECT_THAT(track.info, testing::Contains(std::make_pair(1, std::u16string(u"1000"))));
  EXPECT_EQ(track.requests.size(), 2u) << "the link file, then its image";

  const vxhost::PlayReport open_ended = Play(MakeLink("e.apl", "image.ape", 150000, -1));
  ASSERT_EQ(open_ended.open_result, 0);
  EXPECT_EQ(open_ended.pcm, Slice(image_pcm_, 150000 * 4, image_pcm_.size()));
}

// 1000 ms are 44100 blocks, added to the link's start at 88200, so the last 67700 blocks remain.
// Counted from the image's start, the seek would land before the range.
TEST_F(LinkPlayTest, ASeekCountsFromTheStartOfTheLinksRange) {
  vxhost::PlayOptions options;
  options.path = vxtest::Wide(MakeLink("t.apl", "image.ape", 88200, -1));
  options.seek = true;
  options.seek_ms = u"1000";
  const vxhost::PlayReport report = Play(options);
  ASSERT_EQ(report.open_result, 0);
  EXPECT_EQ(report.pcm, Slice(image_pcm_, 132300 * 4, image_pcm_.size())) << "lands on image block 132300";
}

// A link file with a tag of its own: the image's length is not cut by the link's tag size.
TEST_F(LinkPlayTest, TheLinksOwnTagDoesNotShortenTheImage) {
  std::vector<std::pair<std::string, std::string>> items = {{"Title", std::string(20000, 't')}};
  const auto link = MakeLink("tagged.apl", "image.ape", 0, -1, vxfix::BuildApeTag(items));
  const vxhost::PlayReport report = Play(link);
  ASSERT_EQ(report.open_result, 0);
  EXPECT_EQ(report.pcm, image_pcm_);
}

// The version field follows the four-byte magic.
Bytes WithVersion(Bytes file, std::uint16_t version) {
  // Low byte first: 3991 is 0x0F97, so byte 4 becomes 0x97 and byte 5 0x0F. The file must hold at
  // least six bytes; it is passed by value, so the caller's copy stays as it was.
  file[4] = static_cast<std::uint8_t>(version);
  file[5] = static_cast<std::uint8_t>(version >> 8);
  return file;
}

const char16_t kWarningStart[] =
    u"You are attempting to play an APE file that was encoded with a version of Monkey's Audio which is newer than "
    u"the installed APE plug-in.There is a very high likelyhood that this will not work properly.  Please download "
    u"and install the newest Monkey's Audio plug-in to remedy this problem.\r\n\r\nPlug-in version: 5.14\r\nAPE "
    u"file version: ";

// 3990 and 3991 lie on the two sides of the limit, and the two files differ in the version field
// alone. A refused source stays usable after Open returns -1 and answers type 11 with the warning,
// while an accepted one has no answer there.
TEST_F(PlayerTest, ANewerVersionIsRefusedWithTheWarning) {
  const Bytes file = vxfix::EncodeApe(vxfix::GenerateMusic(std::size_t{5000}, kStereo16), kStereo16);
  vxtest::WriteFile(dir_.File("3990.ape"), WithVersion(file, 3990));
  vxtest::WriteFile(dir_.File("3991.ape"), WithVersion(file, 3991));
  SourcePtr source;
  EXPECT_EQ(OpenSource(dir_.File("3990.ape"), &source), 0);
  EXPECT_EQ(Info(source.get(), 11), u"(no answer)");

  EXPECT_EQ(OpenSource(dir_.File("3991.ape"), &source), -1);
  EXPECT_EQ(Info(source.get(), 11), std::u16string(kWarningStart) + u"3.99");
}

#if !defined(_WIN32)
// The plug-in selects the user's locale at start-up: its decimal comma shows in the warning.
class CommaLocaleTest : public PlayerTest {
 public:
  static void SetUpTestSuite() { vxplat::SetEnvironment(u"LC_ALL", u"de_DE.UTF-8"); }
};

TEST_F(CommaLocaleTest, TheWarningUsesTheDecimalComma) {
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no German locale on this system";
  // The probe above has switched the whole process to German. Going back to C first means that a
  // comma in the warning comes from the plug-in's own choice of locale at start-up.
  std::setlocale(LC_ALL, "C");
  // The plug-in was loaded before the locale was named: load it again in this locale.
  plugin_.Unload();
  std::string error;
  ASSERT_TRUE(plugin_.Load(vxhost::CPluginLibrary::InstalledPath(), &error)) << error;
  const Bytes file = vxfix::EncodeApe(vxfix::GenerateMusic(std::size_t{5000}, kStereo16), kStereo16);
  vxtest::WriteFile(dir_.File("3991.ape"), WithVersion(file, 3991));
  SourcePtr source;
  EXPECT_EQ(OpenSource(dir_.File("3991.ape"), &source), -1);
  EXPECT_EQ(Info(source.get(), 11), std::u16string(kWarningStart) + u"3,99");
  source.reset();
  // The locale is shared by the whole process, so C is put back for later tests that expect a
  // decimal point.
  std::setlocale(LC_ALL, "C");
}
#endif

// Two kinds of missing value are kept apart. Before Open, the types that depend on a stream answer
// with the text -1, whereas types without a value leave the text untouched and Info shows (no
// answer). Types 2, 4, 24 and 28 need no file.
TEST_F(PlayerTest, InformationBeforeOpenAndAfter) {
  SourcePtr source = Source();
  ASSERT_TRUE(source);
  for (std::int32_t type : {0, 1, 8, 9, 10, 12}) EXPECT_EQ(Info(source.get(), type), u"-1") << "type " << type;
  EXPECT_EQ(Info(source.get(), 2), u"APE Plugin (v5.14)");
  EXPECT_EQ(Info(source.get(), 4),
            u"APE; Monkey's Audio File (*.APE);MAC; Monkey's Audio File (*.MAC);APL; Monkey's Audio File (*.APL)");
  EXPECT_EQ(Info(source.get(), 24), u"4");
  EXPECT_EQ(Info(source.get(), 28), u"0");
  for (std::int32_t type : {3, 5, 11, 13, 33, -1}) EXPECT_EQ(Info(source.get(), type), u"(no answer)") << type;

  const vxfix::PcmFormat format{48000, 1, 24};
  ASSERT_EQ(OpenSource(MakeApe("a.ape", vxfix::GenerateMusic(std::size_t{24000}, format), format), &source), 0);
  EXPECT_EQ(Info(source.get(), 8), u"48000");
  EXPECT_EQ(Info(source.get(), 9), u"1");
  EXPECT_EQ(Info(source.get(), 12), u"24000");
  EXPECT_EQ(Info(source.get(), 1), u"500");
}

TEST_F(PlayerTest, BitsPerSampleAreReportedAsTheHostExpects) {
  const struct {
    std::uint16_t bits;
    const char16_t* reported;
  } cases[] = {{8, u"8"}, {16, u"16"}, {24, u"24"}, {32, u"65568"}};
  // Only 32 bits is reported as something other than the plain number: 65568 is 65536 + 32, so the
  // low 16 bits still hold 32.
  for (const auto& c : cases) {
    const vxfix::PcmFormat format{44100, 2, c.bits};
    SourcePtr source;
    ASSERT_EQ(OpenSource(MakeApe("b.ape", vxfix::GenerateMusic(std::size_t{3000}, format), format), &source), 0);
    EXPECT_EQ(Info(source.get(), 10), c.reported) << c.bits << " bits";
  }
}

TEST_F(PlayerTest, TheBitrateFollowsTheFramesAndStaysOnTheLast) {
  // Frames of very different content: silence, music, noise, silence, music.
  const std::size_t frame = 4096;
  Bytes pcm;
  for (int kind : {0, 1, 2, 0, 1, 2}) {
    const Bytes part = kind == 0   ? vxfix::GenerateSilence(frame, kStereo16)
                       : kind == 1 ? vxfix::GenerateMusic(frame, kStereo16)
                                   : vxfix::GenerateWhiteNoise(frame, kStereo16);
    pcm.insert(pcm.end(), part.begin(), part.end());
  }
  vxfix::EncodeOptions options;
  options.blocks_per_frame = frame;
  const auto path = MakeApe("r.ape", pcm, kStereo16, options);
  APE::CMemoryIO io(vxtest::ReadFile(path));
  int error = 0;
  APE::CAPEStreamInfo info(&io, nullptr, &error);
  ASSERT_EQ(error, 0);

  SourcePtr source;
  ASSERT_EQ(OpenSource(path, &source), 0);
  EXPECT_EQ(Info(source.get(), 0), std::u16string(vxplat::Utf8ToWide(std::to_string(info.QueryInfo(1018)))))
      << "the average before playing";
  std::set<std::u16string> frame_rates;
  for (std::int64_t f = 0; f < 6; ++f) frame_rates.insert(vxplat::Utf8ToWide(std::to_string(info.QueryInfo(1019, f))));
  // Each request takes half a frame, 4096 * 4 / 2 = 8192 bytes, so the six frames need 12 requests
  // and the bitrate is read twice in each frame.
  Bytes buffer(frame * 4 / 2);
  std::vector<std::u16string> shown;
  for (;;) {
    const std::int64_t got = source->GetData(buffer.data(), static_cast<std::int32_t>(buffer.size()));
    if (got <= 0) break;
    shown.push_back(Info(source.get(), 0));
    EXPECT_TRUE(frame_rates.count(shown.back()))
        << "a frame's bitrate, not " << vxplat::WideToUtf8(shown.back().c_str());
  }
  ASSERT_EQ(shown.size(), 12u);
  EXPECT_GE(std::set<std::u16string>(shown.begin(), shown.end()).size(), 3u) << "it follows the frames";
  // While the last frame plays, the value read before it stays.
  EXPECT_EQ(shown[11], shown[10]);
  // Requests 8 and 9, counted from 0, cover the fifth frame and 10 and 11 the sixth, so the sixth
  // goes on showing what was read at the end of the fifth.
  EXPECT_EQ(shown[10], shown[9]);
}

struct WebServiceCase {
  const char* image;    // the image's name as the link file writes it (UTF-8)
  const char* encoded;  // as it appears in the request
};

class WebServiceTest : public PlayerTest, public ::testing::WithParamInterface<WebServiceCase> {};

// The link is opened by a service address instead of a path. The plug-in must take the image's
// name from the link, percent-encode it and append it to that same address as the Helper
// parameter.
TEST_P(WebServiceTest, TheImageIsRequestedThroughTheSameService) {
  const vxfix::Bytes pcm = vxfix::GenerateMusic(std::size_t{6000}, kStereo16);
  const std::filesystem::path image = dir_.path() / std::filesystem::u8path(GetParam().image);
  vxtest::WriteFile(image, vxfix::EncodeApe(pcm, kStereo16));
  const auto link = MakeLink("list.apl", GetParam().image, 1000, 5000);
  const std::string request =
      "http://localhost:52199/SVWS/v1/File/GetFile?File=" + vxplat::WideToUtf8(vxtest::Wide(link).c_str());
  vxhost::PlayOptions options;
  options.path = vxplat::Utf8ToWide(request);
  options.reader_option = true;
  options.option.assign(1, u'7');  // not = u"7": GCC 12 at -O3 warns falsely (-Wrestrict) on that here
  const vxhost::PlayReport report = Play(options);
  ASSERT_EQ(report.open_result, 0) << report.error;
  // ElementsAre fixes number and order: exactly two requests, the link and then the image. Reader
  // option 7 has to be passed on unchanged to the second.
  EXPECT_THAT(report.requests,
              ElementsAre("request \"" + request + "\" writable=0 option=7 -> \"" +
                              vxplat::WideToUtf8(vxtest::Wide(link).c_str()) + "\"",
                          "request \"" + request + "&Helper=" + GetParam().encoded + "\" writable=0 option=7 -> \"" +
                              vxplat::WideToUtf8(vxtest::Wide(image).c_str()) + "\""));
  EXPECT_EQ(report.pcm, Slice(pcm, 1000 * 4, 5000 * 4));
}

// Characters that would change the query's meaning must be escaped: a bare & starts a new
// parameter, + can be read as a space, # ends the query and % opens an escape. Other alphabets are
// escaped byte by byte in UTF-8, so C3 9C becomes %C3%9C.
INSTANTIATE_TEST_SUITE_P(Names, WebServiceTest,
                         ::testing::Values(WebServiceCase{"x.ape", "x.ape"},
                                           WebServiceCase{"my track & more.ape", "my%20track%20%26%20more.ape"},
                                           WebServiceCase{"a+b#c%d.ape", "a%2Bb%23c%25d.ape"},
                                           WebServiceCase{"\xC3\x9Cn\xC3\xAF \xE9\x9F\xB3.ape",
                                                          "%C3%9Cn%C3%AF%20%E9%9F%B3.ape"}));

TEST_F(PlayerTest, ALinkOpenedLocallyRequestsTheImagePathAlone) {
  const vxfix::Bytes pcm = vxfix::GenerateMusic(std::size_t{3000}, kStereo16);
  const auto image = MakeApe("x.ape", pcm, kStereo16);
  const vxhost::PlayReport report = Play(MakeLink("l.apl", "x.ape", 0, 3000));
  ASSERT_EQ(report.open_result, 0);
  ASSERT_EQ(report.requests.size(), 2u);
  EXPECT_EQ(report.requests[1],
            "request \"" + vxplat::WideToUtf8(vxtest::Wide(image).c_str()) + "\" writable=0 option=-1");
}

// A frame whose data is damaged plays as silence; the frames around it play, the host sees
// no error, and the length stays.
TEST_F(PlayerTest, ADamagedFramePlaysAsSilence) {
  const std::size_t frame = 4096;
  const vxfix::Bytes pcm = vxfix::GenerateMusic(frame * 4, kStereo16);
  vxfix::EncodeOptions options;
  options.blocks_per_frame = frame;
  Bytes file = vxfix::EncodeApe(pcm, kStereo16, options);
  APE::CMemoryIO io(file);
  int error = 0;
  APE::CAPEStreamInfo info(&io, nullptr, &error);
  ASSERT_EQ(error, 0);
  // The middle of the third frame: its offset in the file plus half its length. Damage there
  // leaves the neighbouring frames as they were.
  const auto at = static_cast<std::size_t>(info.QueryInfo(1023, 2) + info.QueryInfo(1028, 2) / 2);
  // XOR with a value other than zero changes each of the 16 bytes whatever it held; a fixed value
  // might match one already there.
  for (std::size_t i = 0; i < 16; ++i) file[at + i] ^= 0x5A;
  vxtest::WriteFile(dir_.File("d.ape"), file);

  const vxhost::PlayReport report = Play(dir_.File("d.ape"), 4000);
  ASSERT_EQ(report.open_result, 0);
  // Asserted and not merely expected, since Slice would read past the end of a shorter result.
  ASSERT_EQ(report.pcm.size(), pcm.size());
  const std::size_t frame_bytes = frame * 4;
  EXPECT_EQ(Slice(report.pcm, 0, 2 * frame_bytes), Slice(pcm, 0, 2 * frame_bytes));
  // The whole frame is silent, including the part before the damage. Silence is zero bytes here
  // because 16-bit samples are signed.
  EXPECT_EQ(Slice(report.pcm, 2 * frame_bytes, 3 * frame_bytes), Bytes(frame_bytes, 0));
  EXPECT_EQ(Slice(report.pcm, 3 * frame_bytes, 4 * frame_bytes), Slice(pcm, 3 * frame_bytes, 4 * frame_bytes));
}

}  // namespace
