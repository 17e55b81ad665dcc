/*
 * Pins a map from case-insensitive keys to string values, with typed access and a text form.
 * Numbers and pointers are stored as text, so the setters and getters meet in the formatting and
 * parsing of strings. The token form writes each piece as its length, a colon and the text, first
 * the number of entries and then key and value in turn. Loading replaces the old entries and moves
 * a position through the text. The inner map exists only while there are entries, and iteration
 * order depends on hashes and insertions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "tests/toolkit/StringTestSupport.h"
#include "toolkit/VXPropertyMap.h"

namespace {

using vxtest::Text;
using Entries = std::vector<std::pair<std::u16string, std::u16string>>;

Entries EntriesOf(const VXPropertyMap& map) {
  Entries out;
  map.ForEach([&](const VXString& k, const VXString& v) { out.emplace_back(Text(k), Text(v)); });
  return out;
}

// Passing false keeps an empty value as an entry; with true the key would be removed.
void Put(VXPropertyMap& map, const char16_t* key, const char16_t* value) { map.Set(key, VXString(value), false); }

std::u16string Tokens(const VXPropertyMap& map) {
  VXString out;
  map.SaveTokens(out, true);
  return Text(out);
}

TEST(VXPropertyMapTest, KeysIgnoreCaseAndKeepTheirFirstText) {
  VXPropertyMap map;
  Put(map, u"Title", u"one");
  EXPECT_TRUE(map.Contains(u"TITLE"));
  EXPECT_EQ(Text(map.Get(u"TITLE", nullptr)), u"one");
  Put(map, u"TITLE", u"two");
  EXPECT_EQ(EntriesOf(map), (Entries{{u"Title", u"two"}}));
}

TEST(VXPropertyMapTest, EmptyValueWithRemovalDropsTheMap) {
  VXPropertyMap map;
  EXPECT_EQ(map.GetMap(), nullptr);
  EXPECT_FALSE(map.Contains(u""));
  Put(map, u"a", u"1");
  Put(map, u"b", u"");  // kept: no removal asked
  // Only the entry for a goes. The inner map stays because b is present, although its value is
  // empty.
  EXPECT_TRUE(map.Set(u"a", VXString(), true));
  EXPECT_TRUE(map.Contains(u"b"));
  EXPECT_TRUE(map.Set(u"B", VXString(), true));
  // The last entry is gone and the inner map with it, so the lookups below run without one.
  EXPECT_EQ(map.GetMap(), nullptr);
  for (const char16_t* key : {u"a", u"b", u""}) EXPECT_FALSE(map.Contains(key));
  // Removing an absent key this way still returns true and creates no inner map, whereas Remove
  // returns false for an absent key.
  EXPECT_TRUE(map.Set(u"missing", VXString(), true));
  EXPECT_EQ(map.GetMap(), nullptr);

  Put(map, u"x", u"1");
  EXPECT_FALSE(map.Remove(u"y"));
  EXPECT_TRUE(map.Remove(u"X"));
  EXPECT_EQ(map.GetMap(), nullptr);
  EXPECT_FALSE(map.Remove(u"x"));
}

TEST(VXPropertyMapTest, TypedGetters) {
  VXPropertyMap map;
  Put(map, u"number", u"12abc");
  Put(map, u"word", u"abc");
  Put(map, u"hex", u"0x1F");
  Put(map, u"upperHex", u"0X1F");  // only a lower-case x is skipped
  Put(map, u"plainHex", u"ff");
  Put(map, u"real", u"-2.5e1");
  Put(map, u"comma", u"0,25");

  EXPECT_EQ(map.GetInt(u"missing", 7), 7);
  // The default takes the same way through text as a stored value, so the smallest 32-bit integer
  // comes back one higher.
  EXPECT_EQ(map.GetInt(u"missing", std::numeric_limits<std::int32_t>::min()),
            std::numeric_limits<std::int32_t>::min() + 1)
      << "ParseInt saturates at -2,147,483,647";
  EXPECT_EQ(map.GetInt(u"NUMBER", 7), 12);
  EXPECT_EQ(map.GetInt(u"word", 7), 0);  // present: whatever ParseInt makes of it

  EXPECT_EQ(map.GetPointer(u"hex", 0), 31u);
  EXPECT_EQ(map.GetPointer(u"upperHex", 0), 0u);
  EXPECT_EQ(map.GetPointer(u"plainHex", 0), 255u);
  // Defaults with high bits set must survive the way through text in full; a 32-bit step would
  // lose or smear the upper half.
  EXPECT_EQ(map.GetPointer(u"missing", 0xFEDCBA9876543210u), 0xFEDCBA9876543210u);
  EXPECT_EQ(map.GetPointer(u"missing", 0xFFFFFFFF80000000u), 0xFFFFFFFF80000000u);

  EXPECT_EQ(map.GetDouble(u"real", 0), -25.0);
  // Both '.' and ',' are read as the separator, whatever the locale writes.
  EXPECT_EQ(map.GetDouble(u"comma", 0), 0.25);
  EXPECT_EQ(map.GetDouble(u"missing", 1.125), 1.125);
  EXPECT_EQ(map.GetDouble(u"missing", -3.0), -3.0);

  EXPECT_EQ(Text(map.Get(u"missing", nullptr)), u"");
  EXPECT_EQ(Text(map.Get(u"missing", u"\uFEFFx")), u"\uFEFFx");  // no byte-order handling
}

TEST(VXPropertyMapTest, TypedSetters) {
  VXPropertyMap map;
  struct Case {
    // A lambda without captures converts to a plain function pointer, so rows with different
    // setters share one type.
    void (*set)(VXPropertyMap&);
    const char16_t* text;
  } cases[] = {
      {[](VXPropertyMap& m) { m.SetPointer(u"v", 255); }, u"00000000000000FF"},
      {[](VXPropertyMap& m) { m.SetPointer(u"v", ~std::uint64_t{0}); }, u"FFFFFFFFFFFFFFFF"},
      {[](VXPropertyMap& m) { m.SetPointer(u"v", 0xFFFFFFFF00000001u); }, u"FFFFFFFF00000001"},
      {[](VXPropertyMap& m) { m.SetInt(u"v", -42); }, u"-42"},
      {[](VXPropertyMap& m) { m.SetInt(u"v", std::numeric_limits<std::int32_t>::min()); }, u"-2147483648"},
      {[](VXPropertyMap& m) { m.SetDouble(u"v", 3.0); }, u"3"},
      {[](VXPropertyMap& m) { m.SetDouble(u"v", 0.125); }, u"0.125"},
  };
  for (const Case& c : cases) {
    c.set(map);
    std::u16string expected = c.text;
    // The rows are written with '.', while SetDouble uses the separator of the process, so the
    // expected text is adapted before comparing.
    for (auto& u : expected)
      if (u == u'.') u = VXString::DecimalSeparator();
    EXPECT_EQ(Text(map.Get(u"v", nullptr)), expected);
  }
}

// The token form of one map, and the maps that token texts give.
TEST(VXPropertyMapTest, TokenForm) {
  VXPropertyMap map;
  EXPECT_EQ(Tokens(map), u"(1:0)");
  Put(map, u"Name", u"x");
  // Reads as one entry, then a key of 4 units and a value of 1 unit.
  EXPECT_EQ(Tokens(map), u"(1:1)(4:Name)(1:x)");
  VXString out(u"kept");
  map.SaveTokens(out, false);
  // SaveTokens appends to what is there. With false it leaves the entries out and writes a count
  // of 0, although the map holds Name.
  EXPECT_EQ(Text(out), u"kept(1:0)");

  struct Case {
    const char16_t* text;
    Entries entries;
    // Where reading stops. A count of 0, a negative one or one that is no number ends the load
    // right after its token: "(2:-3)" is 6 units long, so the position is 6. In "(9:b)" the length
    // runs past the end of the text, and reading stops behind the colon, at 13. Because a pair
    // that reads nothing ends the loop, a count of 2147483647 does not run that many rounds.
    std::int32_t position;
  } cases[] = {
      {u"(1:2)(1:a)(1:1)(1:b)(1:2)", {{u"a", u"1"}, {u"b", u"2"}}, 25},
      {u"(1:2)(1:a)(1:1)(1:b)(1:2)(1:c)", {{u"a", u"1"}, {u"b", u"2"}}, 25},  // the rest is left
      {u"", {}, 0},
      {u"(1:0)(1:a)(1:1)", {}, 5},
      {u"(2:-3)(1:a)(1:1)", {}, 6},
      {u"(1:x)(1:a)(1:1)", {}, 5},
      // Unreadable tokens store empty keys or values; a pair that reads nothing ends it.
      {u"(1:3)(1:a)", {{u"", u""}, {u"a", u""}}, 10},
      {u"(1:2)(1:a)(9:b)", {{u"", u""}, {u"a", u""}}, 13},
      {u"(10:2147483647)", {{u"", u""}}, 15},
      {u"(10:2147483647)(1:k)(1:v)", {{u"", u""}, {u"k", u"v"}}, 25},
      {u"(10:2147483647)(1:k)(1:v)(5", {{u"", u""}, {u"k", u"v"}}, 27},
  };
  for (const Case& c : cases) {
    VXPropertyMap loaded;
    // An entry from before, which must be gone after each load, even one from empty text.
    Put(loaded, u"old", u"gone");
    std::int32_t position = 0;
    loaded.LoadTokensAt(VXString(c.text), position);
    Entries entries = EntriesOf(loaded);  // sorted: the order is another test's
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, c.entries) << Text(VXString(c.text)).size();
    EXPECT_EQ(position, c.position) << Text(VXString(c.text)).size();
  }

  // From inside a longer text.
  const VXString text(u"head(1:1)(1:k)(1:v)tail");
  std::int32_t position = 4;
  map.LoadTokensAt(text, position);
  EXPECT_EQ(EntriesOf(map), (Entries{{u"k", u"v"}}));
  // Starts behind "head" at 4 and reads three tokens of 5 units; "tail" is left for the caller.
  EXPECT_EQ(position, 19);
  map.LoadTokens(VXString(u"(1:1)(1:z)(0:)"));
  EXPECT_EQ(EntriesOf(map), (Entries{{u"z", u""}}));
}

// Iteration order decides SaveTokens and Dump: single-unit keys hash to their unit, so 16
// keys fill 7 buckets as chains and the 17th spreads them over 31 buckets in unit order.
TEST(VXPropertyMapTest, OrderAfterRehashes) {
  VXPropertyMap map;
  Put(map, u"a", u"1");
  Put(map, u"b", u"2");
  EXPECT_EQ(Tokens(map), u"(1:2)(1:b)(1:2)(1:a)(1:1)");
  EXPECT_EQ(Text(map.Dump(u"<", u">\n")), u"<b: 2>\n<a: 1>\n");

  for (char16_t c = u'c'; c <= u'p'; ++c) Put(map, std::u16string(1, c).c_str(), u"");
  std::u16string order;
  map.ForEach([&](const VXString& k, const VXString&) { order += Text(k); });
  // Keys b, i and p are 98, 105 and 112, all multiples of 7, so they share bucket 0 and come
  // first; a, h and o share bucket 6 and come before nothing else.
  EXPECT_EQ(order, u"bipcjdkelfmgnaho");
  Put(map, u"q", u"");
  order.clear();
  map.ForEach([&](const VXString& k, const VXString&) { order += Text(k); });
  // With 31 buckets, a falls in bucket 4 and q in bucket 20, and the keys between them each have a
  // bucket of their own.
  EXPECT_EQ(order, u"abcdefghijklmnopq");
  EXPECT_EQ(Tokens(map).substr(0, 16), u"(2:17)(1:a)(1:1)");
}

TEST(VXPropertyMapTest, SameAsAndAssign) {
  VXPropertyMap a, b;
  EXPECT_TRUE(a.IsSameAs(b));
  Put(a, u"Title", u"Song");
  Put(a, u"Artist", u"Band");
  Put(b, u"ARTIST", u"Band");
  Put(b, u"title", u"Song");
  // The entries went in in a different order and with different case in the keys; neither matters
  // to the comparison.
  EXPECT_TRUE(a.IsSameAs(b));
  EXPECT_TRUE(b.IsSameAs(a));
  EXPECT_TRUE(a.IsSameAs(a));
  Put(b, u"title", u"SONG");  // values compare with case
  EXPECT_FALSE(a.IsSameAs(b));
  Put(b, u"title", u"Song");
  Put(b, u"Extra", u"");
  EXPECT_FALSE(a.IsSameAs(b));  // the counts differ

  VXPropertyMap c;
  Put(c, u"other", u"x");
  EXPECT_TRUE(c.Assign(a));
  EXPECT_TRUE(c.IsSameAs(a));
  EXPECT_FALSE(c.Contains(u"other"));
  // Assigning a map to itself must not clear the source before copying; the count below shows that
  // both entries are still there.
  EXPECT_TRUE(c.Assign(c));
  EXPECT_EQ(c.GetCount(), 2);
  const VXPropertyMap copy(c);
  EXPECT_TRUE(copy.IsSameAs(a));
  // An empty source leaves no inner map behind, just as removing the last entry does.
  c.Assign(VXPropertyMap());
  EXPECT_EQ(c.GetMap(), nullptr);
  c = a;
  EXPECT_TRUE(c.IsSameAs(a));
  c.Clear();
  EXPECT_EQ(c.GetCount(), 0);
  EXPECT_EQ(Text(c.Dump(u"", u"")), u"");
}

// Strings, integers, doubles and pointers come back from the token form as they went in.
// Returns the number of the first failed check, 0 when all hold.
int TokenRoundTrip() {
  // Reports by number and not through test macros because it also runs in a child process, where
  // the exit code carries the result.
  VXPropertyMap map;
  // Looks like tokens itself and holds brackets, a colon and a surrogate pair. The stored length
  // tells the reader where the text ends, so none of it needs escaping.
  const std::u16string awkward = u"(3:abc):)(\u00e9\u20ac\U0001F3B5";
  Put(map, u"Text", awkward.c_str());
  Put(map, u"Empty", u"");
  Put(map, u"(key:with)", u"parens");
  // Stops one above the smallest 32-bit integer, because ParseInt cannot return that value itself.
  const std::int32_t ints[] = {0, -1, 42, std::numeric_limits<std::int32_t>::max(),
                               std::numeric_limits<std::int32_t>::min() + 1};
  const double doubles[] = {0.0, 2.5, -0.125, 1234.5678, 1e15, -7.0, 0.1};
  const std::uint64_t pointers[] = {0, 255, 0x0123456789ABCDEFu, ~std::uint64_t{0}};
  // The three groups use keys from 100, 200 and 300 upwards, so they cannot overwrite each other.
  for (std::size_t i = 0; i < std::size(ints); ++i)
    map.SetInt(VXString::FromInt(100 + static_cast<int>(i)).c_str(), ints[i]);
  for (std::size_t i = 0; i < std::size(doubles); ++i)
    map.SetDouble(VXString::FromInt(200 + static_cast<int>(i)).c_str(), doubles[i]);
  for (std::size_t i = 0; i < std::size(pointers); ++i)
    map.SetPointer(VXString::FromInt(300 + static_cast<int>(i)).c_str(), pointers[i]);

  VXString tokens;
  map.SaveTokens(tokens, true);
  VXPropertyMap back;
  back.LoadTokens(tokens);
  if (!back.IsSameAs(map)) return 1;
  if (Text(back.Get(u"text", nullptr)) != awkward) return 2;
  if (!back.Contains(u"empty") || !back.Contains(u"(KEY:WITH)")) return 3;
  // The default of 1 occurs in none of the three value lists, so a missing key cannot pass for a
  // match.
  for (std::size_t i = 0; i < std::size(ints); ++i)
    if (back.GetInt(VXString::FromInt(100 + static_cast<int>(i)).c_str(), 1) != ints[i]) return 4;
  for (std::size_t i = 0; i < std::size(doubles); ++i)
    if (back.GetDouble(VXString::FromInt(200 + static_cast<int>(i)).c_str(), 1) != doubles[i]) return 5;
  for (std::size_t i = 0; i < std::size(pointers); ++i)
    if (back.GetPointer(VXString::FromInt(300 + static_cast<int>(i)).c_str(), 1) != pointers[i]) return 6;
  if (back.GetDouble(u"missing", 0.375) != 0.375) return 7;  // the default goes through text too
  VXString again;
  back.SaveTokens(again, true);
  // Compares lengths only: loading inserts in another order than the first filling, so entries
  // that share a bucket may change places, while the total length stays equal.
  if (again.GetLength() != tokens.GetLength()) return 8;
  return 0;
}

TEST(VXPropertyMapTest, TokenRoundTrip) { EXPECT_EQ(TokenRoundTrip(), 0); }

// The separator is worked out once per process, so the locale is chosen in a fresh one.
TEST(VXPropertyMapDeathTest, TokenRoundTripUnderADecimalComma) {
  const char* found = vxtest::FindDecimalCommaLocale();
  if (!found) GTEST_SKIP() << "no locale with a decimal comma is installed";
  // In this style the child starts the test program anew and does not inherit a separator already
  // worked out in the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The locale is set before anything formats a number. Exit code 100 means the comma did not
  // appear or was not read back, which keeps it apart from the codes 1 to 8 of the round trip.
  EXPECT_EXIT(
      {
        std::setlocale(LC_ALL, found);
        VXPropertyMap map;
        map.SetDouble(u"d", 2.5);
        const bool comma = Text(map.Get(u"d", nullptr)) == u"2,5" && map.GetDouble(u"d", 0) == 2.5;
        std::exit(comma ? TokenRoundTrip() : 100);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
