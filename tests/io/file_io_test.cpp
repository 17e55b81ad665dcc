// The codec's I/O layer over files (CHandleFileIO) and over host readers (CAPEReaderIO).
#include <gtest/gtest.h>

#include <filesystem>

#include "codec/APEReaderIO.h"
#include "codec/HandleFileIO.h"
#include "host/reader/FileReader.h"
#include "tests/support/TestSupport.h"

namespace {

using vxtest::Bytes;
using vxtest::TempDir;
using vxtest::Wide;

// Runs the codec's I/O classes over real files, one working on a file by its name and one on top
// of a host reader, and checks codes, counts and positions. Both serve the APE::CIO interface but
// differ in what they report, for example on a short read or a failed seek. The reader version
// works on a reader that the test opens beforehand and releases itself. Files lie in the fixture's
// temporary folder.
Bytes Pattern(std::size_t n) {
  Bytes b(n);
  // The values 3, 10, 17 and so on repeat only after 256 bytes. The files here have at most 200,
  // so data read from a wrong offset does not compare equal.
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return b;
}

// A path of exactly `units` UTF-16 units inside dir.
std::u16string PathOfLength(const std::filesystem::path& dir, std::size_t units) {
  std::u16string base = Wide(dir) + u"/";
  EXPECT_LT(base.size() + 5, units);
  // The limit applies to the whole path: with a base of 40 units, a path of 259 gets a name of 219
  // letters.
  return base + std::u16string(units - base.size(), u'n');
}

class HandleFileIOTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(HandleFileIOTest, NameLengthLimitIs259Units) {
  // The last length that is accepted and the first that is refused; 259 units and the closing 0
  // make 260.
  for (std::size_t units : {std::size_t{259}, std::size_t{260}}) {
    const auto name = PathOfLength(dir_.path(), units);
    vxtest::WriteFile(std::filesystem::path(name), std::string("x"));
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::path(name)));
    APE::CHandleFileIO io;
    const int expected = units < 260 ? 0 : -1;
    EXPECT_EQ(io.Open(name.c_str(), false), expected) << units << " units";
    EXPECT_EQ(io.Open(name.c_str(), true), expected) << units << " units";
    EXPECT_EQ(io.Create(name.c_str()), expected) << units << " units";
    if (units >= 260) {
      // Refused before any file call: Create did not truncate the existing file.
      EXPECT_EQ(std::filesystem::file_size(std::filesystem::path(name)), 1u);
    } else {
      char16_t stored[APE::kMaxIOName];
      io.GetName(stored);
      EXPECT_EQ(std::u16string(stored), name);
    }
  }
}

TEST_F(HandleFileIOTest, ReadOnlyFallbackThenWriteFails) {
  const auto path = dir_.File("protected.ape");
  vxtest::WriteFile(path, Pattern(64));
  // Without write permission the read-write open below cannot be granted. Open falls back to
  // reading and still answers 0, so a caller learns of it only through IsReadOnly.
  std::filesystem::permissions(path, std::filesystem::perms::owner_read);
  const auto name = Wide(path);
  APE::CHandleFileIO io;
  ASSERT_EQ(io.Open(name.c_str(), false), 0);
  EXPECT_TRUE(io.IsReadOnly());
  // Starts at a value no write here would give, so the 0 below shows that a failed Write sets the
  // count too.
  std::uint32_t written = 99;
  EXPECT_EQ(io.Write("abc", 3, &written), 1001);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(io.SetEOF(), -1);
  EXPECT_EQ(io.GetSize(), 64);
}

TEST_F(HandleFileIOTest, ReadWriteOpenClearsTheReadOnlyFlag) {
  const auto name = Wide(dir_.File("rw.ape"));
  vxtest::WriteFile(std::filesystem::path(name), Pattern(10));
  APE::CHandleFileIO io;
  ASSERT_EQ(io.Open(name.c_str(), true), 0);
  EXPECT_TRUE(io.IsReadOnly());
  ASSERT_EQ(io.Open(name.c_str(), false), 0);  // reopening closes the first handle
  EXPECT_FALSE(io.IsReadOnly());
  std::uint32_t written = 0;
  EXPECT_EQ(io.Write("abc", 3, &written), 0);
  EXPECT_EQ(written, 3u);
}

TEST_F(HandleFileIOTest, MissingFileFailsAndLeavesTheObjectClosed) {
  const auto name = Wide(dir_.File("nothing.ape"));
  APE::CHandleFileIO io;
  EXPECT_EQ(io.Open(name.c_str(), false), -1);
  EXPECT_FALSE(io.IsOpen());
  std::uint32_t got = 5;
  char buf[4];
  // Reading from a closed object gives the same code as a short read, and the count is set to 0.
  EXPECT_EQ(io.Read(buf, 4, &got), 1000);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(io.Open(nullptr, false), -1);
}

TEST_F(HandleFileIOTest, CreateSeekSetEOFDelete) {
  const auto name = Wide(dir_.File("new.ape"));
  APE::CHandleFileIO io;
  ASSERT_EQ(io.Create(name.c_str()), 0);
  const Bytes data = Pattern(100);
  std::uint32_t n = 0;
  ASSERT_EQ(io.Write(data.data(), 100, &n), 0);
  EXPECT_EQ(io.GetPosition(), 100);

  // The rows run in order on a file of 100 bytes, and the second depends on the first: 10 + 5 =
  // 15. From the end, 100 - 32 = 68.
  struct SeekCase {
    std::int64_t position;
    std::int32_t origin;
    std::int64_t expected;
  } seeks[] = {{10, APE::kSeekBegin, 10},
               {5, APE::kSeekCurrent, 15},
               {-32, APE::kSeekEnd, 68},
               {7, 7, 7} /* unknown origin counts from the start */,
               {0, APE::kSeekEnd, 100}};
  for (const auto& s : seeks) {
    EXPECT_EQ(io.SeekTo(s.position, s.origin), 0);
    EXPECT_EQ(io.GetPosition(), s.expected) << s.position << "/" << s.origin;
  }
  EXPECT_EQ(io.SeekTo(-1000, APE::kSeekBegin), 0);  // a failed move is not reported
  // Counted from the start, so it does not matter where the failed move left the position; SetEOF
  // then cuts the file from 100 to 40 bytes.
  io.SeekTo(40, APE::kSeekBegin);
  EXPECT_EQ(io.SetEOF(), 0);
  EXPECT_EQ(io.GetSize(), 40);
  // Works without a Close before it. The second call fails because the file is gone.
  EXPECT_EQ(io.Delete(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_.File("new.ape")));
  EXPECT_EQ(io.Delete(), -1);
}

