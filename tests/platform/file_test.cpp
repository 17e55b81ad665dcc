/*
 * Exercises the file functions of the platform layer on real files in a temporary folder: opening,
 * reading, writing, seeking, truncating, deleting, renaming and setting times. Names go in as
 * UTF-16, and several tests then look at the result through std::filesystem, so that a mistake in
 * the name conversion can't hide by being made the same way twice. Within a test the steps build
 * on each other: the file position left by one call is the starting point of the next, and handles
 * are closed before the file is deleted or renamed.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/platform.h"
#include "platform/utf.h"
#include "tests/support/TestSupport.h"

namespace {

using vxtest::TempDir;
using vxtest::Wide;

class PlatformFile : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so dir_ is constructed anew for each
  // one.
  TempDir dir_;
  std::u16string Name(const char* file) { return Wide(dir_.File(file)); }
};

TEST_F(PlatformFile, CreateWriteSeekReadTruncate) {
  const auto name = Name("a.bin");
  auto f = vxplat::FileOpen(name.c_str(), vxplat::kAccessRead | vxplat::kAccessWrite, vxplat::kShareNone,
                            vxplat::FileDisposition::kCreateAlways);
  ASSERT_NE(f, vxplat::kInvalidFile);
  std::uint32_t n = 0;
  ASSERT_TRUE(vxplat::FileWrite(f, "hello world", 11, &n));
  EXPECT_EQ(n, 11u);
  EXPECT_EQ(vxplat::FileGetSize(f), 11);
  // The file has 11 bytes, so 5 back from the end is 11 - 5 = 6, where "world" starts.
  EXPECT_EQ(vxplat::FileSeek(f, -5, vxplat::SeekOrigin::kEnd), 6);
  char buf[16] = {};
  // Asks for 16 bytes where 5 are left: a short read succeeds, and n tells how many bytes of buf
  // count.
  ASSERT_TRUE(vxplat::FileRead(f, buf, 16, &n));
  EXPECT_EQ(std::string(buf, n), "world");
  ASSERT_TRUE(vxplat::FileRead(f, buf, 16, &n));
  EXPECT_EQ(n, 0u);  // end of file: success with nothing
  // The position is 11 after the reads, and 11 - 100 would lie before the start of the file.
  EXPECT_EQ(vxplat::FileSeek(f, -100, vxplat::SeekOrigin::kCurrent), -1);
  EXPECT_EQ(vxplat::FileSeek(f, 0, vxplat::SeekOrigin::kCurrent), 11);  // a failed move keeps the position
  // FileSetEnd cuts at the current position, so this seek decides the new size: 5 bytes, "hello",
  // remain.
  EXPECT_EQ(vxplat::FileSeek(f, 5, vxplat::SeekOrigin::kBegin), 5);
  EXPECT_TRUE(vxplat::FileSetEnd(f));
  EXPECT_EQ(vxplat::FileGetSize(f), 5);
  // The handle was opened with kShareNone, and Windows doesn't delete a file that is held open
  // that way, so it is closed first.
  vxplat::FileClose(f);
  EXPECT_TRUE(vxplat::FileExists(name.c_str()));
  EXPECT_TRUE(vxplat::FileDelete(name.c_str()));
  EXPECT_FALSE(vxplat::FileExists(name.c_str()));
  // The file is already gone, and deleting a missing file counts as a failure.
  EXPECT_FALSE(vxplat::FileDelete(name.c_str()));
}

TEST_F(PlatformFile, OpenFailures) {
  const auto missing = Name("missing.bin");
  EXPECT_EQ(vxplat::FileOpen(missing.c_str(), vxplat::kAccessRead, vxplat::kShareRead,
                             vxplat::FileDisposition::kOpenExisting),
            vxplat::kInvalidFile);
  // The folder exists, so this failure comes from its kind and not from a missing name.
  const auto folder = Wide(dir_.path());
  EXPECT_EQ(
      vxplat::FileOpen(folder.c_str(), vxplat::kAccessRead, vxplat::kShareRead, vxplat::FileDisposition::kOpenExisting),
      vxplat::kInvalidFile);
  EXPECT_EQ(vxplat::FileOpen(u"", vxplat::kAccessRead, vxplat::kShareRead, vxplat::FileDisposition::kOpenExisting),
            vxplat::kInvalidFile);
}

TEST_F(PlatformFile, WriteProtectedFileOpensOnlyForReading) {
  const auto path = dir_.File("ro.bin");
  vxtest::WriteFile(path, std::string("data"));
  // Without further options permissions() replaces the whole mode, so just the three read bits
  // stay and the owner can't write either.
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
  const auto name = Wide(path);
  EXPECT_EQ(vxplat::FileOpen(name.c_str(), vxplat::kAccessRead | vxplat::kAccessWrite, vxplat::kShareRead,
                             vxplat::FileDisposition::kOpenExisting),
            vxplat::kInvalidFile);
  // Read access alone still works, which shows that the open above failed because of the write
  // access it asked for.
  auto f =
      vxplat::FileOpen(name.c_str(), vxplat::kAccessRead, vxplat::kShareRead, vxplat::FileDisposition::kOpenExisting);
  ASSERT_NE(f, vxplat::kInvalidFile);
  std::uint32_t n = 0;
  // The handle carries no write access, so the write itself has to fail and report 0 bytes.
  EXPECT_FALSE(vxplat::FileWrite(f, "x", 1, &n));
  EXPECT_EQ(n, 0u);
  vxplat::FileClose(f);
}

TEST_F(PlatformFile, NonAsciiNames) {
  // The name mixes a Latin-1 letter, the euro sign and U+1F3B5, which takes a surrogate pair in
  // UTF-16.
  const std::u16string name = Wide(dir_.path()) + u"/\u00e9t\u00e9 \u20ac \U0001F3B5.ape";
  auto f = vxplat::FileOpen(name.c_str(), vxplat::kAccessRead | vxplat::kAccessWrite, vxplat::kShareNone,
                            vxplat::FileDisposition::kCreateAlways);
  ASSERT_NE(f, vxplat::kInvalidFile);
  vxplat::FileClose(f);
  // Looks the file up through the standard library's own conversion from UTF-16, independently of
  // the platform layer.
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(name)));
}

TEST_F(PlatformFile, TimesAreSetAndReadBack) {
  const auto name = Name("timed.bin");
  vxtest::WriteFile(dir_.File("timed.bin"), std::string("x"));
  const struct {
    // Nanoseconds. The LL suffix makes the products below 64-bit: 1000000000 * 1000000000 is
    // 10^18, which fits, while an int would overflow.
    std::int64_t access_ns, modification_ns;
  } cases[] = {{1000000000LL * 1000000000, 1000000000LL * 1000000000},
               {1234567890123456700LL, 987654321000000000LL},  // steps of 100 ns, as Windows keeps them
               {86400LL * 1000000000, 1700000000LL * 1000000000 + 500}};
  // In the second and third case the two times differ, so access and modification times swapped on
  // the way in or out would show. The 500 at the end of the last one is five steps of 100 ns.
  for (const auto& c : cases) {
    ASSERT_TRUE(vxplat::FileSetTimes(name.c_str(), {c.access_ns, c.modification_ns}));
    vxplat::FileTimes times;
    ASSERT_TRUE(vxplat::FileGetTimes(name.c_str(), &times));
    EXPECT_EQ(times.access_ns, c.access_ns);
    EXPECT_EQ(times.modification_ns, c.modification_ns);
  }
  vxplat::FileTimes times;
  EXPECT_FALSE(vxplat::FileGetTimes(Name("missing.bin").c_str(), &times));
  EXPECT_FALSE(vxplat::FileSetTimes(Name("missing.bin").c_str(), {0, 0}));
}

#ifndef _WIN32
// POSIX names are bytes: every byte value but '/' names a file through the UTF-16 interface,
// and the file is there under exactly those bytes.
TEST_F(PlatformFile, NamesOfEveryByteValueReachTheSystemAsTheyAre) {
  // The folder stays a byte string, so that the whole path goes through Utf8ToWide once and can
  // also be handed to std::filesystem as it is.
  const std::string folder = dir_.path().string() + "/";
  // Starts at 1 because a zero byte would end the name passed by c_str().
  for (int b = 1; b < 256; ++b) {
    if (b == '/') continue;
    // From 0x80 up, a valid two-byte letter follows the odd byte, so the conversion has to pick up
    // again right after it: 0xC3 gives C3 C3 A9, a lone lead byte and then a whole sequence.
    const std::string bytes = std::string("n") + static_cast<char>(b) + (b >= 0x80 ? "\xC3\xA9" : "") + ".ape";
    const std::u16string name = vxplat::Utf8ToWide(folder + bytes);
    const vxplat::FileHandle f =
        vxplat::FileOpen(name.c_str(), vxplat::kAccessWrite, vxplat::kShareNone, vxplat::FileDisposition::kCreateNew);
    ASSERT_NE(f, vxplat::kInvalidFile) << b;
    vxplat::FileClose(f);
    // Checks the exact bytes on disk without passing through UTF-16.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(folder + bytes))) << b;
    EXPECT_TRUE(vxplat::FileExists(name.c_str())) << b;
    vxplat::FileIdentity identity;
    ASSERT_TRUE(vxplat::FileIdentify(name.c_str(), &identity)) << b;
    EXPECT_EQ(identity.kind, vxplat::FileKind::kRegular) << b;
    // The new name holds the same odd byte, so both arguments of FileRename are tested with it.
    const std::u16string renamed = vxplat::Utf8ToWide(folder + "r" + bytes);
    ASSERT_TRUE(vxplat::FileRename(name.c_str(), renamed.c_str(), false)) << b;
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(folder + "r" + bytes))) << b;
    EXPECT_TRUE(vxplat::FileDelete(renamed.c_str())) << b;
  }
  // A file that had been created or renamed under other bytes would still be lying here.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}
#endif

}  // namespace
