// Items in memory: lookup, text reading with its capacity protocol, setting and removing.
#include <gtest/gtest.h>

#include <cstring>

#include "codec/APETagStore.h"
#include "tests/tags/TagFixtures.h"

namespace {

using namespace vxtest;
using APE::CAPETagStore;

std::string Value(CAPETagStore& store, const char16_t* key) {
  const int index = store.FindItem(key);
  if (index < 0) return "<none>";
  const APE::CAPETagItem* item = store.GetItem(index);
  return std::string(reinterpret_cast<const char*>(item->GetValue()), std::size_t(item->GetValueSize()));
}

// A key has to match over its whole length, so neither "Titl" nor "Titles" finds "Title". An empty
// or null key gives -1, like a missing one.
TEST(FindItem, IgnoresCaseAndKeepsFirstMatch) {
  CFakeIO io;
  CAPETagStore store(&io);
  ASSERT_EQ(store.SetItemText(u"Title", u"a"), 0);
  ASSERT_EQ(store.SetItemText(u"Artist", u"b"), 0);
  struct {
    const char16_t* key;
    int index;
  } cases[] = {{u"Title", 0}, {u"TITLE", 0},   {u"title", 0}, {u"tItLe", 0}, {u"ARTIST", 1},
               {u"Titl", -1}, {u"Titles", -1}, {u"", -1},     {nullptr, -1}};
  for (const auto& c : cases) EXPECT_EQ(store.FindItem(c.key), c.index) << (c.key ? Utf8(c.key) : "null");
}

// Folding case covers ASCII letters. A conversion that swaps an accented letter for its base
// letter would make both of the first two keys equal to "Abc".
TEST(FindItem, LettersBeyondASCIIAreNotTheirLookAlikes) {
  CFakeIO io;
  CAPETagStore store(&io);
  ASSERT_EQ(store.SetItemText(u"Abc", u"x"), 0);
  EXPECT_EQ(store.FindItem(u"\u00C4bc"), -1);
  EXPECT_EQ(store.FindItem(u"\u00E4BC"), -1);
  EXPECT_EQ(store.FindItem(u"aBC"), 0);
}

TEST(SetItemText, SplitsListsAndDropsOneSpace) {
  struct Case {
    const char16_t* value;
    bool split;
    // Each semicolon turns into a zero byte, and at most one space after it is dropped: "x;  y" is
    // stored as x, zero, space, y. Expected values with zeros need an explicit length, because a
    // literal alone would end at the first one.
    std::string stored;
  } cases[] = {
      {u"Rock; Pop", true, std::string("Rock\0Pop", 8)},
      {u"a; b;c", true, std::string("a\0b\0c", 5)},
      {u"x;  y", true, std::string("x\0 y", 4)},
      {u"x;", true, std::string("x\0", 2)},
      {u";", true, std::string("\0", 1)},
      {u"Rock; Pop", false, "Rock; Pop"},
      {u"Caf\u00E9", false, "Caf\xC3\xA9"},
      {u"\u20AC", false, "\xE2\x82\xAC"},
      {u"\U0001F3B5", false, "\xF0\x9F\x8E\xB5"},
  };
  for (const Case& c : cases) {
    CFakeIO io;
    CAPETagStore store(&io);
    ASSERT_EQ(store.SetItemText(u"K", c.value, c.split), 0);
    EXPECT_EQ(Value(store, u"K"), c.stored) << Utf8(c.value);
    // Zero flags mark the item as plain text, whichever way the value was split.
    EXPECT_EQ(store.GetItem(0)->GetFlags(), 0u);
  }
}

TEST(SetItemText, EightBitForms) {
  CFakeIO io;
  CAPETagStore store(&io);
  // The first flag tells whether the bytes are already UTF-8, the second whether to split. Here
  // the single byte E9 becomes C3 A9 and "; " becomes a zero, so 5 + 1 + 3 = 9 bytes are stored.
  ASSERT_EQ(store.SetItemText(u"Ansi", "Caf\xE9; Bar", false, true), 0);
  EXPECT_EQ(Value(store, u"Ansi"), std::string("Caf\xC3\xA9\0Bar", 9));
  ASSERT_EQ(store.SetItemText(u"Utf8", "Caf\xC3\xA9", true, false), 0);
  EXPECT_EQ(Value(store, u"Utf8"), "Caf\xC3\xA9");
}

TEST(SetItemText, EmptyOrNullValueRemoves) {
  CFakeIO io;
  CAPETagStore store(&io);
  ASSERT_EQ(store.SetItemText(u"A", u"1"), 0);
  ASSERT_EQ(store.SetItemText(u"B", u"2"), 0);
  EXPECT_EQ(store.SetItemText(u"a", u""), 0);
  EXPECT_EQ(store.FindItem(u"A"), -1);
  // Clearing a missing key through SetItemText fails, whereas SetItemBinary reports success for
  // the same request.
  EXPECT_EQ(store.SetItemText(u"A", static_cast<const char16_t*>(nullptr)), -1) << "nothing left to remove";
  EXPECT_EQ(store.SetItemText(u"B", "", true, false), 0);
  EXPECT_EQ(store.GetItemCount(), 0);
  EXPECT_EQ(store.SetItemText(nullptr, u"x"), -1);
}

// Replacing keeps the position but takes over the new key spelling and flags. A null value, a zero
// size and a negative size each mean removal, even when the other argument looks usable, as with
// the null value of size 5.
TEST(SetItemBinary, AddReplaceRemoveKeepOrder) {
  CFakeIO io;
  CAPETagStore store(&io);
  ASSERT_EQ(store.SetItemBinary(u"A", "1", 1, 0), 0);
  ASSERT_EQ(store.SetItemBinary(u"B", "2", 1, 0), 0);
  ASSERT_EQ(store.SetItemBinary(u"C", "3", 1, 0), 0);
  ASSERT_EQ(store.SetItemBinary(u"b", "22", 2, APE::kTagItemBinary), 0);  // replaced in place
  EXPECT_EQ(store.GetItem(1)->GetKey(), u"b");
  EXPECT_EQ(store.GetItem(1)->GetFlags(), APE::kTagItemBinary);
  EXPECT_EQ(Value(store, u"B"), "22");
  EXPECT_EQ(store.SetItemBinary(u"A", nullptr, 5, 0), 0);  // removal closes the gap
  EXPECT_EQ(store.GetItemCount(), 2);
  EXPECT_EQ(store.GetItem(0)->GetKey(), u"b");
  EXPECT_EQ(store.SetItemBinary(u"C", "x", 0, 0), 0);
  EXPECT_EQ(store.SetItemBinary(u"Z", "x", -3, 0), 0) << "removing a missing item succeeds";
  EXPECT_EQ(store.GetItemCount(), 1);
  EXPECT_EQ(store.SetItemBinary(nullptr, "x", 1, 0), -1);
}

// Accepted keys stay within printable ASCII, 0x20 to 0x7E. The last key covers both ends of that
// range, the space and the tilde; 0x7F is already refused.
TEST(SetItemBinary, RefusesKeysThatCannotBeWrittenBack) {
  CFakeIO io;
  CAPETagStore store(&io);
  for (const char16_t* key : {u"Caf\u00E9", u"tab\there", u"del\u007F", u"\u4E2D"})
    EXPECT_EQ(store.SetItemBinary(key, "v", 1, 0), -1) << Utf8(key);
  EXPECT_EQ(store.GetItemCount(), 0);
  EXPECT_EQ(store.SetItemBinary(u" !~Key (x)", "v", 1, 0), 0);
}

// The limit applies to new keys alone: a full store still takes a new value for "k7", which
// matches "K7", and one removal makes room for one more item.
TEST(SetItemBinary, NeverMoreThan256Items) {
  CFakeIO io;
  CAPETagStore store(&io);
  for (int i = 0; i < APE::kMaxTagItems; ++i) {
    const std::string key = std::string(1, 'K').append(std::to_string(i));  // not "K" + ...: GCC 12 -Wrestrict
    ASSERT_EQ(store.SetItemBinary(std::u16string(key.begin(), key.end()).c_str(), "v", 1, 0), 0);
  }
  EXPECT_EQ(store.SetItemBinary(u"One more", "v", 1, 0), -1);
  EXPECT_EQ(store.GetItemCount(), APE::kMaxTagItems);
  EXPECT_EQ(store.FindItem(u"One more"), -1);
  EXPECT_EQ(store.SetItemBinary(u"k7", "new", 3, 0), 0) << "replacing still works when full";
  EXPECT_EQ(Value(store, u"K7"), "new");
  EXPECT_EQ(store.RemoveItem(0), 0);
  EXPECT_EQ(store.SetItemBinary(u"One more", "v", 1, 0), 0);
}

// The read-only flag blocks changes made by key, including removal through SetItemBinary.
// ClearItems and RemoveItem ignore it.
TEST(ReadOnlyItems, CannotBeReplacedButCanBeRemovedAndCleared) {
  CFakeIO io(Concat({Audio(), APETag({{"Locked", "old", APE::kTagItemReadOnly}, {"Free", "f", 0}})}));
  CAPETagStore store(&io);
  EXPECT_EQ(store.SetItemText(u"Locked", u"new"), -1);
  EXPECT_EQ(store.SetItemBinary(u"LOCKED", "x", 1, 0), -1);
  EXPECT_EQ(store.SetItemBinary(u"Locked", nullptr, 0, 0), -1) << "a removal through SetItemBinary is a change too";
  EXPECT_EQ(Value(store, u"Locked"), "old");
  EXPECT_EQ(store.ClearItems(), 0);
  EXPECT_EQ(store.GetItemCount(), 0);

  // ClearItems changed only the first store's memory, as nothing was saved, so a new store on the
  // same data finds both items again.
  CAPETagStore again(&io);
  EXPECT_EQ(again.RemoveItem(again.FindItem(u"Locked")), 0);
  EXPECT_EQ(again.GetItemCount(), 1);
}

// Valid indexes run from 0 to count - 1. The -1 that FindItem gives for a missing key is therefore
// refused as well.
TEST(RemoveItem, IndexOutsideTheItems) {
  CFakeIO io;
  CAPETagStore store(&io);
  ASSERT_EQ(store.SetItemText(u"A", u"1"), 0);
  EXPECT_EQ(store.RemoveItem(-1), -1);
  EXPECT_EQ(store.RemoveItem(1), -1);
  EXPECT_EQ(store.RemoveItem(0), 0);
  EXPECT_EQ(store.RemoveItem(0), -1);
}

// ---- GetItemText -----------------------------------------------------------------

struct TextCase {
  const char* name;
  std::string value;  // raw stored bytes
  std::uint32_t flags;
  std::int32_t version;  // of the tag holding the item
  // Counted in char16_t units, not bytes.
  int capacity;
  int result;
  std::u16string text;
  // On success each text piece counts with its own terminator, plus two units for a separator:
  // "Rock" 5 and "; Pop" 6 make 11, although the joined string needs 10. When text does not fit,
  // this is the value size plus 65 in these cases, such as 8 + 65 = 73.
  int capacity_out;
};

class GetItemText : public ::testing::TestWithParam<TextCase> {};

TEST_P(GetItemText, Protocol) {
  const TextCase& c = GetParam();
  CFakeIO io(Concat({Audio(), APETag({{"K", c.value, c.flags}}, {.version = c.version})}));
  CAPETagStore store(&io);
  ASSERT_EQ(store.GetItemCount(), 1);
  // The extra units hold a marker, so a write just past the stated capacity shows up.
  std::vector<char16_t> buffer(static_cast<std::size_t>(c.capacity) + 8, u'#');
  int capacity = c.capacity;
  EXPECT_EQ(store.GetItemText(u"k", buffer.data(), &capacity), c.result);
  EXPECT_EQ(capacity, c.capacity_out);
  // Reads up to the first zero, so a case passes only if the text is terminated, also when the
  // call fails.
  EXPECT_EQ(std::u16string(buffer.data()), c.text);
  EXPECT_EQ(buffer[std::size_t(c.capacity)], u'#') << "nothing written past the capacity";
}

// Binary values are copied as raw bytes into char16_t units, low byte first: 89 50 becomes U+5089
// and 4E 47 becomes U+474E. These two units and a terminator need a capacity of 3.
const std::string kPng("\x89PNG", 4);

// Text needs room for a separator even before its first piece: "ab" fails at 4 and fits at 5,
// though it uses 3. Pieces that fitted before a 5000 stay in the buffer, which is why "Rock"
// remains. A separator is added once there is text before it, so a leading empty piece adds none.
// Binary and external items in a version 2000 tag fail with -1 instead, and version 1000 items are
// read as ANSI text whatever their flags.
INSTANTIATE_TEST_SUITE_P(
    Tags, GetItemText,
    ::testing::Values(TextCase{"RockPop", std::string("Rock\0Pop", 8), 0, 2000, 256, 0, u"Rock; Pop", 11},
                      TextCase{"RockPopExactFit", std::string("Rock\0Pop", 8), 0, 2000, 11, 0, u"Rock; Pop", 11},
                      TextCase{"RockPopOneShort", std::string("Rock\0Pop", 8), 0, 2000, 10, 5000, u"Rock", 73},
                      TextCase{"CapacityOne", "ab", 0, 2000, 1, 5000, u"", 67},
                      TextCase{"Single", "ab", 0, 2000, 5, 0, u"ab", 3},
                      TextCase{"SingleTooShort", "ab", 0, 2000, 4, 5000, u"", 67},
                      TextCase{"TrailingZeroAddsNoPiece", std::string("a\0", 2), 0, 2000, 64, 0, u"a", 2},
                      TextCase{"EmptyPieceInside", std::string("a\0\0b", 4), 0, 2000, 64, 0, u"a; ; b", 9},
                      TextCase{"LeadingEmptyPiece", std::string("\0b", 2), 0, 2000, 64, 0, u"b", 3},
                      TextCase{"Utf8", "Caf\xC3\xA9", 0, 2000, 64, 0, u"Caf\u00E9", 5},
                      TextCase{"Utf8FourBytes", "\xF0\x9F\x8E\xB5!", 0, 2000, 64, 0, u"\U0001F3B5!", 4},
                      TextCase{"Utf8OverlongZero", "a\xC0\x80", 0, 2000, 64, 0, u"a\u00C0\u0080", 4},
                      TextCase{"AnsiInVersion1000", "Caf\xE9", 0, 1000, 64, 0, u"Caf\u00E9", 5},
                      TextCase{"BinaryAsTextInVersion1000", "ab", APE::kTagItemBinary, 1000, 64, 0, u"ab", 3},
                      TextCase{"BinaryCopiedRaw", kPng, APE::kTagItemBinary, 2000, 3, 0, u"\u5089\u474E", 3},
                      TextCase{"BinaryTooLarge", kPng, APE::kTagItemBinary, 2000, 2, -1, u"", 3},
                      TextCase{"BinaryCapacityOne", "a", APE::kTagItemBinary, 2000, 1, -1, u"", 1},
                      TextCase{"BinaryOddSizeFits", "abc", APE::kTagItemBinary, 2000, 3, 0, u"\u6261\u0063", 2},
                      TextCase{"BinaryOddSizeAsksForEnough", "abc", APE::kTagItemBinary, 2000, 2, -1, u"", 3},
                      TextCase{"ExternalIsRawToo", "ab", APE::kTagItemExternal, 2000, 8, 0, u"\u6261", 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GetItemTextErrors, BadArgumentsAndMissingItems) {
  CFakeIO io;
  CAPETagStore store(&io);
  ASSERT_EQ(store.SetItemText(u"A", u"text"), 0);
  char16_t buffer[8];
  int capacity = 8;
  EXPECT_EQ(store.GetItemText(u"A", nullptr, &capacity), -1);
  EXPECT_EQ(store.GetItemText(u"A", buffer, nullptr), -1);
  capacity = 0;
  EXPECT_EQ(store.GetItemText(u"A", buffer, &capacity), -1);
  capacity = -4;
  EXPECT_EQ(store.GetItemText(u"A", buffer, &capacity), -1);

  // Filled with a marker first, so that the zeros checked below can come only from the call.
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  capacity = 8;
  EXPECT_EQ(store.GetItemText(u"Missing", buffer, &capacity), -1);
  EXPECT_EQ(capacity, 0);
  for (char16_t unit : buffer) EXPECT_EQ(unit, 0) << "the whole buffer is zeroed";
}

TEST(GetItemTextErrors, ReturnedCapacityIsEnoughForTheRetry) {
  // Many short values joined by "; " grow past value size + 65.
  std::string many;
  // Builds 79 bytes: one "a", then 39 pairs of a zero and "a". By the count in the table above
  // they need 2 + 39 * 4 = 158 units, more than 79 + 65 = 144.
  for (int i = 0; i < 40; ++i) many += std::string(i ? "\0a" : "a", i ? 2 : 1);
  const std::string values[] = {many, std::string("Rock\0Pop", 8), "ab", std::string(300, 'x'), std::string(100, '\0')};
  for (const std::string& value : values) {
    CFakeIO io(Concat({Audio(), APETag({{"K", value}})}));
    CAPETagStore store(&io);
    std::vector<char16_t> small(2);
    int capacity = 2;
    ASSERT_EQ(store.GetItemText(u"K", small.data(), &capacity), 5000);
    ASSERT_GE(capacity, static_cast<int>(value.size()) + 65);
    // Uses exactly the capacity handed back, with no extra room, so an answer that is too small
    // would fail the retry.
    std::vector<char16_t> big(static_cast<std::size_t>(capacity));
    EXPECT_EQ(store.GetItemText(u"K", big.data(), &capacity), 0) << value.size();
  }
}

TEST(GetItemTextVersions, ItemsTheStoreMadeDecodeAsUtf8WithoutAnAPETag) {
  // No tag at all, then an ID3v1 tag: both leave version -1; the items hold UTF-8.
  CFakeIO none(Audio());
  CAPETagStore fresh(&none);
  ASSERT_EQ(fresh.APEVersion(), -1);
  ASSERT_EQ(fresh.SetItemText(u"Title", u"Caf\u00E9 \u20AC"), 0);
  EXPECT_EQ(ItemText(fresh, u"Title"), u"Caf\u00E9 \u20AC");

  CFakeIO id3(Concat({Audio(), ID3v1Tag({.title = "Caf\xE9"})}));
  CAPETagStore from_id3(&id3);
  ASSERT_EQ(from_id3.APEVersion(), -1);
  // The title is converted while the ID3v1 tag is read: its single byte E9 is already stored as C3
  // A9, so decoding it as ANSI later would convert it twice.
  EXPECT_EQ(Value(from_id3, u"Title"), "Caf\xC3\xA9");
  EXPECT_EQ(ItemText(from_id3, u"Title"), u"Caf\u00E9");
}

}  // namespace
