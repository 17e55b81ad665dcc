// Writing: removing tags, saving one APEv2 tag, and leaving the file as it was on failures.
#include <gtest/gtest.h>

#include <cstring>

#include "codec/APETagStore.h"
#include "tests/support/ByteHelpers.h"
#include "tests/tags/TagFixtures.h"

namespace {

using namespace vxtest;
using APE::CAPETagStore;

using vxtest::Le32;

// By key plus value these are 9, 10 and 23 bytes. The two items the first test adds come to 13 and
// 22, so Comment has to end up behind both of them.
const std::vector<ItemSpec> kItems = {{"Title", "Song"}, {"Artist", "Band"}, {"Comment", "A longer comment"}};

// Edits a tag that has a header, saves it, checks the written bytes field by field, then reads the
// file back with a second store. The layout is checked directly because a reread alone would also
// pass with another item order or a kept header.
TEST(Save, WritesOneAPEv2TagWithoutHeaderSortedBySize) {
  const Bytes audio = Audio();
  CFakeIO io(Concat({audio, APETag(kItems, {.header = true})}));
  // A position that is neither the start nor the end of the file, so the check after the save
  // shows that it was put back.
  io.position = 5;
  CAPETagStore store(&io);
  // The length is passed because the value holds a null byte: n, null, P, I, C make 5 bytes, while
  // a string length would stop at 1.
  ASSERT_EQ(store.SetItemBinary(u"Cover Art (front)", "n\0PIC", 5, APE::kTagItemBinary), 0);
  // The nine characters shown with "; " are stored as eight bytes, with one null between the two
  // values. That makes Genre 5 + 8 = 13 in the sort.
  ASSERT_EQ(store.SetItemText(u"Genre", u"Rock; Pop", true), 0);
  // Taken before the save, since the store goes on reporting the tag it analysed and not the one
  // it has just written.
  const std::int32_t tag_bytes_before = store.TagBytesAtEnd();
  ASSERT_EQ(store.Save(), 0);
  EXPECT_EQ(io.position, 5);

  // Sorted by key bytes + value size: Title 9, Artist 10, Genre 13, Cover Art (front) 22, Comment 23.
  const Bytes expected_items = Concat({ItemBytes({"Title", "Song"}), ItemBytes({"Artist", "Band"}),
                                       ItemBytes({"Genre", std::string("Rock\0Pop", 8)}),
                                       ItemBytes({"Cover Art (front)", std::string("n\0PIC", 5), APE::kTagItemBinary}),
                                       ItemBytes({"Comment", "A longer comment"})});
  // An item takes 8 bytes of size and flags, the key, a null and the value: 77 + 5 * 9 = 122 bytes
  // here. With the 32-byte footer the tag is 154 bytes; a header left from the old tag would show
  // as 32 more.
  ASSERT_EQ(io.data.size(), audio.size() + expected_items.size() + 32);
  EXPECT_TRUE(std::equal(audio.begin(), audio.end(), io.data.begin())) << "audio unchanged";
  EXPECT_TRUE(std::equal(expected_items.begin(), expected_items.end(), io.data.begin() + std::ptrdiff_t(audio.size())));
  const std::size_t footer = io.data.size() - 32;
  EXPECT_EQ(std::memcmp(io.data.data() + footer, "APETAGEX", 8), 0);
  EXPECT_EQ(Le32(io.data, footer + 8), 2000u);
  // The size field counts the items and the footer, 154 here, and not the audio before them.
  EXPECT_EQ(Le32(io.data, footer + 12), expected_items.size() + 32);
  EXPECT_EQ(Le32(io.data, footer + 16), 5u);
  // Bit 30 alone is set. Bit 29, which marks a block as a header, has to be clear in a footer.
  EXPECT_EQ(Le32(io.data, footer + 20), 0x40000000u);
  EXPECT_EQ(Le32(io.data, footer + 24), 0u);
  EXPECT_EQ(Le32(io.data, footer + 28), 0u);

  // The order in memory is the sorted one; the analysis is not redone.
  EXPECT_EQ(store.GetItem(0)->GetKey(), u"Title");
  EXPECT_EQ(store.GetItem(3)->GetKey(), u"Cover Art (front)");
  EXPECT_EQ(store.TagBytesAtEnd(), tag_bytes_before);

  CAPETagStore reread(&io);
  EXPECT_EQ(reread.GetItemCount(), 5);
  EXPECT_EQ(reread.TagBytesAtEnd(), static_cast<std::int32_t>(expected_items.size() + 32));
  // Found under a lower-case key, so lookup ignores case, and the null between the values is shown
  // as "; " again.
  EXPECT_EQ(ItemText(reread, u"genre"), u"Rock; Pop");
}

struct RemoveCase {
  const char* name;
  Bytes tail;       // the bytes after the audio
  Bytes kept_tail;  // what RemoveTags leaves of them
};

class RemoveTags : public ::testing::TestWithParam<RemoveCase> {};

TEST_P(RemoveTags, CutsOnlyTags) {
  const RemoveCase& c = GetParam();
  const Bytes audio = Audio();
  CFakeIO io(Concat({audio, c.tail}));
  io.position = 3;
  CAPETagStore store(&io);
  const int items = store.GetItemCount();
  // With false the store does not analyse the file again, which is why its items outlive the tags
  // they came from.
  EXPECT_EQ(store.RemoveTags(false), 0);
  EXPECT_EQ(io.data, Concat({audio, c.kept_tail}));
  EXPECT_EQ(io.position, 3);
  EXPECT_EQ(store.GetItemCount(), items) << "items in memory stay";
}

const Bytes kTag = APETag({{"A", "1"}});
const Bytes kTagWithHeader = APETag({{"A", "1"}}, {.header = true});
const Bytes kID3 = ID3v1Tag({.title = "t"});

// Sets the flag that promises a header without writing one, so the footer claims 32 bytes more
// than the tag has.
Bytes HeaderBitWithoutHeader() { return APETag({{"A", "1"}}, {.flags = APE::kTagFlagHasHeader}); }

// Chained has five tags in a row, with ID3v1 in the middle as well as at the end, and one call
// must take them all. In MissingHeaderAfterARealTag, cutting 32 bytes for the promised header
// would take the footer of the real tag in front, whose item would then stay behind as unreadable
// bytes.
INSTANTIATE_TEST_SUITE_P(
    Tags, RemoveTags,
    ::testing::Values(RemoveCase{"None", {}, {}}, RemoveCase{"APE", kTag, {}},
                      RemoveCase{"APEWithHeader", kTagWithHeader, {}}, RemoveCase{"ID3", kID3, {}},
                      RemoveCase{"APEThenID3", Concat({kTagWithHeader, kID3}), {}},
                      RemoveCase{"Chained", Concat({kTag, kID3, kTagWithHeader, kTag, kID3}), {}},
                      RemoveCase{"Bit29FooterIsCut", APETag({{"A", "1"}}, {.flags = APE::kTagFlagIsHeader}), {}},
                      RemoveCase{"Version2001Stays", APETag({{"A", "1"}}, {.version = 2001}),
                                 APETag({{"A", "1"}}, {.version = 2001})},
                      // A header the flags promise but that is not there: the footer's size.
                      RemoveCase{"MissingHeaderIsCutAsItsFooterSays", HeaderBitWithoutHeader(), {}},
                      RemoveCase{"MissingHeaderAfterARealTag", Concat({kTag, HeaderBitWithoutHeader()}), {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RemoveTagsBounds, NeverCutsBeforeTheStartOfTheFile) {
  // A footer claiming more bytes than the file has.
  const Bytes tag = APETag({{"A", "1"}}, {.size = 5000});
  // The file has 143 bytes: 100 of audio, 11 of item and 32 of footer. A tag of 5000 would begin
  // before byte 0, so the footer is not accepted, and removing nothing still counts as success.
  CFakeIO io(Concat({Audio(100), tag}));
  const Bytes before = io.data;
  CAPETagStore store(&io);
  EXPECT_FALSE(store.HasAPE());
  EXPECT_EQ(store.TagBytesAtEnd(), 0);
  EXPECT_EQ(store.RemoveTags(false), 0);
  EXPECT_EQ(io.data, before);

  // A file that is nothing but a tag may be cut to nothing.
  CFakeIO only(kTagWithHeader);
  CAPETagStore whole(&only);
  EXPECT_EQ(whole.RemoveTags(false), 0);
  EXPECT_TRUE(only.data.empty());
}

TEST(RemoveTagsBounds, ReanalysisForgetsTheItems) {
  CFakeIO io(Concat({Audio(), kTag}));
  CAPETagStore store(&io);
  ASSERT_TRUE(store.HasAPE());
  EXPECT_EQ(store.RemoveTags(true), 0);
  EXPECT_FALSE(store.HasAPE());
  EXPECT_EQ(store.TagBytesAtEnd(), 0);
  EXPECT_EQ(store.GetItemCount(), 0);
}

TEST(RemoveTagsBounds, AFailedCutChangesNothing) {
  CFakeIO io(Concat({Audio(), kTag, kID3}));
  const Bytes before = io.data;
  io.fail_set_eof = true;
  CAPETagStore store(&io);
  // The flag makes the cut fail, and the store must then keep describing the tags that are still
  // in the file.
  EXPECT_EQ(store.RemoveTags(true), -1);
  EXPECT_EQ(io.data, before);
  EXPECT_TRUE(store.HasID3v1()) << "no re-analysis after a failure";
  EXPECT_EQ(store.Save(), APE::kErrorIOWrite) << "an I/O failure is reported as one";
  EXPECT_EQ(store.LastSaveReport().state, APE::TagSaveState::kRefused);
  EXPECT_EQ(io.data, before);
}

TEST(Save, APEAndID3AreReplacedByAnAPEv2TagAndAnID3v1Tag) {
  const Bytes audio = Audio();
  CFakeIO io(Concat({audio, kTagWithHeader, ID3v1Tag({.title = "From ID3", .year = "1999"})}));
  CAPETagStore store(&io);
  ASSERT_TRUE(store.HasID3v1());
  ASSERT_EQ(store.SetItemText(u"Title", u"New title"), 0);
  ASSERT_EQ(store.Save(), 0);
  CAPETagStore reread(&io);
  EXPECT_TRUE(reread.HasID3v1());
  EXPECT_TRUE(reread.HasAPE());
  EXPECT_EQ(ItemText(reread, u"A"), u"1") << "the APE items stay";
  EXPECT_EQ(ItemText(reread, u"Title"), u"New title");
  // The count at the end covers both tags, the APEv2 one and the 128 bytes of ID3v1 that follow
  // it.
  ASSERT_EQ(io.data.size(), audio.size() + std::size_t(reread.TagBytesAtEnd()));
  EXPECT_TRUE(std::equal(audio.begin(), audio.end(), io.data.begin()));
  const Bytes id3(io.data.end() - 128, io.data.end());
  EXPECT_EQ(id3, ID3v1Tag({.title = "New title", .year = "1999"})) << "fields without an item are kept";
}

TEST(Save, NoItemsLeavesNoTag) {
  const Bytes audio = Audio();
  for (const Bytes& tail : {Bytes{}, kTag, Concat({kTagWithHeader, kID3})}) {
    CFakeIO io(Concat({audio, tail}));
    CAPETagStore store(&io);
    // Saving an empty store amounts to removing the tags, ID3v1 included, and succeeds even where
    // the file had none.
    store.ClearItems();
    EXPECT_EQ(store.Save(), 0);
    EXPECT_EQ(io.data, audio);
  }
}

TEST(Save, RefusesATagNoReaderWouldAccept) {
  CFakeIO io(Concat({Audio(), kTag}));
  const Bytes before = io.data;
  CAPETagStore store(&io);
  // The value alone is 20 bytes under the limit. Its key and item fields add 12 and the item
  // already in the tag adds 11, so the items come to 3 bytes over it.
  const std::string big(std::size_t(APE::kMaxAPETagItemBytes) - 20, 'x');
  // Setting the item succeeds; the size of the whole tag is judged in Save, which refuses before
  // it changes the file.
  ASSERT_EQ(store.SetItemBinary(u"Big", big.data(), static_cast<std::int32_t>(big.size()), APE::kTagItemBinary), 0);
  EXPECT_EQ(store.Save(), -1);
  EXPECT_EQ(io.data, before);
}

TEST(Save, ToAFileByName) {
  vxtest::TempDir dir;
  const auto path = dir.File("t.ape");
  const Bytes audio = Audio();
  vxtest::WriteFile(path, Concat({audio, kTagWithHeader, kID3}));
  {
    CAPETagStore store(vxtest::Wide(path).c_str());
    ASSERT_EQ(store.SetItemText(u"Title", u"New"), 0);
    ASSERT_EQ(store.Save(), 0);
  }
  CAPETagStore reread(vxtest::Wide(path).c_str());
  EXPECT_EQ(ItemText(reread, u"Title"), u"New");
  EXPECT_EQ(ItemText(reread, u"A"), u"1");
  EXPECT_TRUE(reread.HasID3v1());
  const Bytes file = vxtest::ReadFile(path);
  // Hashes what lies before the tags, so a changed, missing or extra audio byte shows.
  EXPECT_EQ(vxtest::Md5Hex(file.data(), file.size() - std::size_t(reread.TagBytesAtEnd())), vxtest::Md5Hex(audio));
}

// ---- Fault injection: a failing Save leaves the file byte for byte as it was. ----

struct FaultCase {
  const char* name;
  Bytes tail;
  bool fail_writes;
  std::int64_t size_limit;  // relative to the original size: -1 none
  bool fail_set_eof;
  bool add_items;           // grow the tag, so the new one is longer than the old
  int fail_set_eof_at = 0;  // > 0: only that cut fails
};

class SaveFaults : public ::testing::TestWithParam<FaultCase> {};

// Runs one failing save, compares the whole file and the position with what they were, then lifts
// the fault and saves from the same store.
TEST_P(SaveFaults, FileUnchanged) {
  const FaultCase& c = GetParam();
  CFakeIO io(Concat({Audio(), c.tail}));
  const Bytes before = io.data;
  io.position = 11;
  CAPETagStore store(&io);
  // Both directions are needed: a longer tag can run out of space, while a shorter one depends on
  // the cut that drops the rest of the old tag.
  if (c.add_items)
    for (int i = 0; i < 10; ++i) {
      const std::string key = "Extra" + std::to_string(i);
      ASSERT_EQ(store.SetItemText(std::u16string(key.begin(), key.end()).c_str(), u"some value text"), 0);
    }
  else
    ASSERT_EQ(store.RemoveItem(store.GetItemCount() - 1), 0);  // shrink the tag
  io.fail_writes = c.fail_writes;
  io.fail_set_eof = c.fail_set_eof;
  io.fail_set_eof_at = c.fail_set_eof_at;
  // A limit of 0 keeps the file from growing past its original size, so whatever a longer tag has
  // overwritten must be put back.
  if (c.size_limit >= 0) io.size_limit = std::int64_t(before.size()) + c.size_limit;
  const int result = store.Save();
  EXPECT_NE(result, 0);
  EXPECT_EQ(io.data, before);
  EXPECT_EQ(io.position, 11);

  // The same store saves fine once the fault is gone.
  io.fail_writes = false;
  io.fail_set_eof = false;
  io.fail_set_eof_at = 0;
  io.size_limit = -1;
  // Works without reading the file again, because the failed save left the edited items in the
  // store and the old tag in the file.
  EXPECT_EQ(store.Save(), 0);
  CAPETagStore reread(&io);
  EXPECT_EQ(reread.GetItemCount(), store.GetItemCount());
}

const Bytes kBigTag = APETag({{"Title", "Song"}, {"Artist", "Band"}, {"Album", "Record"}}, {.header = true});

INSTANTIATE_TEST_SUITE_P(
    Tags, SaveFaults,
    ::testing::Values(FaultCase{"WriteFailsGrowing", kBigTag, true, -1, false, true},
                      FaultCase{"WriteFailsShrinking", kBigTag, true, -1, false, false},
                      FaultCase{"WriteFailsAfterID3", Concat({kBigTag, kID3}), true, -1, false, true},
                      FaultCase{"DiskFullMidWrite", kBigTag, false, 0, false, true},
                      FaultCase{"DiskFullAfterID3", Concat({kBigTag, kID3}), false, 0, false, true},
                      FaultCase{"SetEOFFailsShrinking", kBigTag, false, -1, true, false},
                      FaultCase{"SetEOFFailsAfterID3", Concat({kBigTag, kID3}), false, -1, true, false},
                      // The first cut only checks that the file can be cut; the second comes
                      // after the new tag is in place.
                      FaultCase{"LastCutFailsGrowing", kBigTag, false, -1, false, true, 2},
                      FaultCase{"LastCutFailsShrinking", kBigTag, false, -1, false, false, 2},
                      FaultCase{"LastCutFailsAfterID3", Concat({kBigTag, kID3}), false, -1, false, false, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// When not even the old size can be had back, the end of the file still reads as the new tag.
TEST(SaveFaultsNoTag, NoCutAfterTheNewTagLeavesItReadable) {
  const Bytes audio = Audio();
  CFakeIO io(Concat({audio, kBigTag}));
  CAPETagStore store(&io);
  ASSERT_EQ(store.RemoveItem(store.GetItemCount() - 1), 0);
  ASSERT_EQ(store.SetItemText(u"Title", u"Another song"), 0);
  // One cut succeeds and the later ones fail, unlike the cases above where only the second fails
  // and a further cut can restore the size.
  io.set_eofs_before_failure = 1;
  EXPECT_NE(store.Save(), 0);
  // Only the audio is compared, since bytes of the old tag may remain between it and the new one.
  EXPECT_TRUE(std::equal(audio.begin(), audio.end(), io.data.begin()));
  CAPETagStore reread(&io);
  EXPECT_EQ(reread.GetItemCount(), store.GetItemCount());
  char16_t text[64] = {};
  int capacity = 64;
  ASSERT_EQ(reread.GetItemText(u"Title", text, &capacity), 0);
  EXPECT_EQ(std::u16string(text), u"Another song");
}

TEST(SaveFaultsNoTag, WriteFailureOnAFileWithoutTags) {
  CFakeIO io(Audio());
  const Bytes before = io.data;
  CAPETagStore store(&io);
  ASSERT_EQ(store.SetItemText(u"Title", u"x"), 0);
  // The tag needs 47 bytes, 15 for the item and 32 for the footer, and 10 fit. With no old tag to
  // restore, undoing the save means cutting the file back to the audio.
  io.size_limit = std::int64_t(before.size()) + 10;  // part of the tag fits
  EXPECT_EQ(store.Save(), APE::kIOWriteError);
  EXPECT_EQ(io.data, before);
  io.size_limit = -1;
  io.fail_writes = true;
  EXPECT_EQ(store.Save(), APE::kIOWriteError);
  EXPECT_EQ(io.data, before);
}

}  // namespace
