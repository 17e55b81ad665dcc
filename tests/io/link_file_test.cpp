/*
 * Checks how the text of a link file becomes a record of image path, start block and finish block,
 * and which images such a record may open. The cases go from text in memory (ParseLinkFile) to
 * files in a temporary folder (ProbeLinkFile), and then to the refusal rules. LinkTo joins the two
 * halves: it builds a link text around an image name and hands the parsed record to
 * LinkImageRefusal, which answers null for an allowed image and a message for a refused one.
 * Expected paths go through Sep, so one table serves systems with either separator.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "codec/LinkFile.h"
#include "platform/platform.h"
#include "platform/utf.h"
#include "tests/support/TestSupport.h"

namespace {

// Link paths are written with this system's separator.
std::u16string Sep(std::u16string path) {
  // Backslashes become the system's separator and nothing else changes: "\d\l.apl" turns into
  // "/d/l.apl" where that is a slash, and stays as it is where it is a backslash.
  for (auto& c : path)
    if (c == u'\\') c = vxplat::kPathSeparator;
  return path;
}

// Has CR LF line ends and an image name without a folder, so a parser that kept the CR or skipped
// the link's folder would give a wrong path.
constexpr char kTypical[] =
    "[Monkey's Audio Image Link File]\r\nImage File=Disc.ape\r\nStart Block=44100\r\nFinish Block=88200\r\n";

struct LinkCase {
  const char* name;
  std::string text;
  // Path of the link file itself. Its folder goes in front of a bare image name; without a folder,
  // or when empty, the name stays bare.
  std::u16string link_path;
  // When false, the rows expect the whole record to be empty: both blocks 0 and no image path,
  // even if some keys were readable.
  bool found;
  std::int32_t start, finish;
  std::u16string image;
};

class ParseLink : public ::testing::TestWithParam<LinkCase> {};

TEST_P(ParseLink, Parses) {
  const auto& c = GetParam();
  const APE::APELinkRecord r = APE::ParseLinkFile(c.text.c_str(), c.link_path.c_str());
  EXPECT_EQ(r.found, c.found);
  EXPECT_EQ(r.start_block, c.start);
  EXPECT_EQ(r.finish_block, c.finish);
  EXPECT_EQ(std::u16string(r.image_path), c.image);
}

// Numbers follow atoi: "  +12abc" skips the blanks and stops at the letter, giving 12, while "x9"
// gives 0 and the link still counts as found. 99999999999 does not fit 32 bits and is held at the
// largest value. An empty image name resolves to the link's folder alone. The header and the
// spelling of the keys must match exactly, but the order of the lines is free.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseLink,
    ::testing::Values(
        LinkCase{"bare_name_beside_link", kTypical, Sep(u"\\music\\rock\\Disc.apl"), true, 44100, 88200,
                 Sep(u"\\music\\rock\\Disc.ape")},
        LinkCase{"full_path_unchanged",
                 "[Monkey's Audio Image Link File]\nImage File=" +
                     std::string(vxplat::kPathSeparator == u'/' ? "/images/Disc.ape" : "C:\\Images\\Disc.ape") +
                     "\nStart Block=0\nFinish Block=-1\n",
                 Sep(u"\\music\\Disc.apl"), true, 0, -1,
                 Sep(vxplat::kPathSeparator == u'/' ? u"/images/Disc.ape" : u"C:\\Images\\Disc.ape")},
        LinkCase{"no_folder_in_link_path", kTypical, u"Disc.apl", true, 44100, 88200, u"Disc.ape"},
        LinkCase{"any_order_extra_lines",
                 "junk\nFinish Block=20\nnoise=1\n[Monkey's Audio Image Link File]\nStart Block=10\nImage File=x.ape",
                 u"", true, 10, 20, u"x.ape"},
        LinkCase{"lower_case_key_is_not_a_link",
                 "[Monkey's Audio Image Link File]\nimage file=x.ape\nStart Block=1\nFinish Block=2\n", u"", false, 0,
                 0, u""},
        LinkCase{"missing_header", "Image File=x.ape\nStart Block=1\nFinish Block=2\n", u"", false, 0, 0, u""},
        LinkCase{"atoi_rules",
                 "[Monkey's Audio Image Link File]\nImage File=a\nStart Block=  +12abc\nFinish Block=x9\n", u"", true,
                 12, 0, u"a"},
        LinkCase{"atoi_saturates",
                 "[Monkey's Audio Image Link File]\nImage File=a\nStart Block=99999999999\nFinish Block=-99999999999\n",
                 u"", true, 2147483647, -2147483647 - 1, u"a"},
        LinkCase{"utf8_name",
                 "[Monkey's Audio Image Link File]\nImage File=\xC3\xA9t\xC3\xA9.ape\r\nStart Block=1\nFinish Block=2",
                 u"", true, 1, 2, u"\u00e9t\u00e9.ape"},
        LinkCase{"empty_name_stops_at_cr",
                 "[Monkey's Audio Image Link File]\nImage File=\r\nStart Block=1\nFinish Block=2", Sep(u"\\d\\l.apl"),
                 true, 1, 2, Sep(u"\\d\\")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseLinkLimits, NullTextGivesTheEmptyRecord) {
  const auto r = APE::ParseLinkFile(nullptr, u"x");
  EXPECT_FALSE(r.found);
  EXPECT_EQ(r.start_block, 0);
  EXPECT_EQ(r.image_path[0], 0);
}

// A name line longer than the work buffer, or a resolved path longer than the record,
// is cut to fit and never written past.
TEST(ParseLinkLimits, LongNamesAreCutSafely) {
  const std::string long_name(2000, 'n');
  const std::string text =
      "[Monkey's Audio Image Link File]\nImage File=" + long_name + "\nStart Block=1\nFinish Block=2\n";
  // The folder takes 202 units (two separators and 200 letters), so a resolved path has kMaxIOName
  // - 1 - 202 units left for the name, the last unit of the record being the terminator.
  const std::u16string folder = Sep(u"\\") + std::u16string(200, u'f') + Sep(u"\\");
  const std::u16string link = folder + u"l.apl";
  const auto r = APE::ParseLinkFile(text.c_str(), link.c_str());
  ASSERT_TRUE(r.found);
  const std::u16string image(r.image_path);
  EXPECT_EQ(image.size(), static_cast<std::size_t>(APE::kMaxIOName - 1));
  EXPECT_EQ(image.substr(0, folder.size()), folder);
  EXPECT_EQ(image.substr(folder.size()), std::u16string(APE::kMaxIOName - 1 - folder.size(), u'n'));
  // Cutting the name must not disturb the keys after it: the parser still finds the start block
  // behind 2000 letters.
  EXPECT_EQ(r.start_block, 1);
}

TEST(ProbeLink, ReadsTheFileAndResolvesBesideIt) {
  vxtest::TempDir dir;
  const auto path = dir.File("disc.apl");
  vxtest::WriteFile(path, std::string(kTypical));
  const auto r = APE::ProbeLinkFile(vxtest::Wide(path).c_str());
  ASSERT_TRUE(r.found);
  // The image was not created in the folder, so the path comes from the text and the link's own
  // path, without asking whether the image exists.
  EXPECT_EQ(std::u16string(r.image_path), vxtest::Wide(dir.File("Disc.ape")));
  EXPECT_EQ(r.start_block, 44100);
}

TEST(ProbeLink, OnlyTheFirst1023BytesCount) {
  vxtest::TempDir dir;
  // The finish key sits just past the examined bytes.
  std::string text = "[Monkey's Audio Image Link File]\nImage File=a.ape\nStart Block=5\n";
  // Pads with blanks to exactly 1023 bytes, so the finish key written behind it starts at offset
  // 1023, the first byte that is not looked at.
  text += std::string(1023 - text.size(), ' ');
  const auto path = dir.File("late.apl");
  vxtest::WriteFile(path, text + "Finish Block=9\n");
  EXPECT_FALSE(APE::ProbeLinkFile(vxtest::Wide(path).c_str()).found);
  // "Finish Block=9" has 14 characters, so the file now ends exactly at byte 1023 and the key
  // counts. It follows the blanks on the same line, which shows that a key need not begin a line.
  text.resize(1023 - 14);
  vxtest::WriteFile(path, text + "Finish Block=9");
  EXPECT_TRUE(APE::ProbeLinkFile(vxtest::Wide(path).c_str()).found);
}

TEST(ProbeLink, MissingOrEmptyFilesAreNotLinks) {
  vxtest::TempDir dir;
  EXPECT_FALSE(APE::ProbeLinkFile(vxtest::Wide(dir.File("none.apl")).c_str()).found);
  vxtest::WriteFile(dir.File("empty.apl"), std::string());
  EXPECT_FALSE(APE::ProbeLinkFile(vxtest::Wide(dir.File("empty.apl")).c_str()).found);
  const std::u16string too_long(300, u'a');
  EXPECT_FALSE(APE::ProbeLinkFile(too_long.c_str()).found);
}

// ---- Which images a link file may open ----

APE::APELinkRecord LinkTo(const std::u16string& link_path, const std::string& image) {
  // The image goes through the parser, so the rule under test sees the resolved path, as it would
  // for a real link file, and not the raw name.
  const std::string text =
      "[Monkey's Audio Image Link File]\nImage File=" + image + "\nStart Block=0\nFinish Block=-1\n";
  return APE::ParseLinkFile(text.c_str(), link_path.c_str());
}

struct ImageRuleCase {
  const char* name;
  std::u16string link_path;
  std::string image;
  bool refused;
};

class LinkImageRule : public ::testing::TestWithParam<ImageRuleCase> {};

// The rule looks at the text only for everything but local paths: none of these names is
// asked of the system (a missing local file passes, its open says why).
TEST_P(LinkImageRule, RefusesOtherMachinesDevicesAndAddresses) {
  const ImageRuleCase& c = GetParam();
  const APE::APELinkRecord link = LinkTo(c.link_path, c.image);
  // Without this, a record that failed to parse could be refused for that reason and pass for a
  // working rule.
  ASSERT_TRUE(link.found);
  const char* refusal = APE::LinkImageRefusal(c.link_path.c_str(), link);
  EXPECT_EQ(refusal != nullptr, c.refused) << (refusal ? refusal : "allowed");
}

// A share is allowed if the link lies on the same server, compared without regard to case (SERVER
// and server), or was read through a URL. The long form is refused even for the link's own server,
// and even for a local drive. The last name has 304 characters, more than the record holds, and
// must be refused rather than opened in its cut form.
const ImageRuleCase kImageRuleCases[] = {
    {"MissingLocalFile", u"disc.apl", "none-here.ape", false},
    {"ServerShareBackslashes", u"disc.apl", "\\\\server\\share\\x.ape", true},
    {"ServerShareSlashes", u"disc.apl", "//server/share/x.ape", true},
    {"MixedSeparators", u"disc.apl", "\\/server/share/x.ape", true},
    {"LongFormUnc", u"disc.apl", "\\\\?\\UNC\\server\\share\\x.ape", true},
    {"DeviceFormUnc", u"disc.apl", "\\\\.\\UNC\\server\\share\\x.ape", true},
    {"ObjectNamespaceUnc", u"disc.apl", "\\??\\UNC\\server\\share\\x.ape", true},
    {"DeviceNamespace", u"disc.apl", "\\\\.\\COM1", true},
    {"LongFormLocalDrive", u"disc.apl", "\\\\?\\C:\\music\\x.ape", true},
    {"WebAddress", u"disc.apl", "http://example.com/x.ape", true},
    {"FileUrl", u"disc.apl", "file://server/share/x.ape", true},
    {"LinkOnTheSameServer", u"\\\\server\\share\\disc.apl", "\\\\SERVER\\share\\x.ape", false},
    {"LinkOnAnotherServer", u"\\\\server\\share\\disc.apl", "\\\\other\\share\\x.ape", true},
    {"LinkOnAServerNamingLongForm", u"\\\\server\\share\\disc.apl", "\\\\?\\UNC\\server\\share\\x.ape", true},
    {"LinkReadThroughAUrl", u"http://host/music/disc.apl", "\\\\other\\share\\x.ape", false},
    {"NameTooLongForTheRecord", u"disc.apl", std::string(300, 'n') + ".ape", true},
};

INSTANTIATE_TEST_SUITE_P(Images, LinkImageRule, ::testing::ValuesIn(kImageRuleCases),
                         [](const ::testing::TestParamInfo<ImageRuleCase>& info) {
                           // gtest builds the test's name from this, so the names in the table
                           // must be unique and hold just letters, digits or underscores.
                           return std::string(info.param.name);
                         });

// What is there decides too: a folder or a device is no image, a regular file is.
TEST(LinkImageRule, OnlyARegularFile) {
  vxtest::TempDir dir;
  // Four bytes are no decodable image, yet the file passes: the rule looks at what kind of thing
  // the path names, not at its content.
  vxtest::WriteFile(dir.File("image.ape"), std::string("MAC "));
  std::filesystem::create_directories(dir.File("folder.ape"));
  const std::u16string link_path = vxtest::Wide(dir.File("disc.apl"));
  EXPECT_EQ(APE::LinkImageRefusal(link_path.c_str(), LinkTo(link_path, "image.ape")), nullptr);
  EXPECT_NE(APE::LinkImageRefusal(link_path.c_str(), LinkTo(link_path, "folder.ape")), nullptr);
  EXPECT_EQ(APE::LocalFileRefusal(vxtest::Wide(dir.File("image.ape")).c_str()), nullptr);
  EXPECT_NE(APE::LocalFileRefusal(vxtest::Wide(dir.File("folder.ape")).c_str()), nullptr);
#if defined(_WIN32)
  const char* device = "NUL";
#else
  const char* device = "/dev/null";
#endif
  EXPECT_NE(APE::LinkImageRefusal(link_path.c_str(), LinkTo(link_path, device)), nullptr);
  EXPECT_NE(APE::LocalFileRefusal(vxtest::Wide(device).c_str()), nullptr);
}

// Names Windows opens as devices in any folder and with any extension; on other systems they
// are ordinary names.
TEST(LinkImageRule, ReservedDeviceNames) {
  // The part that decides follows the last separator or drive colon and ends at the first dot,
  // with blanks before the dot dropped and case ignored: "aux .ape" and "C:aux" both come down to
  // aux. One character more makes an ordinary name (COM10, console), and a match in the folder or
  // the extension does not count.
  const struct {
    std::u16string path;
    bool reserved;
  } cases[] = {
      {u"CON", true},
      {u"con.txt", true},
      {u"C:\\music\\Aux.ape", true},
      {u"/music/aux.ape", true},
      {u"aux .ape", true},
      {u"nul:", true},
      {u"C:aux", true},
      {u"PRN.x.y", true},
      {u"COM1", true},
      {u"com9.ape", true},
      {u"LPT0", true},
      {u"COM\u00B9.ape", true},
      {u"lpt\u00B3", true},
      {u"CONIN$", true},
      {u"conout$.ape", true},
      {u"COM10", false},
      {u"console.ape", false},
      {u"auxiliary.ape", false},
      {u"xaux.ape", false},
      {u"COM", false},
      {u"aux\\disc.ape", false},
      {u"aux/disc.ape", false},
      {u"disc.aux", false},
      {u"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(vxplat::WideToUtf8(c.path.c_str()));
    EXPECT_EQ(APE::IsReservedDeviceName(c.path.c_str()), c.reserved);
    if (!c.reserved) continue;
    // Refused as a link's image only where the system would open the device.
    const APE::APELinkRecord link = LinkTo(u"disc.apl", "x.ape");
    // The path is written straight into a copy of a valid record, so the parser has no part in
    // what the rule gets to see.
    APE::APELinkRecord device = link;
    std::copy(c.path.begin(), c.path.end(), device.image_path);
    // The copy brings no terminator. Over the old "x.ape", the name "CON" would otherwise read
    // "CONpe".
    device.image_path[c.path.size()] = 0;
    EXPECT_EQ(APE::LinkImageRefusal(u"disc.apl", device) != nullptr, vxplat::kReservedDeviceNames);
  }
}

}  // namespace
