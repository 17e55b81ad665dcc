// Finding the installation: Portable.dat, the installation records and the choice among them.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/utf.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/TestSupport.h"
#include "toolkit/CInstallationLocator.h"

namespace {

using vxtest::RegistryValue;

// Checks how VXDiscoverInstallation settles on an installation folder from three inputs: the
// program folder, this module's folder and an optional name. Each discovery test registers records
// under a root through ScopedRegistry, fills a VXDiscoveryInput and compares the folder that comes
// back, the records being subkeys of the Installations key whose "Path" value holds the folder and
// whose parent's unnamed value names the default. A Portable.dat in the program folder outranks
// those records. Two helpers are tested directly as well: the folder prefix comparison and the
// fixed-size path field.
const std::string kRoot = "Software\\Zandrel";
const std::string kKey = "Software\\Zandrel\\Brimvale\\Installations";
// The same layout under the 32-bit view of the registry; discovery turns to it when the module
// sits in an x64 folder.
const std::string kWowRoot = "Software\\WOW6432Node\\Zandrel";
const std::string kWowKey = "Software\\WOW6432Node\\Zandrel\\Brimvale\\Installations";

// A folder in this system's form: parts joined by the separator, one at the end.
std::string Folder(std::initializer_list<const char*> parts) {
  // Each part is written with the separator in front of it, so a separator ends the result only
  // when the last part is empty: {"Modules", ""} gives "/Modules/" and {"Modules"} gives
  // "/Modules", with "C:" and backslashes on Windows.
  const std::string separator(1, static_cast<char>(vxplat::kPathSeparator));
#if defined(_WIN32)
  std::string folder = "C:";
#else
  std::string folder;
#endif
  for (const char* part : parts) folder += separator + part;
  return folder;
}

VXString V(const std::string& text) { return VXString(vxplat::Utf8ToWide(text).c_str()); }
// Results go back to UTF-8 so that the expectations compare, and on failure print, ordinary
// std::string text.
std::string S(const VXString& text) { return vxplat::WideToUtf8(text.c_str()); }

// The first argument is the candidate prefix, the second the folder it may contain. "Prog" fails
// against "Program Files" because the next character there is "r" and not a separator, while a
// path that already ends in a separator matches as it stands. An empty path is a prefix of
// nothing.
TEST(InstallFolderPrefix, MatchesOnlyAtASeparator) {
  struct Case {
    std::string path, folder;
    bool prefix;
  } cases[] = {
      {Folder({"Program Files", "App"}), Folder({"Program Files", "App", "x64", ""}), true},
      {Folder({"Program Files", "App"}), Folder({"PROGRAM FILES", "app", ""}), true},  // case ignored
      {Folder({"Prog"}), Folder({"Program Files", "App", ""}), false},                 // not at a separator
      {Folder({"Program Files", ""}), Folder({"Program Files", "App", ""}), true},
      {Folder({"Program Files", "App", "More"}), Folder({"Program Files", "App", ""}), false},  // longer
      {"", Folder({"Program Files", ""}), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(VXIsFolderPrefix(V(c.path), V(c.folder)), c.prefix) << c.path << " in " << c.folder;
}

// The field is 260 UTF-16 units, 520 bytes, including the terminator. 259 characters are therefore
// the longest text that is kept; 260 would leave no room for the zero and read back as empty
// rather than cut short.
TEST(InstallPathField, TextThatDoesNotFitIsStoredEmpty) {
  unsigned char block[600];
  for (std::size_t length : {0, 1, 259, 260, 400}) {
    // A non-zero filler makes both a stray write and a byte left unwritten visible. It is renewed
    // for each length so that one round can't hide the next one's result.
    std::fill(std::begin(block), std::end(block), 0xEE);
    const std::u16string text(length, u'a');
    VXStorePathField(block, 2, text.c_str());
    EXPECT_EQ(std::u16string(VXReadPathField(block, 2).c_str()), length < 260 ? text : u"") << length;
    // The field starts at offset 2, so its last unit takes bytes 520 and 521 of the block and the
    // first byte past it is 522.
    EXPECT_EQ(block[2 + 519], 0) << "last unit forced to 0";
    EXPECT_EQ(block[2 + 520], 0xEE) << "nothing beyond the field";
    EXPECT_EQ(block[1], 0xEE);
  }
}

struct DiscoveryCase {
  const char* what;
  std::vector<RegistryValue> records;
  std::string module_folder;
  std::string name;
  // Empty when no record may be chosen.
  std::string expected;
};

class InstallDiscovery : public ::testing::TestWithParam<DiscoveryCase> {};

TEST_P(InstallDiscovery, ChoosesTheRecord) {
  const DiscoveryCase& c = GetParam();
  vxtest::ScopedRegistry registry(kRoot, c.records);
  // The other key is given no records, so the case whose module lies in "X64" must come back empty
  // although the ordinary key holds a record for the program folder.
  vxtest::ScopedRegistry wow(kWowRoot, {});
  VXDiscoveryInput input;
  // The input ends in a separator while kProgram, the path stored in the records, does not; the
  // two still have to match.
  input.program_folder = V(Folder({"Program Files", "Brimvale", ""}));
  input.module_folder = V(c.module_folder);
  input.installation_name = V(c.name);
  const VXDiscoveryResult found = VXDiscoverInstallation(input);
  EXPECT_EQ(S(found.folder), c.expected);
  EXPECT_FALSE(found.portable);
}

const std::string kProgram = Folder({"Program Files", "Brimvale"});
const std::string kOther = Folder({"Other", "Brimvale"});
const std::string kDefault = Folder({"Default", "Brimvale"});
// Ends in a separator because it serves as the module folder input; records for the same folder
// are written as Folder({"Modules"}).
const std::string kModules = Folder({"Modules", ""});

// Order within each record list matters: a weaker match is placed ahead of a stronger one to show
// that the search goes on past it. The program folder's record beats the module folder's, which
// beats the default. With a name given, only the name counts: "SECOND" picks kOther even though
// Main holds the program folder.
INSTANTIATE_TEST_SUITE_P(
    Records, InstallDiscovery,
    ::testing::Values(
        DiscoveryCase{"no records", {}, kModules, "", ""},
        DiscoveryCase{"the program folder's record stops the search, a default one seen before it does not",
                      {{kKey, "", "Default"},
                       {kKey + "\\A", "Path", kDefault},
                       {kKey + "\\Default", "Path", kDefault},
                       {kKey + "\\Main", "Path", kProgram},
                       {kKey + "\\Zed", "Path", kOther}},
                      kModules,
                      "",
                      kProgram},
        DiscoveryCase{
            "the default record when no folder matches",
            {{kKey, "", "default"}, {kKey + "\\Default", "Path", kDefault}, {kKey + "\\Other", "Path", kOther}},
            kModules,
            "",
            kDefault},
        DiscoveryCase{"this module's folder matches too",
                      {{kKey + "\\A", "Path", kOther}, {kKey + "\\B", "Path", Folder({"Modules"})}},
                      kModules,
                      "",
                      Folder({"Modules"})},
        DiscoveryCase{"the program folder's record wins over an earlier one of this module's folder",
                      {{kKey + "\\A", "Path", Folder({"Modules"})}, {kKey + "\\B", "Path", kProgram}},
                      kModules,
                      "",
                      kProgram},
        DiscoveryCase{"this module's folder's record wins over the default one, before it or after it",
                      {{kKey, "", "Default"},
                       {kKey + "\\Default", "Path", kDefault},
                       {kKey + "\\B", "Path", Folder({"Modules"})},
                       {kKey + "\\C", "Path", Folder({"Modules"}) + "2"}},
                      kModules,
                      "",
                      Folder({"Modules"})},
        DiscoveryCase{"a record that is a prefix but not at a separator does not match",
                      {{kKey + "\\A", "Path", Folder({"Program Files", "Brim"})}},
                      kModules,
                      "",
                      ""},
        DiscoveryCase{"records without a path are skipped",
                      {{kKey, "", "Empty"}, {kKey + "\\Empty", "Other", "x"}, {kKey + "\\Next", "Path", kOther}},
                      kModules,
                      "",
                      ""},
        DiscoveryCase{"a given name chooses by name, ignoring case",
                      {{kKey + "\\Main", "Path", kProgram}, {kKey + "\\Second", "Path", kOther}},
                      kModules,
                      "SECOND",
                      kOther},
        DiscoveryCase{"a given name that no record has finds nothing",
                      {{kKey + "\\Main", "Path", kProgram}},
                      kModules,
                      "Third",
                      ""},
        DiscoveryCase{"a module in an x64 folder reads the other key",
                      {{kKey + "\\Main", "Path", kProgram}},
                      Folder({"Modules", "X64", ""}),
                      "",
                      ""}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

#if !defined(_WIN32)
// 16,000 installation records (the store was parsed again for every lookup: more than two
// minutes at load): the program folder's record, the last one, is found.
TEST(InstallDiscoveryMany, SixteenThousandRecords) {
  // No record is called "Default", so a search that missed Main would have nothing to fall back on
  // and would return an empty folder.
  std::vector<RegistryValue> records = {{kKey, "", "Default"}};
  // The pointer from the temporary std::to_string result stays valid because Folder copies the
  // text before the full expression ends.
  for (int i = 0; i < 16000; ++i)
    records.push_back({kKey + "\\R" + std::to_string(i), "Path", Folder({"Elsewhere", std::to_string(i).c_str()})});
  records.push_back({kKey + "\\Main", "Path", kProgram});
  vxtest::ScopedRegistry registry(kRoot, records);
  VXDiscoveryInput input;
  input.program_folder = V(Folder({"Program Files", "Brimvale", ""}));
  input.module_folder = V(kModules);
  EXPECT_EQ(S(VXDiscoverInstallation(input).folder), kProgram);
  std::u16string name;
  // Subkey indexes count from 0 in the order the records were added, not by name: Main would sort
  // before R0, yet it is found at 16000. Index 16001 is one past the end and reports false.
  EXPECT_TRUE(vxplat::RegistryEnumSubkey(vxplat::Utf8ToWide(kKey).c_str(), 15999, &name));
  EXPECT_EQ(name, u"R15999");
  EXPECT_TRUE(vxplat::RegistryEnumSubkey(vxplat::Utf8ToWide(kKey).c_str(), 16000, &name));
  EXPECT_EQ(name, u"Main");
  EXPECT_FALSE(vxplat::RegistryEnumSubkey(vxplat::Utf8ToWide(kKey).c_str(), 16001, &name));
}
#endif

TEST(InstallDiscoveryKeys, X64FolderReadsTheWow6432NodeKey) {
  vxtest::ScopedRegistry registry(kRoot, {{kKey + "\\Main", "Path", kOther}});
  vxtest::ScopedRegistry wow(kWowRoot, {{kWowKey, "", "Wow"}, {kWowKey + "\\Wow", "Path", kDefault}});
  VXDiscoveryInput input;
  input.program_folder = V(Folder({"Program Files", "Brimvale", ""}));
  input.module_folder = V(Folder({"Modules", "x64", ""}));
  EXPECT_EQ(S(VXDiscoverInstallation(input).folder), kDefault);
  // "x65" differs from the special folder name by one character, so the ordinary key is read
  // again.
  input.module_folder = V(Folder({"Modules", "x65", ""}));
  // kOther matches neither input folder, so it can be found only as the default; the first set of
  // records named none, hence this second one.
  vxtest::ScopedRegistry plain(kRoot, {{kKey, "", "Main"}, {kKey + "\\Main", "Path", kOther}});
  EXPECT_EQ(S(VXDiscoverInstallation(input).folder), kOther);
}

TEST(InstallDiscoveryPortable, PortableMarkerWinsOverTheRecords) {
  vxtest::TempDir program;
  const std::string folder = program.path().string() + static_cast<char>(vxplat::kPathSeparator);
  // A record that would match the program folder exactly.
  vxtest::ScopedRegistry registry(kRoot, {{kKey + "\\Main", "Path", program.path().string()}});
  VXDiscoveryInput input;
  input.program_folder = V(folder);
  input.module_folder = V(kModules);
  // Without the marker the record is chosen, and its path comes back as stored, with no separator
  // at the end. This run is the baseline for the one below.
  VXDiscoveryResult found = VXDiscoverInstallation(input);
  EXPECT_FALSE(found.portable);
  EXPECT_EQ(S(found.folder), program.path().string());

  // The file is empty: its presence alone switches to portable mode.
  vxtest::WriteFile(program.File("Portable.dat"), std::string());
  vxtest::ScopedRegistry other(kRoot, {{kKey, "", "Main"}, {kKey + "\\Main", "Path", kOther}});
  found = VXDiscoverInstallation(input);
  EXPECT_TRUE(found.portable);
  // The portable result is the program folder as passed in, final separator included, which tells
  // it apart from both the earlier record's path and kOther.
  EXPECT_EQ(S(found.folder), folder);
}

}  // namespace
