/*
 * Pins the behaviour of the hash maps and of the unique lists: growth, iteration order, hashing,
 * case folding and removal. Order and Keys turn a map into a plain vector in iteration order, so
 * tests can compare whole sequences. That order follows from the hash, the bucket count and the
 * history of insertions, and the tests fix it exactly. Hash values are checked on their own, since
 * a change to the hash would also move entries between buckets.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/toolkit/StringTestSupport.h"
#include "toolkit/VXMap.h"
#include "toolkit/VXStringMap.h"
#include "toolkit/VXUniqueList.h"

namespace {

using vxtest::Text;

// Turns a small integer into a pointer that serves only as a key and is never dereferenced here; 0
// gives the null pointer, which is a valid key too.
const void* Key(std::uintptr_t value) { return reinterpret_cast<const void*>(value); }

std::vector<std::uintptr_t> Order(const VXMap& map) {
  std::vector<std::uintptr_t> keys;
  map.ForEachNode([&](const VXMapNode* node) {
    const void* key;
    // Copies the key's bytes out of the node, which needs no assumption about the alignment or
    // declared type of the key area.
    std::memcpy(&key, VXMapBase::KeyOf(node), sizeof key);
    keys.push_back(reinterpret_cast<std::uintptr_t>(key));
  });
  return keys;
}

std::vector<std::u16string> Keys(const VXStringMap& map) {
  std::vector<std::u16string> keys;
  map.ForEach([&](const VXString& key, const VXString&) { keys.push_back(Text(key)); });
  return keys;
}

// The bucket count is the smallest number of the form 2^n - 1 that reaches the target, and at
// least 7. For 8 that is 15, since 7 is too small; for 2^30 it is 2^31 - 1, the largest 32-bit
// value, so the search has to stop there without overflowing.
TEST(VXMapTest, BucketCountSchedule) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  struct Case {
    std::int32_t target, buckets;
  } cases[] = {{-5, 7}, {0, 7}, {1, 7}, {7, 7}, {8, 15}, {17, 31}, {65, 127}, {1 << 30, kMax}, {kMax, kMax}};
  for (const Case& c : cases) EXPECT_EQ(VXMapBase::BucketCountFor(c.target), c.buckets) << c.target;

  VXStringMap map;
  std::vector<std::pair<int, std::int32_t>> growth;  // insertion number, buckets after it
  for (int i = 1; i <= 300; ++i) {
    const std::int32_t before = map.GetBucketCount();
    map.SetAt(VXString::FromInt(i).c_str(), VXString(u"v"));
    if (map.GetBucketCount() != before) growth.emplace_back(i, map.GetBucketCount());
  }
  // The table grows on the insertion after 16, 64 and 256 entries, and the new size fits the new
  // count: the 17th entry leads to 31 buckets, the 65th to 127.
  EXPECT_EQ(growth, (std::vector<std::pair<int, std::int32_t>>{{1, 7}, {17, 31}, {65, 127}, {257, 511}}));
  EXPECT_EQ(map.GetCount(), 300);
}

// Buckets in index order, each chain from its head; a rehash relinks each node at the head
// of its new bucket, so two keys that share a chain before and after it swap places.
TEST(VXMapTest, IterationOrderFollowsBucketsThenChains) {
  VXMap map;
  for (std::uintptr_t k : {3, 220, 1, 10}) map.SetAt(Key(k), nullptr);  // 3, 220 and 10 share bucket 3 of 7
  // New nodes go to the end of their chain, so bucket 3 lists 3, 220 and 10 as inserted, behind
  // key 1 from bucket 1.
  EXPECT_EQ(Order(map), (std::vector<std::uintptr_t>{1, 3, 220, 10}));
  // Adds the keys 700, 707 and so on up to 777. None of them leaves remainder 3 when divided by
  // 31, so they stay out of the chain examined after the rehash.
  for (std::uintptr_t k = 100; map.GetCount() < 16; ++k) map.SetAt(Key(k * 7), nullptr);  // bucket 0
  ASSERT_EQ(map.GetBucketCount(), 7);
  map.SetAt(Key(34), nullptr);  // the 17th: 31 buckets; 220 and 3 share bucket 3 of 31 too
  ASSERT_EQ(map.GetBucketCount(), 31);
  const std::vector<std::uintptr_t> order = Order(map);
  std::vector<std::uintptr_t> bucket3;
  for (std::uintptr_t k : order)
    if (k % 31 == 3) bucket3.push_back(k);
  EXPECT_EQ(bucket3, (std::vector<std::uintptr_t>{220, 3, 34}));  // swapped by the rehash, 34 at the end
  // Remainders may repeat within a chain but must not fall, which shows that the walk takes the
  // buckets in index order.
  for (std::size_t i = 1; i < order.size(); ++i) EXPECT_LE(order[i - 1] % 31, order[i] % 31);
}

TEST(VXMapTest, PointerMapOperations) {
  // The same steps run with and without the node pool, because callers must see no difference
  // between the two.
  for (bool pool : {false, true}) {
    VXMap map(pool);
    void* value = nullptr;
    EXPECT_FALSE(map.Lookup(Key(1), value));  // no buckets yet
    EXPECT_FALSE(map.RemoveKey(Key(1)));
    // Values are one more than their keys, so even key 0 has a value that is not null.
    for (std::uintptr_t k = 0; k < 1000; ++k) map.SetAt(Key(k), reinterpret_cast<void*>(k + 1));
    // Removing and inserting again reuses pool blocks.
    for (int round = 0; round < 3; ++round) {
      for (std::uintptr_t k = 0; k < 1000; k += 2) EXPECT_TRUE(map.RemoveKey(Key(k)));
      EXPECT_FALSE(map.RemoveKey(Key(0)));
      for (std::uintptr_t k = 0; k < 1000; k += 2) map.SetAt(Key(k), reinterpret_cast<void*>(k + 1));
    }
    EXPECT_EQ(map.GetCount(), 1000);
    ASSERT_TRUE(map.Lookup(Key(998), value));
    EXPECT_EQ(value, reinterpret_cast<void*>(999));
    bool isNew = true;
    map.FindOrInsert(Key(5), &isNew);
    EXPECT_FALSE(isNew);
    map.RemoveAll();
    EXPECT_EQ(map.GetCount(), 0);
    // RemoveAll gives up the bucket table as well, so the lookup below has to cope with zero
    // buckets, as it did before the first insertion.
    EXPECT_EQ(map.GetBucketCount(), 0);
    EXPECT_FALSE(map.Lookup(Key(998), value));
  }
}

// Each step multiplies the hash by 65599 and adds the lower-case unit. "ab" gives 97 * 65599 + 98
// = 6363201, and "AB" gives the same. Null and empty text both give 0.
TEST(VXMapTest, FoldedTextHash) {
  struct Case {
    const char16_t* text;
    std::uint64_t hash;
  } cases[] = {
      {nullptr, 0},
      {u"", 0},
      {u"a", 97},
      {u"ab", 97u * 65599u + 98u},
      {u"AB", 97u * 65599u + 98u},
      {u"Name", ((110ull * 65599 + 97) * 65599 + 109) * 65599 + 101},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VXStringHashBase::Hash(c.text), c.hash);
    EXPECT_EQ(VXStringMap::HashText(c.text), static_cast<std::uint32_t>(c.hash));
  }
  // Past 32 bits the narrow hash wraps where the wide one goes on: same low half.
  const char16_t* longText = u"A rather long key that overflows both hashes many times over";
  EXPECT_EQ(VXStringMap::HashText(longText), static_cast<std::uint32_t>(VXStringHashBase::Hash(longText)));
  // Makes sure the text is long enough to pass 32 bits; otherwise the comparison above would say
  // nothing about wrapping.
  EXPECT_NE(VXStringHashBase::Hash(longText) >> 32, 0u);
}

TEST(VXMapTest, StringMapKeysIgnoreCase) {
  VXStringMap map;
  map.SetAt(u"Title", VXString(u"one"));
  bool isNew = true;
  // FindOrInsert returns a reference to the stored value, so this assignment replaces "one" in
  // place without adding an entry.
  map.FindOrInsert(u"TITLE", &isNew) = VXString(u"two");
  EXPECT_FALSE(isNew);
  EXPECT_EQ(map.GetCount(), 1);
  EXPECT_EQ(Keys(map), std::vector<std::u16string>{u"Title"});  // the first key text stays
  VXString value;
  ASSERT_TRUE(map.Lookup(u"title", value));
  EXPECT_EQ(Text(value), u"two");
  EXPECT_EQ(map.Find(u"other"), nullptr);
  map.SetAt(nullptr, VXString(u"null key"));  // the empty key
  ASSERT_NE(map.Find(u""), nullptr);
  EXPECT_EQ(Text(*map.Find(u"")), u"null key");
  EXPECT_TRUE(map.RemoveKey(u"tItLe"));
  EXPECT_FALSE(map.RemoveKey(u"title"));
  EXPECT_EQ(map.GetCount(), 1);
}

// "a" hashes to 97 (bucket 6 of 7) and "b" to 98 (bucket 0): b comes first.
TEST(VXMapTest, StringMapOrderComesFromTheHashes) {
  VXStringMap map;
  map.SetAt(u"a", VXString(u"1"));
  map.SetAt(u"b", VXString(u"2"));
  EXPECT_EQ(Keys(map), (std::vector<std::u16string>{u"b", u"a"}));
}

TEST(VXMapTest, UniqueLists) {
  VXStringCRCUniqueList hashes;
  std::int32_t tag = -1;
  EXPECT_TRUE(hashes.Insert(42, 7));
  // A refused insertion still writes the tag, and what it hands back is the one already stored.
  EXPECT_FALSE(hashes.Insert(42, 8, &tag));
  EXPECT_EQ(tag, 7);  // the first tag stays
  EXPECT_TRUE(hashes.Add(u"Text"));
  EXPECT_FALSE(hashes.Add(u"TEXT"));
  EXPECT_TRUE(hashes.Contains(u"text"));
  EXPECT_TRUE(hashes.Remove(42));
  EXPECT_FALSE(hashes.Contains(42));

  // Two texts with one hash are both members of the string list.
  const std::u16string a = vxtest::ThueMorse(u'a', u'b'), b = vxtest::ThueMorse(u'b', u'a');
  // Guards the premise: the checks below mean something only while these two different texts share
  // a hash.
  ASSERT_EQ(VXStringHashBase::Hash(a.c_str()), VXStringHashBase::Hash(b.c_str()));
  VXStringUniqueList texts;
  EXPECT_TRUE(texts.Add(VXString(a.c_str())));
  EXPECT_TRUE(texts.Add(VXString(b.c_str())));
  // The first Add succeeds and the second is refused, so the conjunction is false. "X" stays in
  // the list and accounts for the count of 3 below.
  EXPECT_FALSE(texts.Add(VXString(u"X")) && texts.Add(VXString(u"x")));
  EXPECT_TRUE(texts.Contains(b.c_str()));
  EXPECT_EQ(texts.GetCount(), 3);
  // Both texts have the same hash, so removal has to compare the text itself or it could take out
  // b.
  EXPECT_TRUE(texts.Remove(a.c_str()));
  EXPECT_TRUE(texts.Contains(b.c_str()));
  EXPECT_FALSE(texts.Contains(a.c_str()));
  std::vector<std::u16string> members;
  texts.ForEach([&](const VXString& s) { members.push_back(Text(s)); });
  EXPECT_EQ(members.size(), 2u);
}

}  // namespace
