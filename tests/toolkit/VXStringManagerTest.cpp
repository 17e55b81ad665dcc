/*
 * Tests the reference-counted blocks behind VXString and the managers that allocate, cache and
 * free them. The header layout and the module's own manager come first. Tests that count cached
 * blocks or expect exact capacities then use a ForeignManager, whose cache starts empty and is
 * touched by nobody else. Blocks taken directly with Allocate go back through Free of the same
 * manager, while strings return theirs by themselves. The later tests cover the character tables,
 * copying between managers, and sharing across threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cwctype>
#include <string>
#include <thread>
#include <vector>

#include "tests/toolkit/StringTestSupport.h"
#include "toolkit/VXString.h"
#include "toolkit/VXStringManager.h"

namespace {

using vxtest::Capacity;
using vxtest::ForeignManager;
using vxtest::Refs;
using vxtest::Text;

TEST(VXStringBlockTest, HeaderLayoutPrecedesTheUnits) {
  // Checked while compiling. With 8-byte pointers the offsets are 0, 8, 12 and 16. The text
  // follows directly after the header, which is how a block can be found from a pointer to its
  // units.
  static_assert(offsetof(VXStringBlock, manager) == 0);
  static_assert(offsetof(VXStringBlock, length) == sizeof(void*));
  static_assert(offsetof(VXStringBlock, capacity) == sizeof(void*) + 4);
  static_assert(offsetof(VXStringBlock, refs) == sizeof(void*) + 8);
  EXPECT_EQ(kVXStringConstant, 2147482647);
  VXString s(u"abc");
  const VXStringBlock* block = s.GetBlock();
  EXPECT_EQ(reinterpret_cast<const char*>(s.c_str()), reinterpret_cast<const char*>(block) + sizeof(VXStringBlock));
  EXPECT_EQ(block->length, 3);
  // Three units and the terminator need 4. More is allowed because the module's cache may hand out
  // a larger block left by an earlier string.
  EXPECT_GE(block->capacity, 4);
  EXPECT_EQ(block->refs.load(), 1);
  EXPECT_EQ(block->manager, GetStringManager());
  EXPECT_EQ(s.c_str()[3], 0);
}

TEST(VXStringManagerTest, ModuleSingletonIsBuiltOnceAndOwnsTheEmptyBlock) {
  VXStringGlobals* manager = GetStringManager();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(GetStringManager(), manager);
  const VXString s;
  EXPECT_EQ(s.c_str(), manager->GetEmpty());
  const VXStringBlock* empty = s.GetBlock();
  EXPECT_EQ(empty->refs.load(), kVXStringConstant);
  EXPECT_EQ(empty->length, 0);
  // One unit, for the terminator alone. The constant reference count sets this block apart from
  // those that are counted and freed.
  EXPECT_EQ(empty->capacity, 1);
  EXPECT_EQ(empty->manager, manager);
  EXPECT_EQ(GetStringManager(), manager);
  EXPECT_EQ(VXString(u"still usable").GetLength(), 12);
}

TEST(VXStringManagerTest, AllocateSetsTheHeader) {
  ForeignManager m;
  VXStringBlock* block = m.get()->Allocate(7, true);
  EXPECT_EQ(block->length, 7);
  // The length excludes the terminator and the capacity includes it, hence 7 and 8.
  EXPECT_EQ(block->capacity, 8);
  EXPECT_EQ(block->refs.load(), 1);
  EXPECT_EQ(block->manager, m.get());
  m.get()->Free(block);
  m.get()->Free(nullptr);  // nothing
  // A negative length is refused, and so is 0x7FFFFFFF, since one more unit for the terminator
  // would overflow a signed 32-bit count.
  EXPECT_THROW(m.get()->Allocate(-1, true), std::bad_alloc);
  EXPECT_THROW(m.get()->Allocate(0x7FFFFFFF, false), std::bad_alloc);
}

TEST(VXStringManagerTest, CacheKeepsSixteenBlocksAndSendsTheRestToTheHeap) {
  ForeignManager m;
  std::vector<VXStringBlock*> blocks;
  // All 17 blocks are taken before the first is freed; otherwise a freed block would be handed out
  // again and the cache could not fill up.
  for (int i = 0; i < 17; ++i) blocks.push_back(m.get()->Allocate(10, true));
  for (int i = 0; i < 16; ++i) {
    m.get()->Free(blocks[i]);
    EXPECT_EQ(m.get()->CacheOccupancy(), i + 1);
  }
  m.get()->Free(blocks[16]);  // the 17th goes to the heap (LeakSanitizer checks it is freed)
  EXPECT_EQ(m.get()->CacheOccupancy(), 16);
  for (int slot = 0; slot < 16; ++slot) EXPECT_EQ(m.get()->CachedCapacity(slot), 11);
  // Sixteen allocations empty the cache again, and the blocks come back.
  for (int i = 0; i < 16; ++i) {
    VXStringBlock* block = m.get()->Allocate(3, true);
    EXPECT_EQ(block->capacity, 11);  // a cached block keeps its capacity
    EXPECT_EQ(block->length, 3);
    blocks[i] = block;
  }
  EXPECT_EQ(m.get()->CacheOccupancy(), 0);
  for (int i = 0; i < 16; ++i) m.get()->Free(blocks[i]);
}

TEST(VXStringManagerTest, LargeBlocksAreNeverCached) {
  ForeignManager m;
  VXStringBlock* largest = m.get()->Allocate(1030, true);  // capacity 1031: cached
  VXStringBlock* large = m.get()->Allocate(1031, true);    // capacity 1032: heap
  m.get()->Free(large);
  EXPECT_EQ(m.get()->CacheOccupancy(), 0);
  m.get()->Free(largest);
  EXPECT_EQ(m.get()->CacheOccupancy(), 1);
  // A request of 1031 units (capacity 1032) does not look in the cache.
  VXStringBlock* again = m.get()->Allocate(1031, true);
  EXPECT_EQ(m.get()->CacheOccupancy(), 1);
  m.get()->Free(again);
  // Without the cache flag the cache is not used either.
  VXStringBlock* direct = m.get()->Allocate(5, false);
  // Exactly 5 + 1, although the cached block of 1031 units would have been large enough.
  EXPECT_EQ(direct->capacity, 6);
  EXPECT_EQ(m.get()->CacheOccupancy(), 1);
  m.get()->Free(direct);
}

// One cache content, one request and the block that must be chosen. The lengths exclude the
// terminator, so a cached length of 19 offers a capacity of 20.
struct BestFitCase {
  const char* name;
  std::vector<std::int32_t> cachedLengths;  // freed in this order into slots 0, 1, ...
  std::int32_t request;
  std::int32_t expectedCapacity;  // 0: a new block of exactly request + 1
  int takenSlot;                  // -1: none
};

class VXStringCacheBestFitTest : public ::testing::TestWithParam<BestFitCase> {};

TEST_P(VXStringCacheBestFitTest, PicksTheSmallestFittingBlock) {
  const BestFitCase& c = GetParam();
  ForeignManager m;
  std::vector<VXStringBlock*> blocks;
  // Allocated without the cache, so every capacity is exactly length + 1. Free still puts these
  // blocks into the cache: the flag given to Allocate affects only where a block comes from.
  for (std::int32_t length : c.cachedLengths) blocks.push_back(m.get()->Allocate(length, false));
  for (VXStringBlock* block : blocks) m.get()->Free(block);
  VXStringBlock* got = m.get()->Allocate(c.request, true);
  EXPECT_EQ(got->capacity, c.expectedCapacity ? c.expectedCapacity : c.request + 1);
  EXPECT_EQ(got->length, c.request);
  // An emptied slot reports capacity 0. Comparing both sides for each slot also proves that no
  // other cached block was taken, and with takenSlot at -1 that none was.
  for (int slot = 0; slot < static_cast<int>(c.cachedLengths.size()); ++slot)
    EXPECT_EQ(m.get()->CachedCapacity(slot) == 0, slot == c.takenSlot) << "slot " << slot;
  m.get()->Free(got);
}

// A request of 15 needs 16 units. In the first case the capacities are 100, 20 and 50, so slot 1
// wins with an excess of 4. With 30 and 16 the excess of 14 ends the scan at slot 0; with 33 and
// 16 the excess of 17 does not, and the exact fit in slot 1 is found. Two blocks of 41 tie, and
// the first is kept.
INSTANTIATE_TEST_SUITE_P(Cases, VXStringCacheBestFitTest,
                         ::testing::Values(BestFitCase{"smallest_excess", {99, 19, 49}, 15, 20, 1},
                                           BestFitCase{"too_small_skipped", {5, 8, 60}, 15, 61, 2},
                                           BestFitCase{"none_fits", {3, 4}, 15, 0, -1},
                                           // the scan stops at an excess below 16, even when a closer fit follows
                                           BestFitCase{"stops_below_sixteen", {29, 15}, 15, 30, 0},
                                           BestFitCase{"keeps_looking_at_sixteen", {32, 15}, 15, 16, 1},
                                           BestFitCase{"earlier_slot_wins_tie", {40, 40}, 15, 41, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VXStringManagerTest, CreateFromWideCases) {
  ForeignManager m;
  // Reads the text by the block's length, so that zeros inside it show up, and frees the block
  // afterwards. The empty block belongs to the manager and must not be freed here.
  auto text = [&](char16_t* units) {
    VXStringBlock* block = VXStringBlock::FromUnits(units);
    std::u16string result(units, static_cast<std::size_t>(block->length));
    if (units != m.get()->GetEmpty()) m.get()->Free(block);
    return result;
  };
  // The zero in the middle tells the modes apart. With a count of 5, the fifth argument decides
  // whether copying goes on past it (true) or stops at "ab" (false).
  const char16_t source[] = u"ab\0cd";
  EXPECT_EQ(text(m.get()->CreateFromWide(source, -1, -1, false, false, true)), u"ab");
  EXPECT_EQ(text(m.get()->CreateFromWide(source, 5, -1, false, true, true)), std::u16string(u"ab\0cd", 5));
  EXPECT_EQ(text(m.get()->CreateFromWide(source, 5, -1, false, false, true)), u"ab");
  EXPECT_EQ(text(m.get()->CreateFromWide(source, 1, -1, false, false, true)), u"a");
  EXPECT_EQ(text(m.get()->CreateFromWide(source, -1, 1, false, false, true)), u"a");  // cut to the allocation
  EXPECT_EQ(m.get()->CreateFromWide(nullptr, 5, -1, false, false, true), m.get()->GetEmpty());
  EXPECT_EQ(m.get()->CreateFromWide(source, -1, 0, false, false, true), m.get()->GetEmpty());
  // An allocation of 0 normally yields the shared empty block. The fourth argument forces a block
  // of its own, which the caller then has to free.
  char16_t* forced = m.get()->CreateFromWide(source, -1, 0, true, false, true);
  EXPECT_NE(forced, m.get()->GetEmpty());
  EXPECT_EQ(text(forced), u"");
  // Two units are copied but room for 10 is asked for, so the capacity is 11 while the length
  // stays 2.
  char16_t* room = m.get()->CreateFromWide(source, 2, 10, true, true, true);
  EXPECT_EQ(VXStringBlock::FromUnits(room)->capacity, 11);
  EXPECT_EQ(text(room), u"ab");
}

TEST(VXStringManagerTest, OtherConstructors) {
  ForeignManager m;
  EXPECT_EQ(m.get()->AllocateZeroed(0), m.get()->GetEmpty());
  char16_t* zeroed = m.get()->AllocateZeroed(4);
  // The loop runs to 4 inclusive, so the terminator after the four units is checked as well.
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(zeroed[i], 0);
  EXPECT_EQ(VXStringBlock::FromUnits(zeroed)->length, 4);
  m.get()->Free(VXStringBlock::FromUnits(zeroed));

  char16_t* empty = m.get()->AllocateEmpty();
  // Unlike the shared empty block, this one has a single owner who may write to it and must free
  // it.
  EXPECT_NE(empty, m.get()->GetEmpty());
  EXPECT_EQ(empty[0], 0);
  EXPECT_EQ(VXStringBlock::FromUnits(empty)->refs.load(), 1);
  m.get()->Free(VXStringBlock::FromUnits(empty));

  EXPECT_EQ(m.get()->CreateFromLatin1(nullptr), m.get()->GetEmpty());
  EXPECT_EQ(m.get()->CreateFromLatin1(""), m.get()->GetEmpty());
  // The bytes must be widened as unsigned values; where char is signed, 0xE9 would otherwise
  // become 0xFFE9.
  char16_t* latin = m.get()->CreateFromLatin1("A\xE9\xFF");
  EXPECT_EQ(std::u16string(latin), u"A\u00E9\u00FF");  // bytes as units, no code page
  m.get()->Free(VXStringBlock::FromUnits(latin));
}

TEST(VXStringManagerTest, TablesFollowTheLocaleWhenRebuilt) {
  VXStringGlobals* manager = GetStringManager();
  // Copied into a string because a later setlocale call may overwrite the text that the returned
  // pointer refers to.
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  if (!std::setlocale(LC_ALL, "C.UTF-8") && !std::setlocale(LC_ALL, "C.utf8")) GTEST_SKIP() << "no C.UTF-8 locale";
  manager->RebuildCharacterTables(false);
  EXPECT_EQ(manager->Fold(0x00C4), 0x00E4);
  EXPECT_EQ(VXString::CompareNoCase(u"\u00C4RGER", u"\u00E4rger"), 0);
  EXPECT_TRUE(manager->Classify(0x00C4) & kVXCharUpper);
  EXPECT_TRUE(manager->Classify(0x00C4) & kVXCharAlpha);
  EXPECT_EQ(manager->Fold(0x0410), 0x0430);  // above 255: the runtime directly
  // The manager is shared by the whole module, so the tables have to be rebuilt after the locale
  // is restored, or later tests would still see those of the UTF-8 locale.
  std::setlocale(LC_ALL, previous.c_str());
  manager->RebuildCharacterTables(false);
  EXPECT_EQ(manager->Fold(u'Q'), u'q');
}

TEST(VXStringManagerTest, ClassTableBits) {
  VXStringGlobals* manager = GetStringManager();
  // Each bit in set must be present and each bit in clear absent. Bits named in neither are not
  // checked, which leaves room for differences between runtimes.
  struct Case {
    char16_t unit;
    std::uint32_t set;
    std::uint32_t clear;
  } cases[] = {
      {u'7', kVXCharDigit | kVXCharPrint, kVXCharAlpha | kVXCharSpace},
      {u'a', kVXCharAlpha | kVXCharLower | kVXCharPrint, kVXCharUpper | kVXCharDigit},
      {u'Z', kVXCharAlpha | kVXCharUpper | kVXCharPrint, kVXCharLower},
      {u' ', kVXCharSpace | kVXCharPrint, kVXCharPunct},
      {u'\t', kVXCharSpace, 0},  // printable or not, as the runtime says (glibc no, msvcrt yes)
      {u'!', kVXCharPunct | kVXCharPrint, kVXCharAlpha},
      {0x00A0, kVXCharPrint, 0},  // printable whatever the locale says
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.unit));
    EXPECT_EQ(manager->Classify(c.unit) & c.set, c.set);
    EXPECT_EQ(manager->Classify(c.unit) & c.clear, 0u);
  }
  // Where C runtimes disagree the table follows this one.
  EXPECT_EQ((manager->Classify(u'\t') & kVXCharPrint) != 0, std::iswprint(L'\t') != 0);
}

TEST(VXStringManagerTest, CrossManagerAssignmentCopiesNeverShares) {
  // Declared outside the inner scope so that it outlives every string using its blocks. The scope
  // ends before the cache is counted, which gives those strings time to return them.
  ForeignManager other;
  {
    VXString foreign = VXString::WithManager(other.get(), u"foreign text");
    ASSERT_EQ(foreign.GetBlock()->manager, other.get());

    // Copy construction in this module: a copy by the module's manager.
    VXString copy(foreign);
    EXPECT_NE(copy.c_str(), foreign.c_str());
    EXPECT_EQ(copy.GetBlock()->manager, GetStringManager());
    EXPECT_EQ(Text(copy), u"foreign text");
    // Still 1: the copy took no reference to the foreign block.
    EXPECT_EQ(Refs(foreign), 1);

    // Assignment to a string of the module: a copy by the target's manager.
    VXString local(u"local");
    local = foreign;
    EXPECT_NE(local.c_str(), foreign.c_str());
    EXPECT_EQ(local.GetBlock()->manager, GetStringManager());
    EXPECT_EQ(Refs(foreign), 1);

    // Assignment of a module string into a foreign string: copied by the foreign manager.
    VXString foreignTarget = VXString::WithManager(other.get(), u"x");
    foreignTarget = local;
    EXPECT_EQ(foreignTarget.GetBlock()->manager, other.get());
    EXPECT_NE(foreignTarget.c_str(), local.c_str());
    EXPECT_EQ(Text(foreignTarget), u"foreign text");

    // Within one manager the block is shared.
    VXString sameManager = VXString::WithManager(other.get(), u"y");
    sameManager = foreign;
    EXPECT_EQ(sameManager.c_str(), foreign.c_str());
    EXPECT_EQ(Refs(foreign), 2);

    // Writing a foreign string allocates from its own manager.
    sameManager.Append(u"!");
    EXPECT_EQ(sameManager.GetBlock()->manager, other.get());
    // The append hit a block with two owners, so sameManager moved to a new one. The text of
    // foreign is untouched and its count drops back to 1.
    EXPECT_EQ(Text(foreign), u"foreign text");
    EXPECT_EQ(Refs(foreign), 1);

    // Moving a foreign string into a module string still copies.
    VXString moved(std::move(foreign));
    EXPECT_EQ(moved.GetBlock()->manager, GetStringManager());
  }
  // Every block of the other manager went back to it (freed at its destruction).
  EXPECT_GT(other.get()->CacheOccupancy(), 0);
}

TEST(VXStringThreadTest, HandlesSharingOneBlockOnManyThreads) {
  VXString shared(u"a text shared by every thread");
  const char16_t* units = shared.c_str();
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  // The threads only count mismatches here; the verdict comes once, after all of them have been
  // joined.
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<VXString> held;
      for (int i = 0; i < kRounds; ++i) {
        VXString copy(shared);
        // Copies within one manager must point to the very same units, so another address means
        // the block was copied.
        if (copy.c_str() != units) ++mismatches;
        VXString assigned;
        assigned = copy;
        held.push_back(assigned);
        // Adding t staggers the writes: thread 0 writes in rounds 0, 7 and 14, thread 1 in rounds
        // 6 and 13. Some threads therefore detach from the block while others take or drop
        // references.
        if ((i + t) % 7 == 0) {
          VXString written(copy);
          written.Append(u"+");  // copy-on-write must leave the shared block alone
          if (written.GetLength() != shared.GetLength() + 1) ++mismatches;
        }
        // Dropping the handles in batches makes the count climb and fall by many references
        // instead of hovering around one value.
        if (held.size() > 64) held.clear();
      }
    });
  }
  // Handles made here are released on other threads.
  std::vector<VXString> handedOver(1000, shared);
  std::thread releaser([&] { handedOver.clear(); });
  releaser.join();
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  // The count may be read only after the joins. A lost release would leave it above 1, and a lost
  // reference would leave it lower or the block already freed.
  EXPECT_EQ(Refs(shared), 1);
  EXPECT_EQ(Text(shared), u"a text shared by every thread");
}

TEST(VXStringThreadTest, CacheUnderContention) {
  ForeignManager m;
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5000; ++i) {
        // Each round creates, grows and releases a string of the one common manager, so six
        // threads compete for the same cache slots.
        VXString s = VXString::WithManager(m.get(), u"x");
        s.Append(u"some more text to grow the block");
        s.SetNumber(i * (t + 1), 1, 10);
      }
    });
  }
  // The threads use m, so they have to end before it is destroyed and before its cache is counted.
  for (auto& thread : threads) thread.join();
  EXPECT_LE(m.get()->CacheOccupancy(), 16);
}

}  // namespace
