// The platform layer's files beyond the basics: 64-bit positions, access per handle, share
// modes and write protection, as the Windows calls give them and the POSIX backend mirrors.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/TestSupport.h"

namespace {

using vxplat::FileDisposition;
using vxplat::FileHandle;
using vxplat::kInvalidFile;
using vxplat::SeekOrigin;

constexpr std::uint32_t kReadWrite = vxplat::kAccessRead | vxplat::kAccessWrite;
// The default for Open, so that share modes matter only in tests that choose narrower ones.
constexpr std::uint32_t kShareAll = vxplat::kShareRead | vxplat::kShareWrite;

// Closes the handle when the test leaves, however it leaves.
class File {
 public:
  // Takes ownership of the handle, including kInvalidFile when the open failed.
  explicit File(FileHandle handle) : handle_(handle) {}
  // Also runs for a failed open, so FileClose has to accept kInvalidFile.
  ~File() { vxplat::FileClose(handle_); }
  // A copy would close the same handle twice.
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  // Lends the handle; the caller must not close it.
  FileHandle get() const { return handle_; }
  bool ok() const { return handle_ != kInvalidFile; }

 private:
  FileHandle handle_;
};

// The converted name is a temporary that lives until FileOpen returns. By default the file must
// already exist.
FileHandle Open(const std::filesystem::path& path, std::uint32_t access, std::uint32_t share = kShareAll,
                FileDisposition disposition = FileDisposition::kOpenExisting) {
  return vxplat::FileOpen(vxtest::Wide(path).c_str(), access, share, disposition);
}

// Takes every write permission away: on Windows this sets the read-only attribute.
void WriteProtect(const std::filesystem::path& path) {
  using std::filesystem::perms;
  // The remove option clears just these bits and leaves the read permissions as they were.
  std::filesystem::permissions(path, perms::owner_write | perms::group_write | perms::others_write,
                               std::filesystem::perm_options::remove);
}

// The values repeat only after 256 bytes, as 7 is odd, so a read from a nearby wrong offset shows.
// Each byte depends on its index alone, which makes Pattern(40) the start of Pattern(100).
vxtest::Bytes Pattern(std::size_t n) {
  vxtest::Bytes bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return bytes;
}

class PlatformFileSemantics : public ::testing::Test {
 protected:
  vxtest::TempDir dir_;
};

TEST_F(PlatformFileSemantics, CreateAlwaysTruncatesAnExistingFile) {
  const auto path = dir_.File("old.bin");
  vxtest::WriteFile(path, Pattern(300));
  File f(Open(path, kReadWrite, vxplat::kShareNone, FileDisposition::kCreateAlways));
  ASSERT_TRUE(f.ok());
  // The old 300 bytes must be gone as soon as the file is opened, before anything is written.
  EXPECT_EQ(vxplat::FileGetSize(f.get()), 0);
}

TEST_F(PlatformFileSemantics, NamesThatCannotBeOpened) {
  // Both strings stay in named variables because the cases below hold raw pointers into them.
  const auto missing = vxtest::Wide(dir_.File("missing.bin"));
  const auto folder = vxtest::Wide(dir_.path());
  struct Case {
    const char* what;
    const char16_t* name;
    std::uint32_t access;
    FileDisposition disposition;
  } cases[] = {
      {"missing file, read", missing.c_str(), vxplat::kAccessRead, FileDisposition::kOpenExisting},
      {"missing file, read-write", missing.c_str(), kReadWrite, FileDisposition::kOpenExisting},
      {"folder, read", folder.c_str(), vxplat::kAccessRead, FileDisposition::kOpenExisting},
      {"folder, read-write", folder.c_str(), kReadWrite, FileDisposition::kOpenExisting},
      {"folder, create", folder.c_str(), kReadWrite, FileDisposition::kCreateAlways},
      {"empty name", u"", vxplat::kAccessRead, FileDisposition::kOpenExisting},
      {"null name", nullptr, kReadWrite, FileDisposition::kCreateAlways},
  };
  for (const auto& c : cases) {
    const FileHandle h = vxplat::FileOpen(c.name, c.access, kShareAll, c.disposition);
    EXPECT_EQ(h, kInvalidFile) << c.what;
    // Releases the handle if an open succeeded against expectation; for kInvalidFile it does
    // nothing.
    vxplat::FileClose(h);
  }
  EXPECT_FALSE(vxplat::FileExists(missing.c_str())) << "a failed open must not create the file";
}

TEST_F(PlatformFileSemantics, WriteProtectedFileRefusesEveryWrite) {
  const auto path = dir_.File("protected.bin");
  vxtest::WriteFile(path, Pattern(64));
  WriteProtect(path);

  // The temporary File closes at the end of the statement, so no handle is left to disturb the
  // next open through its share mode.
  EXPECT_FALSE(File(Open(path, kReadWrite)).ok());
  EXPECT_FALSE(File(Open(path, vxplat::kAccessWrite)).ok());
  EXPECT_FALSE(File(Open(path, kReadWrite, vxplat::kShareNone, FileDisposition::kCreateAlways)).ok());
  // Reading is still allowed, and the size shows that the refused kCreateAlways did not empty the
  // file first.
  File f(Open(path, vxplat::kAccessRead, vxplat::kShareRead));
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(vxplat::FileGetSize(f.get()), 64) << "a refused create must not truncate";
}

TEST_F(PlatformFileSemantics, AccessIsEnforcedPerHandle) {
  const auto path = dir_.File("access.bin");
  vxtest::WriteFile(path, Pattern(16));
  std::uint8_t buffer[16] = {};
  // Starts at a value no call here should return, so the check for 0 proves that a refused call
  // sets the count itself.
  std::uint32_t n = 99;
  {
    File f(Open(path, vxplat::kAccessRead));
    ASSERT_TRUE(f.ok());
    EXPECT_FALSE(vxplat::FileWrite(f.get(), buffer, 16, &n));
    EXPECT_EQ(n, 0u);
    // Changing the size counts as writing, so a read-only handle must refuse it too.
    EXPECT_FALSE(vxplat::FileSetEnd(f.get()));
  }
  {
    File f(Open(path, vxplat::kAccessWrite));
    ASSERT_TRUE(f.ok());
    n = 99;
    EXPECT_FALSE(vxplat::FileRead(f.get(), buffer, 16, &n));
    EXPECT_EQ(n, 0u);
  }
  // Both handles are closed by now, and none of the refused calls may have changed the content.
  EXPECT_EQ(vxtest::ReadFile(path), Pattern(16));
}

// Each call must report failure in its own form: false with a count of 0 for reads and writes, -1
// for positions and sizes.
TEST_F(PlatformFileSemantics, ClosedHandleFailsEverywhere) {
  std::uint8_t buffer[4] = {};
  std::uint32_t n = 99;
  EXPECT_FALSE(vxplat::FileRead(kInvalidFile, buffer, 4, &n));
  EXPECT_EQ(n, 0u);
  n = 99;
  EXPECT_FALSE(vxplat::FileWrite(kInvalidFile, buffer, 4, &n));
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(vxplat::FileSeek(kInvalidFile, 0, SeekOrigin::kBegin), -1);
  EXPECT_EQ(vxplat::FileGetSize(kInvalidFile), -1);
  EXPECT_FALSE(vxplat::FileSetEnd(kInvalidFile));
  vxplat::FileClose(kInvalidFile);  // harmless
}

// Positions are 64-bit: the Windows calls take and return them as two 32-bit halves.
TEST_F(PlatformFileSemantics, SeekMovesAndReportsThePosition) {
  const auto path = dir_.File("seek.bin");
  vxtest::WriteFile(path, Pattern(100));
  File f(Open(path, kReadWrite));
  ASSERT_TRUE(f.ok());

  // The steps build on one another, each starting where the last accepted one ended. From 250, a
  // move by -300 would reach -50 and is refused; from 0x100000010, a move by 0x100000000 reaches
  // 0x200000010. For the row with 0xFFFFFFFF, that low half is also the failure value of the
  // Windows SetFilePointer call, so a valid position must not be taken for an error.
  struct Step {
    std::int64_t offset;
    SeekOrigin origin;
    std::int64_t expected;  // -1: refused, position unchanged
  } steps[] = {
      {10, SeekOrigin::kBegin, 10},
      {5, SeekOrigin::kCurrent, 15},
      {-15, SeekOrigin::kCurrent, 0},
      {-10, SeekOrigin::kEnd, 90},
      {0, SeekOrigin::kEnd, 100},
      {250, SeekOrigin::kBegin, 250},  // past the end is allowed
      {-1, SeekOrigin::kBegin, -1},
      {-300, SeekOrigin::kCurrent, -1},
      {-101, SeekOrigin::kEnd, -1},
      {0xFFFFFFFFll, SeekOrigin::kBegin, 0xFFFFFFFFll},  // low half all ones is no error
      {0x100000010ll, SeekOrigin::kBegin, 0x100000010ll},
      {0x100000000ll, SeekOrigin::kCurrent, 0x200000010ll},
      {-0x200000000ll, SeekOrigin::kCurrent, 0x10},
      {0x300000000ll, SeekOrigin::kEnd, 0x300000064ll},
      {-0x300000000ll, SeekOrigin::kEnd, -1},
      {-100, SeekOrigin::kEnd, 0},
  };
  std::int64_t position = 0;
  for (const auto& s : steps) {
    const std::int64_t got = vxplat::FileSeek(f.get(), s.offset, s.origin);
    EXPECT_EQ(got, s.expected) << "offset " << s.offset << " origin " << static_cast<int>(s.origin);
    // A refused seek leaves the tracked position as it was, and the next check expects the same of
    // the file.
    if (s.expected >= 0) position = s.expected;
    // A move by 0 from the current position reads the position back without changing it.
    EXPECT_EQ(vxplat::FileSeek(f.get(), 0, SeekOrigin::kCurrent), position) << "offset " << s.offset;
  }

  // Reading starts where the seek left off.
  ASSERT_EQ(vxplat::FileSeek(f.get(), 42, SeekOrigin::kBegin), 42);
  std::uint8_t byte = 0;
  std::uint32_t n = 0;
  ASSERT_TRUE(vxplat::FileRead(f.get(), &byte, 1, &n));
  ASSERT_EQ(n, 1u);
  // Byte 42 of the pattern is 42 * 7 + 1 = 295, stored as 39.
  EXPECT_EQ(byte, Pattern(100)[42]);
}

TEST_F(PlatformFileSemantics, SetEndCutsAndExtendsAtThePosition) {
  const auto path = dir_.File("end.bin");
  vxtest::WriteFile(path, Pattern(100));
  {
    // The inner scope closes the handle before the file is read back by name below.
    File f(Open(path, kReadWrite));
    ASSERT_TRUE(f.ok());
    ASSERT_EQ(vxplat::FileSeek(f.get(), 40, SeekOrigin::kBegin), 40);
    // Cuts the file from 100 to 40 bytes, the current position.
    ASSERT_TRUE(vxplat::FileSetEnd(f.get()));
    EXPECT_EQ(vxplat::FileGetSize(f.get()), 40);
    EXPECT_EQ(vxplat::FileSeek(f.get(), 0, SeekOrigin::kCurrent), 40) << "the position stays";
    const std::uint8_t tail[2] = {0xAA, 0xBB};
    std::uint32_t n = 0;
    // Lands at 40 and 41, because FileSetEnd did not move the position.
    ASSERT_TRUE(vxplat::FileWrite(f.get(), tail, 2, &n));
    ASSERT_EQ(vxplat::FileSeek(f.get(), 50, SeekOrigin::kBegin), 50);
    // Here the position lies past the end at 42, so the same call extends the file, and bytes 42
    // to 49 are new.
    ASSERT_TRUE(vxplat::FileSetEnd(f.get()));
    EXPECT_EQ(vxplat::FileGetSize(f.get()), 50);
  }
  // Kept bytes 0 to 39, the two written ones, then eight zeros: 50 in all.
  auto expected = Pattern(40);
  expected.push_back(0xAA);
  expected.push_back(0xBB);
  expected.resize(50, 0);  // an extension reads as zeros
  EXPECT_EQ(vxtest::ReadFile(path), expected);
}

// A size above 4 GiB needs both halves; the file is sparse, so it costs no disk space.
TEST_F(PlatformFileSemantics, SizeAboveFourGiB) {
  const auto path = dir_.File("large.bin");
  File f(Open(path, kReadWrite, vxplat::kShareNone, FileDisposition::kCreateAlways));
  ASSERT_TRUE(f.ok());
  // Just above 2^32: cut to 32 bits it would be 0x123, or 291, so a lost upper half shows at once.
  const std::int64_t size = 0x100000123ll;
  ASSERT_EQ(vxplat::FileSeek(f.get(), size, SeekOrigin::kBegin), size);
  ASSERT_TRUE(vxplat::FileSetEnd(f.get()));
  EXPECT_EQ(vxplat::FileGetSize(f.get()), size);
  // Seeking from the end has to use the full 64-bit size as its base.
  EXPECT_EQ(vxplat::FileSeek(f.get(), -3, SeekOrigin::kEnd), size - 3);
  ASSERT_EQ(vxplat::FileSeek(f.get(), 0, SeekOrigin::kBegin), 0);
  // Cuts the file back to nothing, which also checks shrinking across the 32-bit limit.
  ASSERT_TRUE(vxplat::FileSetEnd(f.get()));
  EXPECT_EQ(vxplat::FileGetSize(f.get()), 0);
}

TEST_F(PlatformFileSemantics, DeleteAndExists) {
  const auto path = dir_.File("gone.bin");
  const auto name = vxtest::Wide(path);
  vxtest::WriteFile(path, Pattern(3));
  EXPECT_TRUE(vxplat::FileExists(name.c_str()));
  EXPECT_TRUE(vxplat::FileExists(vxtest::Wide(dir_.path()).c_str())) << "a folder exists too";
  EXPECT_TRUE(vxplat::FileDelete(name.c_str()));
  EXPECT_FALSE(vxplat::FileExists(name.c_str()));
  // Asks the standard library as well, so the result does not rest on FileExists alone.
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(vxplat::FileDelete(name.c_str())) << "nothing left to delete";
  // Empty and null names are refused like a missing file.
  EXPECT_FALSE(vxplat::FileDelete(u""));
  EXPECT_FALSE(vxplat::FileDelete(nullptr));
  EXPECT_FALSE(vxplat::FileExists(u""));
  EXPECT_FALSE(vxplat::FileExists(nullptr));
}

#if defined(_WIN32)
// Windows enforces share modes between openers (the POSIX backend accepts them as given).
TEST_F(PlatformFileSemantics, ShareModesBetweenOpeners) {
  const auto path = dir_.File("shared.bin");
  vxtest::WriteFile(path, Pattern(8));
  struct Case {
    const char* what;
    // The check works both ways: each opener's share mode must allow the other's access. In the
    // third case the writer shares everything, but the second opener does not share writing while
    // a write handle is open, so it fails.
    std::uint32_t first_access, first_share, second_access, second_share;
    bool second_opens;
  } cases[] = {
      {"readers sharing read", vxplat::kAccessRead, vxplat::kShareRead, vxplat::kAccessRead, vxplat::kShareRead, true},
      {"writer after a reader that shares only read", vxplat::kAccessRead, vxplat::kShareRead, kReadWrite, kShareAll,
       false},
      {"read-only opener not sharing write after a writer", kReadWrite, kShareAll, vxplat::kAccessRead,
       vxplat::kShareRead, false},
      {"read-write openers sharing both", kReadWrite, kShareAll, kReadWrite, kShareAll, true},
      {"anyone after an exclusive opener", kReadWrite, vxplat::kShareNone, vxplat::kAccessRead, kShareAll, false},
  };
  for (const auto& c : cases) {
    // Both handles close at the end of each round, the second before the first, so the cases do
    // not affect one another.
    File first(Open(path, c.first_access, c.first_share));
    ASSERT_TRUE(first.ok()) << c.what;
    File second(Open(path, c.second_access, c.second_share));
    EXPECT_EQ(second.ok(), c.second_opens) << c.what;
  }
}

// Windows keeps a write-protected file, and one that is open (nobody shares deletion).
TEST_F(PlatformFileSemantics, DeleteRefusesProtectedAndOpenFiles) {
  const auto protected_path = dir_.File("keep.bin");
  vxtest::WriteFile(protected_path, Pattern(4));
  WriteProtect(protected_path);
  EXPECT_FALSE(vxplat::FileDelete(vxtest::Wide(protected_path).c_str()));
  EXPECT_TRUE(std::filesystem::exists(protected_path));

  const auto open_path = dir_.File("open.bin");
  vxtest::WriteFile(open_path, Pattern(4));
  {
    // Sharing read and write does not include sharing deletion, so the open handle alone blocks
    // the delete.
    File f(Open(open_path, kReadWrite, kShareAll));
    ASSERT_TRUE(f.ok());
    EXPECT_FALSE(vxplat::FileDelete(vxtest::Wide(open_path).c_str()));
  }
  EXPECT_TRUE(vxplat::FileDelete(vxtest::Wide(open_path).c_str())) << "once closed it goes";
}
#endif

}  // namespace
