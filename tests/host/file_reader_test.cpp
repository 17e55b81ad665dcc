// The stand-in host's reader behaves like a real host's local-file reader.
#include <gtest/gtest.h>

#include <memory>

#include "host/reader/FileReader.h"
#include "tests/support/TestSupport.h"

namespace {

using ReaderPtr = std::unique_ptr<IVXReader, VXReleaser>;

// Makes readers through the factory over a temporary folder and checks opening, short reads,
// seeks, writes and properties. Make joins the name to dir_ and returns a reader that is not open
// yet, so a test that needs content writes the file first and then calls Open. The reader is
// released through VXReleaser when its ReaderPtr goes out of scope.
class FileReaderTest : public ::testing::Test {
 protected:
  vxtest::TempDir dir_;
  vxhost::CFileReaderFactory factory_;

  ReaderPtr Make(const char* name, bool writable) {
    return ReaderPtr(factory_.CreateReader(vxtest::Wide(dir_.File(name)).c_str(), writable, -1));
  }
};

TEST_F(FileReaderTest, MissingFileDoesNotOpen) {
  auto r = Make("missing.ape", false);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->Open());
  EXPECT_FALSE(r->IsOpen());
  char buf[4];
  EXPECT_EQ(r->Read(buf, 4), 0);
  EXPECT_LT(r->GetSize(), 0);
  EXPECT_EQ(r->GetSizeOrZero(), 0);
  EXPECT_EQ(factory_.CreateReader(nullptr, false, -1), nullptr);
}

TEST_F(FileReaderTest, ShortReadsAndSeeks) {
  vxtest::WriteFile(dir_.File("a.ape"), std::string("0123456789"));
  auto r = Make("a.ape", false);
  ASSERT_TRUE(r->Open());
  EXPECT_EQ(factory_.last_writable, false);
  EXPECT_EQ(factory_.last_option, -1);
  char buf[32] = {};
  // Four of the ten bytes remain after offset 6, so a request for 32 answers 4; at the end a read
  // answers 0.
  EXPECT_EQ(r->Seek(6, 0), 6);
  EXPECT_EQ(r->Read(buf, 32), 4);
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_EQ(r->Read(buf, 32), 0);
  // Origin 2 counts from the end, 10 - 3 = 7, and origin 1 from the current position, 7 + 1 = 8.
  EXPECT_EQ(r->Seek(-3, 2), 7);
  EXPECT_EQ(r->Seek(1, 1), 8);
  // 8 - 20 lies before the start: the answer is negative and the position stays at 8.
  EXPECT_LT(r->Seek(-20, 1), 0);
  EXPECT_EQ(r->GetPosition(), 8);
  EXPECT_EQ(r->Write("x", 1), 0);  // not writable
  EXPECT_FALSE(r->SetEOF());
}

TEST_F(FileReaderTest, WritableWhenAskedUnlessReadOnlyIsSet) {
  vxtest::WriteFile(dir_.File("w.ape"), std::string("abc"));
  {
    auto r = Make("w.ape", true);
    ASSERT_TRUE(r->Open());
    r->Seek(0, 2);
    EXPECT_EQ(r->Write("def", 3), 3);
    EXPECT_EQ(r->GetSize(), 6);
    // SetEOF cuts at the current position, so "abcdef" becomes "ab", which the last check of this
    // test relies on.
    r->Seek(2, 0);
    EXPECT_TRUE(r->SetEOF());
    EXPECT_EQ(r->GetSize(), 2);
  }
  auto r = Make("w.ape", true);
  // Set before Open, the property overrides the writable request and Write answers 0.
  r->SetProperty(u"READ_ONLY", u"1");
  ASSERT_TRUE(r->Open());
  EXPECT_EQ(r->Write("zz", 2), 0);
  EXPECT_EQ(vxtest::ReadFile(dir_.File("w.ape")), (vxtest::Bytes{'a', 'b'}));
}

TEST_F(FileReaderTest, Properties) {
  auto r = Make("p.ape", false);
  // Names and values alternate between the bars; b has no value piece and reads back like a name
  // never set.
  r->SetProperties(u"a|1|b");
  r->SetProperty(u"Set Support ICY Metadata", u"1");
  r->SetProperty(u"a", u"2");  // replaces
  struct {
    const char16_t* name;
    std::u16string value;
  } cases[] = {{u"a", u"2"}, {u"b", u""}, {u"Set Support ICY Metadata", u"1"}, {u"never", u""}};
  for (const auto& c : cases) {
    // A non-null string comes back even for an unknown name, and the caller has to free it.
    VXBStr v = r->GetProperty(c.name);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(std::u16string(v), c.value);
    vxhost::CFileReader::FreeBStr(v);
  }
}

}  // namespace
