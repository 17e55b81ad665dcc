// What the tool relies on to keep a user's files: file identity through other names, exclusive
// creation, renames that do or do not replace, and the system's words for an error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.h"
#include "tests/support/TestSupport.h"

namespace {

using vxtest::TempDir;
using vxtest::Wide;

// Each test gets a new fixture object and with it its own dir_. Inside it the plain name
// FileIdentity means this class, so the platform's struct has to be written with its namespace.
class FileIdentity : public ::testing::Test {
 protected:
  TempDir dir_;
  // Returns a temporary, so a c_str() taken from it is valid only within the same full expression.
  std::u16string Name(const char* file) { return Wide(dir_.File(file)); }
  // The temporary stream closes at the end of the statement, so the content is on file before the
  // next platform call. An existing file is overwritten.
  void Make(const char* file, const std::string& text) { std::ofstream(dir_.File(file), std::ios::binary) << text; }
  // A file that cannot be opened reads as an empty string.
  std::string Read(const char* file) {
    std::ifstream in(dir_.File(file), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Expects success for missing names too: absence is reported through the kind, not as a failure.
  vxplat::FileIdentity Identify(const std::u16string& name) {
    vxplat::FileIdentity identity;
    EXPECT_TRUE(vxplat::FileIdentify(name.c_str(), &identity));
    return identity;
  }
};

TEST_F(FileIdentity, OtherNamesOfOneFileAreTheSameFile) {
  Make("a.bin", "a");
  Make("b.bin", "b");
  std::filesystem::create_hard_link(dir_.File("a.bin"), dir_.File("hard.bin"));
  // The folder must exist before the name sub/../a.bin is used, because POSIX resolves each part
  // of a path.
  std::filesystem::create_directory(dir_.File("sub"));
  const auto a = Identify(Name("a.bin"));
  EXPECT_EQ(a.kind, vxplat::FileKind::kRegular);
  EXPECT_TRUE(vxplat::SameFile(a, Identify(Name("hard.bin"))));
  EXPECT_TRUE(vxplat::SameFile(a, Identify(Wide(dir_.File("sub").string() + "/../a.bin"))));
  EXPECT_FALSE(vxplat::SameFile(a, Identify(Name("b.bin"))));
  const auto missing = Identify(Name("missing.bin"));
  EXPECT_EQ(missing.kind, vxplat::FileKind::kMissing);
  // Two missing files must not count as the same file, or absence would look like a match.
  EXPECT_FALSE(vxplat::SameFile(missing, Identify(Name("other-missing.bin"))));
  EXPECT_EQ(Identify(Name("sub")).kind, vxplat::FileKind::kDirectory);
}

TEST_F(FileIdentity, CreateNewNeverOpensAnExistingFile) {
  Make("taken.bin", "keep");
  EXPECT_EQ(vxplat::FileOpen(Name("taken.bin").c_str(), vxplat::kAccessWrite, vxplat::kShareNone,
                             vxplat::FileDisposition::kCreateNew),
            vxplat::kInvalidFile);
  // Asked right after the failed open, before another call can change the last error.
  EXPECT_TRUE(vxplat::IsExistsError(vxplat::LastError()));
  EXPECT_EQ(Read("taken.bin"), "keep");
  const auto file = vxplat::FileOpen(Name("new.bin").c_str(), vxplat::kAccessWrite, vxplat::kShareNone,
                                     vxplat::FileDisposition::kCreateNew);
  ASSERT_NE(file, vxplat::kInvalidFile);
  vxplat::FileClose(file);
}

// Every round sets up both names again, because a successful rename uses up from.bin and leaves
// to.bin behind.
TEST_F(FileIdentity, RenameReplacesOnlyWhenAsked) {
  struct Case {
    const char* what;
    bool target_exists;
    bool replace;
    bool renamed;
  } cases[] = {{"to a free name", false, false, true},
               {"onto a file, not replacing", true, false, false},
               {"onto a file, replacing", true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Make("from.bin", "new");
    // Returns false without throwing when the file is not there, as in the first round.
    std::filesystem::remove(dir_.File("to.bin"));
    if (c.target_exists) Make("to.bin", "old");
    EXPECT_EQ(vxplat::FileRename(Name("from.bin").c_str(), Name("to.bin").c_str(), c.replace), c.renamed);
    const std::uint32_t error = vxplat::LastError();  // before other calls change it
    EXPECT_EQ(Read("to.bin"), c.renamed ? "new" : "old");
    // The source must vanish exactly when the rename succeeded, which rules out a copy.
    EXPECT_EQ(std::filesystem::exists(dir_.File("from.bin")), !c.renamed);
    if (!c.renamed) {
      EXPECT_TRUE(vxplat::IsExistsError(error));
    }
  }
  // A write-protected target is not replaced, as FileOpen will not write it.
  Make("from.bin", "new");
  // Leaves out every write permission, which on Windows sets the read-only attribute.
  std::filesystem::permissions(dir_.File("to.bin"),
                               std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  EXPECT_FALSE(vxplat::FileRename(Name("from.bin").c_str(), Name("to.bin").c_str(), true));
  // Makes the file writable again, since Windows refuses to delete a read-only file.
  std::filesystem::permissions(dir_.File("to.bin"), std::filesystem::perms::owner_all);
  EXPECT_EQ(Read("to.bin"), "new");
}

TEST(PlatformErrors, TextOfTheLastErrorIsTheSystemsSentence) {
  // The folder is missing as well, so the open fails whatever the working directory holds.
  EXPECT_EQ(vxplat::FileOpen(u"no-such-folder/none.bin", vxplat::kAccessRead, vxplat::kShareRead,
                             vxplat::FileDisposition::kOpenExisting),
            vxplat::kInvalidFile);
  char text[256];
  const std::size_t length = vxplat::ErrorText(vxplat::LastError(), text, sizeof text);
  // The returned length leaves out the terminating null.
  EXPECT_EQ(length, std::string(text).size());
  EXPECT_GT(length, 5u);
  EXPECT_EQ(std::string(text).find("error "), std::string::npos) << text;  // words, not a number
  // Cut to fit, still terminated.
  char small[8];
  // The result is the length actually written, at most 7 here, and not the length of the full
  // sentence.
  EXPECT_LT(vxplat::ErrorText(vxplat::LastError(), small, sizeof small), sizeof small);
  EXPECT_EQ(std::string(small).size(), vxplat::ErrorText(vxplat::LastError(), small, sizeof small));
}

}  // namespace
