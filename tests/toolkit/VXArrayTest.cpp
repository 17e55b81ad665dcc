/*
 * Checks the toolkit's growing array with numbers, with strings that share counted blocks and with
 * elements too large to allocate. The growth rule is tested on its own first and then through Add,
 * which must arrive at the same capacities. The string tests compare the reference count of a
 * block before and after an operation, so a lost or doubled reference shows even where the texts
 * are right. The searches and the removal of duplicates build on the same string array, and
 * duplicates are removed in two ways that must agree.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "tests/toolkit/StringTestSupport.h"
#include "toolkit/VXArray.h"
#include "toolkit/VXStringArray.h"
#include "toolkit/VXUniqueList.h"

namespace {

using vxtest::Refs;
using vxtest::Text;
using vxtest::ThueMorse;

std::vector<std::u16string> Texts(const VXStringArray& array) {
  std::vector<std::u16string> out;
  for (const VXString& s : array) out.push_back(Text(s));
  return out;
}

// Each text is passed as a C string, so it must not contain a zero.
VXStringArray Strings(const std::vector<std::u16string>& texts) {
  VXStringArray array;
  for (const auto& t : texts) array.Add(t.c_str());
  return array;
}

// Without a step the capacity is the first of 4, 64, 256 and so on up to 65536 that holds n; above
// that it is n + 65536, so 65537 gives 131073. With a step it is the next multiple above n: 9
// gives 10, but 10 already gives 20.
TEST(VXArrayTest, GrowthSteps) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  struct Case {
    std::int32_t n, step, capacity;
  } cases[] = {
      {0, -1, 4},
      {1, -1, 4},
      {4, -1, 4},
      {5, -1, 64},
      {64, -1, 64},
      {65, -1, 256},
      {257, -1, 1024},
      {1025, -1, 4096},
      {4097, -1, 16384},
      {16385, -1, 65536},
      {65536, -1, 65536},
      {65537, -1, 131073},
      {1000000, -1, 1065536},
      {kMax - 65536, -1, kMax},  // the last step is cut to what an index reaches
      {kMax, -1, kMax},
      {0, 10, 10},
      {9, 10, 10},
      {10, 10, 20},
      {kMax, 1000, kMax},
      {7, 0, 64},  // a step of 0 cannot divide: the stepped sizes
  };
  for (const Case& c : cases)
    EXPECT_EQ(VXArrayBase::GrownCapacity(c.n, c.step), c.capacity) << c.n << " step " << c.step;
}

TEST(VXArrayTest, AddGrowsInSteps) {
  VXNumberArray<std::int32_t> array;
  std::vector<std::int32_t> capacities;
  // One element more than the last fixed size of 65536, so every capacity in the list is reached,
  // including the first one that is calculated.
  for (std::int32_t i = 0; i < 65537; ++i) {
    EXPECT_EQ(array.Add(i), i);
    // Notes a capacity only when it changes, which turns 65537 additions into a list of eight
    // sizes.
    if (capacities.empty() || capacities.back() != array.GetCapacity()) capacities.push_back(array.GetCapacity());
  }
  EXPECT_EQ(capacities, (std::vector<std::int32_t>{4, 64, 256, 1024, 4096, 16384, 65536, 131073}));
  ASSERT_EQ(array.GetCount(), 65537);
  EXPECT_EQ(array.GetAt(65536), 65536);
  EXPECT_EQ(array.GetAt(12345), 12345);

  VXNumberArray<std::int32_t> stepped(10);
  for (std::int32_t i = 0; i < 11; ++i) stepped.Add(i);
  // The eleventh element no longer fits in 10, and the next multiple of the step is 20.
  EXPECT_EQ(stepped.GetCapacity(), 20);
}

// 131,073 elements of 16 MiB: a product taken in 32 bits would come to 16 MiB.
TEST(VXArrayTest, ImpossibleSizeRaisesOutOfMemory) {
  struct Huge {
    unsigned char bytes[1 << 24];
  };
  VXArray<Huge> array;
  EXPECT_THROW(array.Reserve(65537), std::bad_alloc);
  // The failed Reserve must leave the array as it was, with no storage and no capacity it does not
  // have.
  EXPECT_EQ(array.GetCapacity(), 0);
  EXPECT_EQ(array.GetData(), nullptr);
  EXPECT_THROW(array.SetSize(std::numeric_limits<std::int32_t>::max()), std::bad_alloc);
  EXPECT_EQ(array.GetCount(), 0);
  // A negative count is refused like one that is too large. A valid one gives the plain product,
  // here 8 * 1,048,576 bytes.
  EXPECT_THROW(VXCheckedBytes(8, -1), std::bad_alloc);
  EXPECT_EQ(VXCheckedBytes(8, 1 << 20), std::size_t{8} << 20);
}

TEST(VXArrayTest, RemoveAtCutsAndShifts) {
  struct Case {
    std::int32_t index, n;
    std::vector<std::u16string> left;
  } cases[] = {
      {1, 2, {u"a", u"d", u"e"}},
      {3, 10, {u"a", u"b", u"c"}},  // n cut to the end
      {0, 5, {}},
      {-1, 2, {u"a", u"b", u"c", u"d", u"e"}},
      {5, 1, {u"a", u"b", u"c", u"d", u"e"}},
      {2, 0, {u"a", u"b", u"c", u"d", u"e"}},
      {2, -3, {u"a", u"b", u"c", u"d", u"e"}},
  };
  for (const Case& c : cases) {
    VXStringArray array = Strings({u"a", u"b", u"c", u"d", u"e"});
    // A second holder of the block of e, so its count can still be read after the array has let go
    // of it.
    const VXString kept = array.GetAt(4);
    const std::int32_t refs = Refs(kept);
    array.RemoveAt(c.index, c.n);
    EXPECT_EQ(Texts(array), c.left) << c.index << "," << c.n;
    // A removed element is released; the vacated slots are zeroed.
    const bool removedE = c.left.size() < 5 && (c.left.empty() || c.left.back() != u"e");
    // Removing b and c moves e from slot 4 to slot 2, and its count must stay the same. It drops
    // by exactly one only where e itself is removed.
    EXPECT_EQ(Refs(kept), removedE ? refs - 1 : refs);
    for (std::int32_t i = array.GetCount(); i < array.GetCapacity(); ++i) {
      void* bits;
      // Copies the raw bits because no string lives in a vacated slot, so it must not be used as
      // one. The zeroed slot reads as a null pointer.
      std::memcpy(&bits, static_cast<const void*>(array.GetData() + i), sizeof bits);
      EXPECT_EQ(bits, nullptr);
    }
  }
}

TEST(VXArrayTest, SetSizeAndClearing) {
  VXStringArray array = Strings({u"a", u"b", u"c"});
  array.SetSize(6);
  EXPECT_EQ(Texts(array), (std::vector<std::u16string>{u"a", u"b", u"c", u"", u"", u""}));
  array.SetSize(2);
  EXPECT_EQ(Texts(array), (std::vector<std::u16string>{u"a", u"b"}));
  array.SetSize(-1);  // a count below zero removes nothing
  EXPECT_EQ(array.GetCount(), 2);
  array.RemoveAll();
  EXPECT_EQ(array.GetCount(), 0);
  // Clearing gives the storage back as well, whereas SetSize(2) above only shortens the array.
  // Reading index 0 of the empty array then gives an empty string.
  EXPECT_EQ(array.GetCapacity(), 0);
  EXPECT_TRUE(array.GetAt(0).IsEmpty());
}

TEST(VXArrayTest, StringElementsShareAndRelease) {
  const VXString value(u"shared");
  {
    VXStringArray array;
    array.Add(value);
    array.Add(value);
    // One reference from value and one from each of the two elements. Adding a string shares its
    // block and copies no text, as the equal pointers below confirm.
    EXPECT_EQ(Refs(value), 3);
    EXPECT_EQ(array.GetAt(0).c_str(), value.c_str());
    const VXString other(u"other");
    array.SetAt(1, &other, true);
    EXPECT_EQ(Refs(value), 2);
    // Releasing the old element before taking the new value could free the very block that is
    // being stored.
    array.SetAt(0, &array.GetData()[0], true);  // the value is the element itself
    EXPECT_EQ(Text(array.GetAt(0)), u"shared");
    array.Add(array.GetData()[1]);  // an element of the array while the storage grows
    EXPECT_EQ(Texts(array), (std::vector<std::u16string>{u"shared", u"other", u"other"}));

    VXStringArray copy(array);
    EXPECT_EQ(copy.GetAt(2).c_str(), array.GetAt(2).c_str());
    // Source and target are the same array, so the number of elements to copy must be fixed before
    // any are added: 3 + 3 = 6.
    copy.Append(copy);
    EXPECT_EQ(copy.GetCount(), 6);
  }
  // Both arrays are gone, and every reference they took has been given back.
  EXPECT_EQ(Refs(value), 1);
}

// The lowest matching index is returned: without case ALPHA gives 0, although index 3 matches too.
// An empty or null text is not found.
TEST(VXArrayTest, Find) {
  const VXStringArray array = Strings({u"Alpha", u"beta", u"G-2_x", u"alpha"});
  struct Case {
    const char16_t* text;
    bool caseSensitive;
    std::int32_t index;
  } cases[] = {
      {u"Alpha", true, 0},  {u"alpha", true, 3},   {u"ALPHA", true, -1}, {u"ALPHA", false, 0}, {u"BETA", false, 1},
      {u"g-2_X", false, 2}, {u"gamma", false, -1}, {u"", false, -1},     {nullptr, true, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(array.Find(c.text, c.caseSensitive), c.index) << (c.text ? Text(VXString(c.text)).size() : 0);
  EXPECT_EQ(VXStringArray().Find(u"a", false), -1);
  EXPECT_EQ(array.Find(array.GetAt(1).c_str(), true), 1);  // the same text pointer
}

TEST(VXArrayTest, RemoveDuplicatesKeepsTheFirstOfEqualStrings) {
  // Each case runs at several sizes, padded with distinct strings: the pairwise rule up to
  // 16 elements and the hash list above must agree.
  struct Case {
    std::vector<std::u16string> in, out;
  } cases[] = {
      {{u"a", u"B", u"A", u"b"}, {u"a", u"B"}},
      {{u"x", u"x", u"x"}, {u"x"}},
      {{u"", u"", u"y"}, {u"", u"y"}},
      {{u"Mixed Case", u"mIXED cASE", u"z"}, {u"Mixed Case", u"z"}},
      {{u"one"}, {u"one"}},
  };
  for (const Case& c : cases) {
    // The sizes fall on both sides of the limit: four strings with 10 added make 14 and use the
    // pairwise rule, with 13 added they make 17 and use the hash list. Three strings with 13 added
    // make exactly 16.
    for (std::size_t padding : {0u, 10u, 13u, 40u}) {
      std::vector<std::u16string> in = c.in, out = c.out;
      for (std::size_t i = 0; i < padding; ++i) {
        // A letter and a digit keep the padding distinct beyond 26 strings: 0 gives pada0 and 26
        // gives pada1.
        const std::u16string pad = u"pad" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) +
                                   std::u16string(1, static_cast<char16_t>(u'0' + i / 26));
        // Padding goes to the front and the end in turn, so the strings of the case end up in the
        // middle. The expected list gets the same insertions, which also checks that the order is
        // kept.
        in.insert(in.begin() + static_cast<std::ptrdiff_t>(i % 2 ? in.size() : 0), pad);
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(i % 2 ? out.size() : 0), pad);
      }
      VXStringArray array = Strings(in);
      array.RemoveDuplicates();
      EXPECT_EQ(Texts(array), out) << "size " << in.size();
    }
  }
}

TEST(VXArrayTest, RemoveDuplicatesKeepsStringsWhoseHashesCollide) {
  const std::u16string a = ThueMorse(u'a', u'b'), b = ThueMorse(u'b', u'a');
  // These two checks secure the premise. If the hash function changed and the texts no longer
  // collided, the test would pass without testing anything.
  ASSERT_NE(VXString::CompareNoCase(a.c_str(), b.c_str()), 0);
  ASSERT_EQ(VXStringHashBase::Hash(a.c_str()), VXStringHashBase::Hash(b.c_str()));
  std::u16string upperA = a;
  // Subtracting 32 makes a capital letter here because the text holds nothing but a and b.
  for (auto& u : upperA) u = static_cast<char16_t>(u - 32);

  std::vector<std::u16string> in{a};
  // With these 20 the list has 24 strings, more than 16, so the hash list is used and not the
  // pairwise comparison.
  for (int i = 0; i < 20; ++i) in.push_back(u"filler" + std::u16string(1, static_cast<char16_t>(u'a' + i)));
  in.push_back(b);
  in.push_back(upperA);  // a real duplicate of a with the same hash
  in.push_back(b);
  VXStringArray array = Strings(in);
  array.RemoveDuplicates();
  // Only the last two go: upperA equals the first string when case is ignored, and the second b
  // repeats the first. The first b stays although its hash equals that of a.
  std::vector<std::u16string> out(in.begin(), in.end() - 2);
  EXPECT_EQ(Texts(array), out);
}

}  // namespace