// Reading 100 bytes 40 bytes before the end: the file I/O reports the short read (1000),
// the reader I/O just answers the count.
TEST_F(HandleFileIOTest, ShortReadsThroughBothImplementations) {
  const auto path = dir_.File("short.ape");
  const Bytes data = Pattern(200);
  vxtest::WriteFile(path, data);
  const auto name = Wide(path);

  APE::CHandleFileIO file_io;
  ASSERT_EQ(file_io.Open(name.c_str(), true), 0);
  // Opened here because CAPEReaderIO does not open it, and declared before reader_io so that it
  // outlives it.
  vxhost::CFileReader reader(name.c_str(), false);
  ASSERT_TRUE(reader.Open());
  APE::CAPEReaderIO reader_io(&reader);

  struct {
    APE::CIO* io;
    int expected;
  } cases[] = {{&file_io, 1000}, {&reader_io, 0}};
  for (const auto& c : cases) {
    // 200 - 40 = 160 is where the expected bytes start. The 0xEE behind the 40 bytes read shows
    // that the rest of the buffer is left alone.
    c.io->SeekTo(-40, APE::kSeekEnd);
    Bytes buf(100, 0xEE);
    std::uint32_t got = 0;
    EXPECT_EQ(c.io->Read(buf.data(), 100, &got), c.expected);
    EXPECT_EQ(got, 40u);
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 40, data.begin() + 160));
    EXPECT_EQ(buf[40], 0xEE);
    // The position is at the end of the file, yet the file version answers 0 here and not 1000.
    EXPECT_EQ(c.io->Read(buf.data(), 0, &got), 0);  // nothing wanted is not a failure
    EXPECT_EQ(got, 0u);
  }
}

TEST_F(HandleFileIOTest, ReaderIOPassesThroughAndNeverOwnsTheReader) {
  const auto path = dir_.File("reader.ape");
  vxtest::WriteFile(path, Pattern(50));
  const auto name = Wide(path);
  vxhost::CFileReaderFactory factory;
  IVXReader* reader = factory.CreateReader(name.c_str(), true, -1);
  ASSERT_NE(reader, nullptr);
  ASSERT_TRUE(reader->Open());
  {
    // The block destroys the I/O object before the reader is used again below, which would fail if
    // the object had closed or released it.
    APE::CIOPtr io(new APE::CAPEReaderIO(reader));
    EXPECT_EQ(io->pending_seek_position, 0);
    EXPECT_EQ(io->seek_origin, 0);
    EXPECT_EQ(io->GetSize(), 50);
    EXPECT_EQ(io->SeekTo(7, 7), 0);  // origin 7 is from the start
    EXPECT_EQ(io->GetPosition(), 7);
    // The file version answers 0 for a failed move; this one passes the failure on.
    EXPECT_EQ(io->SeekTo(-8, APE::kSeekBegin), -1);  // the reader answers negative
    char16_t got[APE::kMaxIOName];
    EXPECT_EQ(io->GetName(got), 0);
    EXPECT_EQ(std::u16string(got), u"Zandrel Reader");
    // Opening, closing, creating and deleting are refused, since they belong to whoever holds the
    // reader.
    EXPECT_EQ(io->Open(name.c_str(), false), -1);
    EXPECT_EQ(io->Close(), -1);
    EXPECT_EQ(io->Create(name.c_str()), -1);
    EXPECT_EQ(io->Delete(), -1);
    io->SeekTo(10, APE::kSeekBegin);
    EXPECT_EQ(io->SetEOF(), 0);
    EXPECT_EQ(io->GetSize(), 10);
  }
  EXPECT_TRUE(reader->IsOpen());
  EXPECT_EQ(reader->Seek(0, 0), 0);
  // Still this test's to release, as the I/O object left it alone.
  VXRelease(reader);
}

TEST_F(HandleFileIOTest, ReaderIOWriteCountsAndFailures) {
  const auto path = dir_.File("w.ape");
  vxtest::WriteFile(path, Pattern(4));
  const auto name = Wide(path);
  vxhost::CFileReader read_only(name.c_str(), false);
  ASSERT_TRUE(read_only.Open());
  APE::CAPEReaderIO io(&read_only);
  std::uint32_t written = 77;
  EXPECT_EQ(io.Write("abc", 3, &written), -1);
  EXPECT_EQ(written, 0u);
  // The count pointer is optional, on failure here and on success below.
  EXPECT_EQ(io.Write("abc", 3, nullptr), -1);
  EXPECT_EQ(io.SetEOF(), -1);

  vxhost::CFileReader writable(name.c_str(), true);
  ASSERT_TRUE(writable.Open());
  APE::CAPEReaderIO wio(&writable);
  EXPECT_EQ(wio.Write("abc", 3, &written), 0);
  EXPECT_EQ(written, 3u);
  EXPECT_EQ(wio.Write("abc", 3, nullptr), 0);
}

}  // namespace
