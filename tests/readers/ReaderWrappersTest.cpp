// The system's own readers: the base class's property store and defaults, seek positions,
// and the wrapper that forwards to a shared reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "CWrappingReader.h"
#include "platform/platform.h"
#include "tests/support/RecordingReader.h"

namespace {

using vxtest::RecordingReader;

// The text that GetProperty returns belongs to the caller, so it is copied into a string and then
// freed here. A null answer is recorded with EXPECT, because ASSERT cannot be used in a function
// that returns a value, and the comparison then goes on with the empty text.
std::u16string Property(IVXReader& reader, const char16_t* name) {
  VXBStr text = reader.GetProperty(name);
  EXPECT_NE(text, nullptr);
  std::u16string value = text ? text : u"";
  vxplat::SysStringFree(text);
  return value;
}

// The smallest reader on the base class: the slots without a default, over 1,000 bytes.
class PlainReader final : public VBaseReader {
 public:
  VX_IMPLEMENT_DESTROY(PlainReader)
  bool Open() override { return true; }
  void Close() override {}
  std::int32_t Read(void*, std::uint32_t) override { return 0; }
  std::int32_t Write(const void*, std::uint32_t) override { return 0; }
  std::int64_t GetSize() override { return size; }
  std::int64_t GetPosition() override { return 0; }
  std::int64_t Seek(std::int64_t position, std::int32_t) override { return position; }
  bool SetEOF() override { return false; }
  std::int32_t GetStatus() override { return 0; }
  bool IsOpen() override { return true; }
  std::int32_t GetLastError() override { return 0; }
  void* GetValueObject() override { return nullptr; }
  // Public, so that a test can set the size that GetSize reports.
  std::int64_t size = 1000;
};

// The list is split at each bar and read as name, value, name, value. A last name without a
// partner, such as "b" in "a|1|b", gets the empty text. An empty name is a key like the others:
// "a|2||empty name|c" stores "empty name" under "".
TEST(BaseReader, SetPropertiesPairsNamesWithValues) {
  PlainReader r;
  r.SetProperties(u"a|1|b");
  EXPECT_EQ(Property(r, u"a"), u"1");
  EXPECT_EQ(Property(r, u"b"), u"");
  EXPECT_EQ(Property(r, u"never set"), u"") << "the empty text, never null";
  r.SetProperties(u"a|2||empty name|c");
  EXPECT_EQ(Property(r, u"a"), u"2") << "a later value replaces an earlier one";
  EXPECT_EQ(Property(r, u""), u"empty name");
  EXPECT_EQ(Property(r, u"c"), u"");
  r.SetProperty(u"READ_ONLY", u"1");
  EXPECT_EQ(Property(r, u"READ_ONLY"), u"1");
  // A null list is accepted and changes nothing, so the value set just before is still there.
  r.SetProperties(nullptr);
  EXPECT_EQ(Property(r, u"READ_ONLY"), u"1");
}

TEST(BaseReader, DefaultAnswers) {
  PlainReader r;
  EXPECT_EQ(r.GetReaderKind(), 0);
  EXPECT_FALSE(r.IsStreaming());
  EXPECT_EQ(r.GetSizeOrZero(), 1000);
  // A negative size comes out of GetSizeOrZero as 0.
  r.size = -1;
  EXPECT_EQ(r.GetSizeOrZero(), 0);
  EXPECT_FALSE(r.IsRemote());
  EXPECT_EQ(r.GetByteFlag(), 0);
  EXPECT_FALSE(r.QueryFlag24() || r.QueryFlag25() || r.QueryFlag27() || r.QueryFlag28());
  EXPECT_EQ(r.QueryDouble(), -1.0);
  EXPECT_EQ(r.QueryInt30(), 0);
  r.SetInt64(-9);
  EXPECT_EQ(r.StoredInt64(), -9);
}

// Origin 1 counts from the current position, origin 2 from the end, and other values, such as 9,
// from the start. From the end the sign of the offset does not matter: -30 and 30 both give 1000 -
// 30 = 970. Results below 0 become 0, and a sum that would overflow stays at the largest 64-bit
// value, which also shows that the size is no upper limit.
TEST(BaseReader, ResolveSeekPositionClampsInsteadOfWrapping) {
  PlainReader r;  // 1,000 bytes
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::int64_t current, offset;
    std::int32_t origin;
    std::int64_t expected;
  } cases[] = {
      {100, -200, 1, 0}, {100, 50, 1, 150},  {100, -30, 2, 970}, {100, 30, 2, 970}, {0, 500, 0, 500}, {0, -5, 0, 0},
      {7, 500, 9, 500},  {kMax, 1, 1, kMax}, {kMin, -1, 1, 0},   {0, kMin, 2, 0},   {5, 2000, 2, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(r.ResolveSeekPosition(c.current, c.offset, c.origin), c.expected)
        << c.current << " " << c.offset << " " << c.origin;
}

// The shared reader is declared first because the wrapper is created around it, and the destructor
// releases the wrapper while the shared reader still exists.
struct Wrapped {
  RecordingReader shared{std::string(1000, 'x')};
  CWrappingReader* wrapper = CWrappingReader::Create(&shared);
  ~Wrapped() { VXRelease(static_cast<IVXReader*>(wrapper)); }
};

TEST(WrappingReader, ForwardsAndKeepsItsOwnSlots) {
  Wrapped w;
  ASSERT_NE(w.wrapper, nullptr);
  EXPECT_EQ(w.shared.calls, (std::vector<int>{14, 10})) << "asked whether open, moved to the start when wrapped";
  // Forgets the calls made by Create, so that the list at the end holds only what the test itself
  // causes.
  w.shared.calls.clear();
  IVXReader& r = *w.wrapper;
  EXPECT_EQ(r.GetReaderKind(), 7);
  EXPECT_EQ(r.GetSizeOrZero(), 808);
  EXPECT_EQ(r.GetStatus(), 1313);
  EXPECT_EQ(Property(r, u"x"), u"recorded");
  r.SetByteFlag(1);
  EXPECT_FALSE(r.QueryFlag24());
  EXPECT_FALSE(r.QueryFlag25());
  r.SetInt64(77);
  EXPECT_EQ(r.QueryDouble(), -1.0);
  EXPECT_EQ(r.QueryInt30(), 0);
  EXPECT_EQ(w.wrapper->StoredInt64(), 77);
  // The first four calls reached the shared reader in this order. The flags, the stored integer
  // and the two numeric queries left no entry, so the wrapper answers those itself.
  EXPECT_EQ(w.shared.calls, (std::vector<int>{1, 8, 13, 22}));
}

// Close and IsOpen reach the shared reader, so that the host's Control(2) lets the file go; the
// next wrapper around it opens it again, and destroying a wrapper leaves it as it is.
TEST(WrappingReader, CloseReachesTheSharedReaderAndTheNextWrapperReopensIt) {
  RecordingReader shared("abc");
  CWrappingReader* wrapper = CWrappingReader::Create(&shared);
  ASSERT_NE(wrapper, nullptr);
  shared.calls.clear();
  wrapper->Close();
  EXPECT_FALSE(shared.IsOpen());
  EXPECT_FALSE(wrapper->IsOpen());
  // Close is 4. The two 14s are the test's own direct IsOpen call and the one that the wrapper
  // passes on.
  EXPECT_EQ(shared.calls, (std::vector<int>{4, 14, 14}));
  VXRelease(static_cast<IVXReader*>(wrapper));
  EXPECT_FALSE(shared.IsOpen()) << "destroying the wrapper does not touch the shared reader";

  shared.calls.clear();
  wrapper = CWrappingReader::Create(&shared);
  ASSERT_NE(wrapper, nullptr);
  EXPECT_EQ(shared.calls, (std::vector<int>{14, 3, 10})) << "opened again, then moved to the start";
  EXPECT_TRUE(wrapper->IsOpen());
  VXRelease(static_cast<IVXReader*>(wrapper));
  // Reading the first byte after the wrapper is gone shows that the shared reader is still open
  // and stands at the start.
  char byte = 0;
  EXPECT_EQ(shared.Read(&byte, 1), 1);
  EXPECT_EQ(byte, 'a');

  // A closed shared reader that does not open again gives no wrapper.
  shared.Close();
  shared.fail_open = true;
  EXPECT_EQ(CWrappingReader::Create(&shared), nullptr);
}

// Create needs a shared reader that can be moved to its start. Without one it answers null, and a
// null argument ends the same way.
TEST(WrappingReader, AFailingInitialSeekGivesNoWrapper) {
  RecordingReader shared("abc");
  shared.fail_seek = true;
  EXPECT_EQ(CWrappingReader::Create(&shared), nullptr);
  EXPECT_EQ(CWrappingReader::Create(nullptr), nullptr);
}

}  // namespace
