// Reading: which tag form is found, footer validation, item loading, ID3v1 fields.
#include <gtest/gtest.h>

#include "codec/APETagStore.h"
#include "tests/tags/TagFixtures.h"

namespace {

using namespace vxtest;
using APE::CAPETagStore;

// Checks what a tag store finds in a file that ends in an APE tag, an ID3v1 tag, both or neither.
// Most tests join audio bytes and a built tag into an in-memory file, construct a store over it,
// which reads the tags at once unless told not to, and compare the store's answers. Items are
// copied out of the store into plain views, so that a whole list can be compared in order. The
// parameterized suites hold the edge cases for ID3v1 fields, footers and item bytes as table rows.
// The last test opens real files by name.
struct ItemView {
  std::string key;
  std::string value;
  std::uint32_t flags;
  bool operator==(const ItemView&) const = default;
};

std::vector<ItemView> Items(CAPETagStore& store) {
  std::vector<ItemView> out;
  for (int i = 0; i < store.GetItemCount(); ++i) {
    const APE::CAPETagItem* item = store.GetItem(i);
    // The value is copied by its stated size, so zero bytes inside a binary value survive the
    // comparison.
    out.push_back({Utf8(item->GetKey()),
                   std::string(reinterpret_cast<const char*>(item->GetValue()), std::size_t(item->GetValueSize())),
                   item->GetFlags()});
  }
  return out;
}

// GoogleTest finds this function through the namespace of ItemView, so it must stay in the same
// one; without it a failed comparison would not show items as readable text.
void PrintTo(const ItemView& v, std::ostream* os) { *os << v.key << "=" << v.value << " (" << v.flags << ")"; }

const std::vector<ItemSpec> kTwoItems = {{"Title", "Song", 0}, {"Artist", "Band", 0}};

TEST(ReadTags, APEv2FooterOnlyAndWithHeader) {
  for (bool header : {false, true}) {
    SCOPED_TRACE(header);
    const Bytes tag = APETag(kTwoItems, {.header = header});
    CFakeIO io(Concat({Audio(), tag}));
    // Any position other than the start or the end would do: it shows that reading the tags puts
    // back the caller's position.
    io.position = 17;
    CAPETagStore store(&io);
    EXPECT_TRUE(store.HasAPE());
    EXPECT_FALSE(store.HasID3v1());
    EXPECT_EQ(store.APEVersion(), 2000);
    // The count covers the header as well. Title takes 8 + 5 + 1 + 4 = 18 bytes, Artist 8 + 6 + 1
    // + 4 = 19 and the footer 32, which makes 69, or 101 with a header.
    EXPECT_EQ(store.TagBytesAtEnd(), static_cast<std::int32_t>(tag.size()));
    EXPECT_EQ(Items(store), (std::vector<ItemView>{{"Title", "Song", 0}, {"Artist", "Band", 0}}));
    EXPECT_EQ(io.position, 17) << "the I/O position is restored";
  }
}

TEST(ReadTags, NoTagAndTinyFiles) {
  // The sizes lie on both sides of the 32 bytes of an APE footer and the 128 bytes of an ID3v1
  // tag, where a read from the end would start before the file or exactly at its first byte.
  for (std::size_t size : {0, 3, 31, 32, 127, 128, 4000}) {
    CFakeIO io(Audio(size));
    CAPETagStore store(&io);
    EXPECT_FALSE(store.HasAPE()) << size;
    EXPECT_FALSE(store.HasID3v1()) << size;
    EXPECT_EQ(store.APEVersion(), -1);
    EXPECT_EQ(store.TagBytesAtEnd(), 0);
    EXPECT_EQ(store.GetItemCount(), 0);
  }
}

TEST(ReadTags, TheAPETagInFrontOfAnID3v1TagGivesTheItems) {
  for (bool header : {false, true}) {
    SCOPED_TRACE(header);
    const Bytes ape = APETag(kTwoItems, {.header = header});
    CFakeIO io(Concat({Audio(), ape, ID3v1Tag({.title = "Other", .track = 7, .genre = 17})}));
    CAPETagStore store(&io);
    EXPECT_TRUE(store.HasID3v1());
    EXPECT_TRUE(store.HasAPE());
    EXPECT_EQ(store.APEVersion(), 2000);
    // Both tags count towards the end of the file, 69 + 128 = 197 bytes without a header, although
    // the items come from the APE tag alone: the ID3v1 title, track and genre do not appear.
    EXPECT_EQ(store.TagBytesAtEnd(), static_cast<std::int32_t>(ape.size()) + 128);
    EXPECT_EQ(Items(store), (std::vector<ItemView>{{"Title", "Song", 0}, {"Artist", "Band", 0}}));
  }
}

TEST(ReadTags, ID3v1FieldsBecomeItemsInOrder) {
  CFakeIO io(Concat({Audio(), ID3v1Tag({.title = "T",
                                        .artist = "A r",
                                        .album = "Al",
                                        .year = "1999",
                                        .comment = "C  ",
                                        .track = 255,
                                        .genre = 0})}));
  CAPETagStore store(&io);
  // The order is the store's own, not that of the ID3v1 layout, which begins with the title. The
  // trailing spaces of the comment are dropped, while the space inside the artist stays.
  EXPECT_EQ(Items(store), (std::vector<ItemView>{{"Artist", "A r", 0},
                                                 {"Album", "Al", 0},
                                                 {"Title", "T", 0},
                                                 {"Comment", "C", 0},
                                                 {"Year", "1999", 0},
                                                 {"Track", "255", 0},
                                                 {"Genre", "Blues", 0}}));
}

// One ID3v1 tag and the text expected under one key.
struct ID3Case {
  const char* name;
  ID3Spec layout;
  const char16_t* key;
  const char16_t* expected;  // null: no such item
};

class ID3Fields : public ::testing::TestWithParam<ID3Case> {};

TEST_P(ID3Fields, Field) {
  const ID3Case& c = GetParam();
  CFakeIO io(Concat({Audio(), ID3v1Tag(c.layout)}));
  CAPETagStore store(&io);
  if (!c.expected) {
    // A blank field gives no item at all, which differs from an item with empty text.
    EXPECT_EQ(store.FindItem(c.key), -1);
  } else {
    EXPECT_EQ(ItemText(store, c.key), c.expected);
  }
}

// Genre 147 is the last with a name; 148 and 255 both read as Undefined. A 30-character title
// fills its field and has no terminator. Trimming affects the end only, so " a b " keeps its
// leading space. Byte 0x80 becoming the euro sign shows that fields are decoded as Windows-1252,
// since Latin-1 has a control character there.
INSTANTIATE_TEST_SUITE_P(
    ReadTags, ID3Fields,
    ::testing::Values(
        ID3Case{"Genre147", {.genre = 147}, u"Genre", u"SynthPop"},
        ID3Case{"Genre148", {.genre = 148}, u"Genre", u"Undefined"},
        ID3Case{"Genre255", {.genre = 255}, u"Genre", u"Undefined"},
        ID3Case{"Genre12", {.genre = 12}, u"Genre", u"Other"}, ID3Case{"TrackZero", {.track = 0}, u"Track", u"0"},
        ID3Case{"Track42", {.track = 42}, u"Track", u"42"},
        ID3Case{"TitleOfThirtySpaces", {.title = std::string(30, ' ')}, u"Title", nullptr},
        ID3Case{"EmptyTitle", {.title = ""}, u"Title", nullptr},
        ID3Case{"FullWidthTitle", {.title = std::string(30, 'x')}, u"Title", u"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
        ID3Case{"InnerSpacesKept", {.title = " a b "}, u"Title", u" a b"},
        ID3Case{"TextStopsAtZero", {.artist = std::string("ab\0cd", 5)}, u"Artist", u"ab"},
        ID3Case{"AnsiField", {.album = "Caf\xE9"}, u"Album", u"Caf\u00E9"},
        ID3Case{"AnsiEuroSign", {.comment = "\x80"}, u"Comment", u"\u20AC"}),
    [](const auto& info) { return std::string(info.param.name); });

struct FooterCase {
  const char* name;
  FooterSpec footer;
  bool valid;
};

class FooterValidation : public ::testing::TestWithParam<FooterCase> {};

TEST_P(FooterValidation, ReadAndRemove) {
  const FooterCase& c = GetParam();
  const Bytes audio = Audio(2000);
  const Bytes tag = APETag(kTwoItems, c.footer);
  CFakeIO io(Concat({audio, tag}));
  CAPETagStore store(&io);
  EXPECT_EQ(store.HasAPE(), c.valid);
  // A rejected footer makes the whole tag unseen: no items, and no bytes counted at the end of the
  // file.
  EXPECT_EQ(store.GetItemCount(), c.valid ? 2 : 0);
  EXPECT_EQ(store.TagBytesAtEnd(), c.valid ? static_cast<std::int32_t>(tag.size()) : 0);
}

// A size or count of -1 keeps the value that fits the built tag. Both parameters are 64 bits wide
// so that 0x80000000 arrives as a positive number, distinct from -1, and becomes negative only
// when the footer field is read as a signed 32-bit value.
FooterSpec Footer(std::int32_t version, std::int64_t size, std::int64_t count, std::uint32_t flags) {
  return FooterSpec{.version = version, .flags = flags, .header = false, .size = size, .count = count};
}

// Limits are tested in pairs where possible: a count of 65536 passes although the tag holds two
// items, and 65537 fails. Size 31 is one byte less than the footer itself. The size of 16 MiB + 33
// is the 32-byte footer plus an item area one byte over 16 MiB.
INSTANTIATE_TEST_SUITE_P(
    ReadTags, FooterValidation,
    ::testing::Values(FooterCase{"Version2000", Footer(2000, -1, -1, 0), true},
                      FooterCase{"Version1000", Footer(1000, -1, -1, 0), true},
                      FooterCase{"Version2001", Footer(2001, -1, -1, 0), false},
                      FooterCase{"Count65536", Footer(2000, -1, 65536, 0), true},
                      FooterCase{"Count65537", Footer(2000, -1, 65537, 0), false},
                      FooterCase{"Size31", Footer(2000, 31, -1, 0), false},
                      FooterCase{"SizeNegative", Footer(2000, 0x80000000u, -1, 0), false},
                      FooterCase{"ItemAreaOver16MiB", Footer(2000, 16 * 1024 * 1024 + 33, -1, 0), false},
                      FooterCase{"Bit29Set", Footer(2000, -1, -1, APE::kTagFlagIsHeader), false},
                      FooterCase{"Bit30NotTested", Footer(2000, -1, -1, APE::kTagFlagWrittenFooter), true}),
    [](const auto& info) { return std::string(info.param.name); });

// The smallest valid tag is a footer alone, so a tag can be present while the item count is zero.
TEST(ReadTags, FooterOfSize32HoldsNoItems) {
  CFakeIO io(Concat({Audio(), APETag(Bytes{}, 0)}));
  CAPETagStore store(&io);
  EXPECT_TRUE(store.HasAPE());
  EXPECT_EQ(store.TagBytesAtEnd(), 32);
  EXPECT_EQ(store.GetItemCount(), 0);
}

TEST(ReadTags, AFailedItemReadKeepsTheTagCountedWithoutItems) {
  const Bytes tag = APETag(kTwoItems, {.header = true});
  CFakeIO io(Concat({Audio(), tag}));
  io.reads_before_failure = 2;  // the ID3v1 probe and the footer succeed, the items fail
  CAPETagStore store(&io);
  EXPECT_TRUE(store.HasAPE());
  // The length comes from the footer, so it is known even when the items cannot be read.
  EXPECT_EQ(store.TagBytesAtEnd(), static_cast<std::int32_t>(tag.size()));
  EXPECT_EQ(store.GetItemCount(), 0);
}

struct LoadCase {
  const char* name;
  Bytes items;                    // raw item bytes
  std::int32_t count;             // footer item count
  std::vector<std::string> keys;  // keys loaded, in order
};

class ItemLoading : public ::testing::TestWithParam<LoadCase> {};

TEST_P(ItemLoading, Keys) {
  const LoadCase& c = GetParam();
  CFakeIO io(Concat({Audio(), APETag(c.items, c.count)}));
  CAPETagStore store(&io);
  std::vector<std::string> keys;
  // Only keys are compared, so a replaced item shows by its spelling: "a" in the place of "A"
  // means that the later item took over the slot, key included.
  for (const ItemView& v : Items(store)) keys.push_back(v.key);
  EXPECT_EQ(keys, c.keys);
}

// Joins items without a footer, so that a row can state a count that does not match them.
Bytes Raw(std::initializer_list<ItemSpec> items) {
  Bytes out;
  for (const ItemSpec& i : items) {
    const Bytes b = ItemBytes(i);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

// Keys may hold bytes 0x20 to 0x7E; the first key outside that range ends loading, and the items
// before it stay. An item with an empty value deletes an earlier one whose key matches regardless
// of case, so A, B, empty a leaves B. A duplicate of a read-only item (flag 1) is not skipped but
// ends loading, so C is lost as well.
INSTANTIATE_TEST_SUITE_P(
    ReadTags, ItemLoading,
    ::testing::Values(
        LoadCase{"Plain", Raw({{"A", "1"}, {"B", "2"}, {"C", "3"}}), 3, {"A", "B", "C"}},
        // A writer that counted too few still wrote the items after the count.
        LoadCase{"CountTooLowLoadsEveryItem", Raw({{"A", "1"}, {"B", "2"}, {"C", "3"}}), 2, {"A", "B", "C"}},
        LoadCase{"CountZeroLoadsEveryItem", Raw({{"A", "1"}, {"B", "2"}}), 0, {"A", "B"}},
        LoadCase{"CountBeyondTheItems", Raw({{"A", "1"}, {"B", "2"}}), 65536, {"A", "B"}},
        LoadCase{"Key7FEndsLoading", Raw({{"A", "1"}, {"B\x7F", "2"}, {"C", "3"}}), 3, {"A"}},
        LoadCase{"Key80EndsLoading", Raw({{"A", "1"}, {"\x80", "2"}, {"C", "3"}}), 3, {"A"}},
        LoadCase{"Key1FEndsLoading", Raw({{"A", "1"}, {"x\x1F", "2"}, {"C", "3"}}), 3, {"A"}},
        LoadCase{"PrintableEdgesAccepted", Raw({{" ~", "1"}}), 1, {" ~"}},
        LoadCase{"EmptyKeyAccepted", Raw({{"", "1"}, {"B", "2"}}), 2, {"", "B"}},
        LoadCase{"LaterDuplicateReplacesInPlace", Raw({{"A", "1"}, {"B", "2"}, {"a", "3"}}), 3, {"a", "B"}},
        LoadCase{"ZeroSizeRemovesEarlierItem", Raw({{"A", "1"}, {"B", "2"}, {"a", ""}}), 3, {"B"}},
        LoadCase{"ZeroSizeNewKeyNotStored", Raw({{"A", ""}, {"B", "2"}}), 2, {"B"}},
        LoadCase{"ReadOnlyDuplicateEndsLoading", Raw({{"A", "1", 1}, {"a", "2"}, {"C", "3"}}), 3, {"A"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadTags, KeyWithoutTerminatorBeforeTheValueEndsLoading) {
  // The second item claims a value size that leaves its key no room for the zero byte.
  Bytes items = Raw({{"A", "1"}});
  const Bytes bad = ItemBytes({"KEY", "VALUE"});
  Bytes broken = bad;
  // The item has 8 + 3 + 1 + 5 = 17 bytes, so this writes 17 - 8 - 3 = 6 into the low byte of the
  // little-endian size, in place of 5. That leaves 17 - 8 - 6 = 3 bytes for the key, which are K,
  // E and Y with no zero.
  broken[0] = static_cast<std::uint8_t>(bad.size() - 8 - 3);  // value size reaches into the key's zero
  items.insert(items.end(), broken.begin(), broken.end());
  CFakeIO io(Concat({Audio(), APETag(items, 2)}));
  CAPETagStore store(&io);
  // This must stop the test on failure, since the next line dereferences the first item.
  ASSERT_EQ(store.GetItemCount(), 1);
  EXPECT_EQ(store.GetItem(0)->GetKey(), u"A");
}

TEST(ReadTags, ItemsKeepTheirFlagsAndTwoZeroBytesAfterTheValue) {
  CFakeIO io(Concat({Audio(), APETag({{"Cover", std::string("n\0\x89PNG", 5), APE::kTagItemBinary},
                                      {"Link", "http://x", APE::kTagItemExternal | APE::kTagItemReadOnly}})}));
  CAPETagStore store(&io);
  ASSERT_EQ(store.GetItemCount(), 2);
  const APE::CAPETagItem* cover = store.GetItem(0);
  EXPECT_EQ(cover->GetType(), APE::kTagItemBinary);
  EXPECT_EQ(cover->GetValueSize(), 5);
  // Index 5 is the first byte past the value. In the file the next item begins there, so the two
  // zeros come from the store's own copy.
  EXPECT_EQ(cover->GetValue()[5], 0);
  EXPECT_EQ(cover->GetValue()[6], 0);
  // The type is read apart from the read-only bit, although both are set in the same flags word.
  EXPECT_EQ(store.GetItem(1)->GetType(), APE::kTagItemExternal);
  EXPECT_TRUE(store.GetItem(1)->IsReadOnly());
  EXPECT_EQ(store.GetItem(2), nullptr);
  EXPECT_EQ(store.GetItem(-1), nullptr);
}

TEST(ReadTags, NoMoreThan256DistinctKeysAreLoaded) {
  std::vector<ItemSpec> items;
  // Not "K" + std::to_string(i): GCC 12 at -O3 warns falsely (-Wrestrict) on a literal + temporary.
  for (int i = 0; i < 300; ++i) items.push_back({std::string(1, 'K').append(std::to_string(i)), "v"});
  // K0 to K255 fill the 256 places and K256 ends loading, so this last item cannot replace the
  // first, which keeps the value "v".
  items.push_back({"K0", "replaced"});  // a duplicate after the limit is not reached either
  CFakeIO io(Concat({Audio(), APETag(items)}));
  CAPETagStore store(&io);
  ASSERT_EQ(store.GetItemCount(), APE::kMaxTagItems);
  EXPECT_EQ(Utf8(store.GetItem(255)->GetKey()), "K255");
  EXPECT_EQ(ItemText(store, u"K0"), u"v");
}

TEST(ReadTags, ReadTagsAgainReplacesTheItems) {
  CFakeIO io(Concat({Audio(), APETag(kTwoItems)}));
  CAPETagStore store(&io);
  ASSERT_EQ(store.SetItemText(u"Extra", u"x"), 0);
  // The added item was not saved, so reading the file again discards it along with the other items
  // in memory.
  EXPECT_EQ(store.ReadTags(), 0);
  EXPECT_EQ(store.GetItemCount(), 2);
  EXPECT_EQ(store.FindItem(u"Extra"), -1);
}

TEST(ReadTags, NotAnalysedUntilItemsAreNeeded) {
  CFakeIO io(Concat({Audio(), APETag(kTwoItems)}));
  CAPETagStore store(&io, false);
  // Asking for the tag or its length does not start the analysis, so both answers are still those
  // of a file without a tag. FindItem does start it, and HasAPE then changes to true.
  EXPECT_FALSE(store.HasAPE());
  EXPECT_EQ(store.TagBytesAtEnd(), 0);
  EXPECT_EQ(store.FindItem(u"artist"), 1);
  EXPECT_TRUE(store.HasAPE());

  // Clearing an unanalysed store analyses it first, so the cleared items stay cleared.
  CAPETagStore cleared(&io, false);
  EXPECT_EQ(cleared.ClearItems(), 0);
  EXPECT_TRUE(cleared.HasAPE());
  EXPECT_EQ(cleared.GetItemCount(), 0);
  EXPECT_EQ(cleared.Save(), 0);
  // Saving a store with no items removes the tag entirely and leaves the audio, with no empty tag
  // behind.
  EXPECT_EQ(io.data, Audio());
}

TEST(ReadTags, ConstructionFromAFileName) {
  // Declared before the stores so that it is destroyed after them, and the folder is removed once
  // they have let go of the file.
  vxtest::TempDir dir;
  const auto path = dir.File("t.ape");
  const Bytes tag = APETag(kTwoItems, {.header = true});
  vxtest::WriteFile(path, Concat({Audio(), tag}));
  CAPETagStore store(vxtest::Wide(path).c_str());
  EXPECT_TRUE(store.HasAPE());
  EXPECT_EQ(store.TagBytesAtEnd(), static_cast<std::int32_t>(tag.size()));
  EXPECT_EQ(ItemText(store, u"TITLE"), u"Song");

  // Construction does not report the missing file: the store just looks empty, and the failure
  // shows in the results of Save and RemoveTags.
  CAPETagStore missing(vxtest::Wide(dir.File("absent.ape")).c_str());
  EXPECT_FALSE(missing.HasAPE());
  EXPECT_EQ(missing.GetItemCount(), 0);
  EXPECT_NE(missing.Save(), 0);
  EXPECT_NE(missing.RemoveTags(false), 0);
}

}  // namespace
