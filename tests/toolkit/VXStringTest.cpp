/*
 * Tests the text operations of VXString together with the rules for when a string shares its
 * block, keeps it or moves to a new one. Many checks therefore compare the addresses of c_str, the
 * reference counts or the capacities as well as the text. GetBuffer marks a block as held until
 * ReleaseBuffer sets the new length, and several tests look at what copying and assignment do in
 * between. Operations with many edge cases run from tables, and the case-insensitive search can be
 * switched off to test what happens without it.
 */
#include <gtest/gtest.h>

#include <cwctype>
#include <string>

#include "tests/toolkit/StringTestSupport.h"
#include "toolkit/VXString.h"
#include "toolkit/VXTextSearch.h"

namespace {

using vxtest::Capacity;
using vxtest::ForeignManager;
using vxtest::Refs;
using vxtest::Text;

// True only for a string with no block of its own. Length 0 would not be enough, because a private
// block that was emptied in place has that length too.
bool OnEmptyBlock(const VXString& s) {
  return s.c_str() == GetStringManager()->GetEmpty() && Refs(s) == kVXStringConstant && s.GetLength() == 0;
}

TEST(VXStringTest, EmptyResultsStayOnTheSharedEmptyBlock) {
  const VXString abc(u"abc");
  VXString assigned;
  assigned = VXString(u"x").Left(0);
  VXString shared(u"x");
  VXString sharer(shared);
  // The block still has a second owner, so shared lets go of it and moves to the empty block.
  shared = VXString();
  EXPECT_TRUE(OnEmptyBlock(VXString()));
  EXPECT_TRUE(OnEmptyBlock(VXString(static_cast<const char16_t*>(nullptr))));
  EXPECT_TRUE(OnEmptyBlock(abc.Left(0)));
  EXPECT_TRUE(OnEmptyBlock(abc.Right(-1)));
  EXPECT_TRUE(OnEmptyBlock(abc.Mid(7, 2)));
  EXPECT_TRUE(OnEmptyBlock(assigned));
  EXPECT_TRUE(OnEmptyBlock(shared));  // a shared block is released by Empty
  // A private block keeps its memory.
  VXString own(u"own");
  const char16_t* block = own.c_str();
  own = VXString();
  EXPECT_EQ(own.c_str(), block);
  EXPECT_EQ(own.GetLength(), 0);
  // None of the steps above may have written to the empty block, since its first unit ends the
  // text of every string that uses it.
  EXPECT_EQ(GetStringManager()->GetEmpty()[0], 0);
}

TEST(VXStringTest, CopiesShareUntilWritten) {
  VXString a(u"hello");
  VXString b(a);
  EXPECT_EQ(a.c_str(), b.c_str());
  EXPECT_EQ(Refs(a), 2);
  b.Append(u" world");
  EXPECT_EQ(Text(a), u"hello");
  EXPECT_EQ(Text(b), u"hello world");
  EXPECT_EQ(Refs(a), 1);
  EXPECT_EQ(Refs(b), 1);
  VXString c;
  // The count of 2 checked below stands for a and c; b left the block when it was written.
  c = a;
  VXString& alias = c;
  c = alias;  // the same handle: nothing
  EXPECT_EQ(Refs(a), 2);
  c.Replace(u'h', u'j');
  EXPECT_EQ(Text(a), u"hello");
  EXPECT_EQ(Text(c), u"jello");
}

TEST(VXStringTest, AssigningAHeldStringCopiesIt) {
  VXString held(u"held text");
  // Holding replaces the reference count with a marker. While the caller can write through the
  // pointer the block must not be shared, so both the copy and the assignment below take blocks of
  // their own. The later write to buffer[0] proves it.
  char16_t* buffer = held.GetBuffer(-1);
  EXPECT_EQ(Refs(held), kVXStringHeld);
  VXString copy(held);
  EXPECT_NE(copy.c_str(), held.c_str());
  VXString assigned(u"x");
  assigned = held;
  EXPECT_NE(assigned.c_str(), held.c_str());
  EXPECT_EQ(Refs(assigned), 1);
  EXPECT_EQ(Text(assigned), u"held text");
  buffer[0] = u'H';
  held.ReleaseBuffer();
  EXPECT_EQ(Text(held), u"Held text");
  EXPECT_EQ(Text(copy), u"held text");
}

TEST(VXStringTest, AHeldTargetStaysHeld) {
  VXString target(u"target");
  target.GetBuffer(20);
  const VXString source(u"source text");
  // The text is copied into the target instead of sharing the source's block, because the target's
  // buffer is still handed out. The held mark survives, and the source gains no reference.
  target = source;
  EXPECT_NE(target.c_str(), source.c_str());
  EXPECT_EQ(Refs(target), kVXStringHeld);
  EXPECT_EQ(Refs(source), 1);
  // A length of -1 means up to the first zero. The result is the count found on entry, here the
  // held marker.
  EXPECT_EQ(target.ReleaseBuffer(-1), kVXStringHeld);
  EXPECT_EQ(Text(target), u"source text");
}

// Starts from a string whose capacity is initialLength + 1 and calls GetBuffer once. Requests
// exclude the terminator and expectedCapacity includes it.
struct GrowthCase {
  std::int32_t initialLength;
  std::int32_t request;
  bool exact;
  std::int32_t expectedCapacity;
};

class VXStringGrowthTest : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(VXStringGrowthTest, GetBufferGrowsByTheRule) {
  const GrowthCase& c = GetParam();
  ForeignManager m;  // an empty cache, so capacities are exact
  VXString s = VXString::WithManager(m.get(), std::u16string(static_cast<std::size_t>(c.initialLength), u'q').c_str());
  ASSERT_EQ(Capacity(s), c.initialLength + 1);
  const char16_t* before = s.c_str();
  char16_t* buffer = s.GetBuffer(c.request, c.exact);
  EXPECT_EQ(Capacity(s), c.expectedCapacity);
  // The address may change only when the capacity does; a request that fits must leave the block
  // where it is.
  EXPECT_EQ(buffer == before, c.expectedCapacity == c.initialLength + 1);
  EXPECT_EQ(Refs(s), kVXStringHeld);
  EXPECT_EQ(buffer[0], u'q');  // content kept
  // GetBuffer leaves the extra units undefined as text, so the old length is passed back instead
  // of the requested one.
  s.ReleaseBuffer(c.initialLength);
  EXPECT_EQ(Text(s), std::u16string(static_cast<std::size_t>(c.initialLength), u'q'));
}

// A request that fits changes nothing. Otherwise small sizes are rounded up to a power of two,
// plus the terminator: 6 gives 8 + 1 and 9 gives 16 + 1. Large blocks grow in steps of 1048576
// units instead: 2097153 gives 3145728 + 1, not the next power of two. The exact flag skips the
// rounding.
INSTANTIATE_TEST_SUITE_P(Steps, VXStringGrowthTest,
                         ::testing::Values(GrowthCase{5, 5, false, 6},     // fits: the block stays
                                           GrowthCase{5, 6, false, 9},     // 8 units
                                           GrowthCase{8, 8, false, 9},     // n + 1 units fit exactly
                                           GrowthCase{8, 9, false, 17},    // 16 units
                                           GrowthCase{1, 2, false, 5},     // 4 units
                                           GrowthCase{2, 3, false, 5},     // 4 units
                                           GrowthCase{5, -1, false, 6},    // the current length
                                           GrowthCase{5, 100, true, 101},  // exact size
                                           GrowthCase{1, 1048576, false, 2097153},
                                           GrowthCase{1, 1048577, false, 2097153},
                                           GrowthCase{1, 2097152, false, 2097153},
                                           GrowthCase{1, 2097153, false, 3145729}));

TEST(VXStringTest, GetBufferOnASharedBlockMakesAnExactPrivateCopy) {
  ForeignManager m;
  VXString a = VXString::WithManager(m.get(), u"shared");
  VXString b = VXString::WithManager(m.get(), u"z");
  // Both strings belong to m, so the assignment shares the block; GetBuffer then has to separate
  // them.
  b = a;
  ASSERT_EQ(Refs(a), 2);
  char16_t* buffer = b.GetBuffer(10);
  EXPECT_NE(buffer, a.c_str());
  EXPECT_EQ(Capacity(b), 11);  // no growth rounding
  EXPECT_EQ(Refs(a), 1);
  EXPECT_EQ(std::u16string(buffer, 6), u"shared");
  // Overwrites the terminator of the six old units. ReleaseBuffer(7) takes in the new unit and
  // ends the text after it.
  buffer[6] = u'!';
  b.ReleaseBuffer(7);
  EXPECT_EQ(Text(b), u"shared!");
  EXPECT_EQ(Text(a), u"shared");

  VXString c(a);
  VXString d = VXString::WithManager(m.get(), u"z");
  d = a;
  // The third argument drops the old text, so the new block starts out as an empty string.
  char16_t* fresh = d.GetBuffer(3, false, false);  // content not kept
  EXPECT_EQ(fresh[0], 0);
  d.ReleaseBuffer(0);
  EXPECT_TRUE(d.IsEmpty());
}

TEST(VXStringTest, ReleaseBufferSetsTheLength) {
  VXString s(u"abcdef");
  char16_t* buffer = s.GetBuffer(-1);
  // The zero at index 2 is where ReleaseBuffer(-1) stops looking, which gives length 2.
  buffer[2] = 0;
  EXPECT_EQ(s.ReleaseBuffer(-1), kVXStringHeld);
  EXPECT_EQ(Text(s), u"ab");
  EXPECT_EQ(Refs(s), 1);
  s.GetBuffer(10);
  EXPECT_EQ(s.ReleaseBuffer(1), kVXStringHeld);
  EXPECT_EQ(Text(s), u"a");
  // Past the capacity the length is cut to what the block holds (no write outside it).
  char16_t* full = s.GetBuffer(3, true);
  // Fills even the terminator's place, so no zero is left in the block. The search for the end has
  // to stop at the capacity, and the last unit is given up for the terminator.
  for (int i = 0; i < Capacity(s); ++i) full[i] = u'x';
  s.ReleaseBuffer(-1);
  EXPECT_EQ(s.GetLength(), Capacity(s) - 1);
  s.GetBuffer(-1);
  s.ReleaseBuffer(1000);
  EXPECT_EQ(s.GetLength(), Capacity(s) - 1);
  // A shared block is not written.
  VXString shared(u"shared");
  VXString other(shared);
  // The block is not held, so the call just returns its count of 2 and leaves the length alone.
  // Shortening it would also cut the text of other.
  EXPECT_EQ(shared.ReleaseBuffer(2), 2);
  EXPECT_EQ(Text(other), u"shared");
}

TEST(VXStringTest, EmptyKeepsAPrivateBlock) {
  VXString s(u"private");
  const char16_t* block = s.c_str();
  // As the only owner, the string writes a zero to its first unit and keeps the block for later
  // text. With a second owner, as below, it must let go of the block instead.
  s.Empty();
  EXPECT_EQ(s.c_str(), block);
  EXPECT_EQ(s.GetLength(), 0);
  EXPECT_EQ(s.c_str()[0], 0);
  VXString shared(u"shared");
  VXString other(shared);
  shared.Empty();
  EXPECT_TRUE(OnEmptyBlock(shared));
  EXPECT_EQ(Refs(other), 1);
}

TEST(VXStringTest, SetText) {
  ForeignManager m;
  // Ten units and the terminator give a capacity of 11, on which the sizes below depend.
  VXString s = VXString::WithManager(m.get(), u"0123456789");
  const char16_t* block = s.c_str();
  s.SetText(u"abc", 3);
  EXPECT_EQ(s.c_str(), block);  // fits: the block stays
  EXPECT_EQ(Text(s), u"abc");
  s.SetText(u"a\0b", 3);  // zeros are copied
  EXPECT_EQ(Text(s), std::u16string(u"a\0b", 3));
  s.SetText(u"0123456789X", 11);  // capacity 11 is too small: a block of exactly 11 units
  EXPECT_EQ(Capacity(s), 12);
  // Source and target overlap in one block. The three units from index 5 must arrive intact at the
  // front, so the block cannot be cleared or ended before they are moved.
  s.SetText(s.c_str() + 5, 3);  // from its own text
  EXPECT_EQ(Text(s), u"567");
  VXString shared(s);
  s.SetText(u"xy", 2);
  EXPECT_EQ(Text(shared), u"567");
  EXPECT_EQ(Text(s), u"xy");
  // A count of 0 empties the string whatever the text pointer holds.
  s.SetText(u"z", 0);
  EXPECT_TRUE(s.IsEmpty());
}

TEST(VXStringTest, SetFromWideWithByteOrderMarks) {
  VXString s;
  // 0xFFFE is the byte order mark with its bytes exchanged, so each following unit is swapped too:
  // 0x4100 becomes 0x0041, the letter A.
  const char16_t swapped[] = {0xFFFE, 0x4100, 0x4200, 0};
  s.SetFromWide(swapped, true);
  EXPECT_EQ(Text(s), u"AB");
  const char16_t marked[] = {0xFEFF, u'h', u'i', 0};
  s.SetFromWide(marked, true);
  EXPECT_EQ(Text(s), u"hi");
  // Without the flag the mark is ordinary text, and the string has three units.
  s.SetFromWide(marked, false);
  EXPECT_EQ(Text(s), std::u16string(marked));
  s.SetFromWide(nullptr);
  EXPECT_TRUE(s.IsEmpty());
  const char16_t onlyMark[] = {0xFEFF, 0};
  // Given some text first, so that the empty result must come from the call.
  s = u"x";
  s.SetFromWide(onlyMark, true);
  EXPECT_TRUE(s.IsEmpty());
}

TEST(VXStringTest, AppendForms) {
  VXString s(u"ab");
  s.Append(u"cdef", 2);
  EXPECT_EQ(Text(s), u"abcd");
  s.Append(nullptr, 5);  // count ignored
  EXPECT_EQ(Text(s), u"abcd");
  // The source is the string being grown. Its length has to be taken before it changes, so that 4
  // units become 8 and no more.
  s.Append(s);  // appended to itself
  EXPECT_EQ(Text(s), u"abcdabcd");
  s.Append(s.c_str() + 6, 2);  // units from its own block survive growth
  EXPECT_EQ(Text(s), u"abcdabcdcd");
  VXString empty;
  const VXString other(u"shared");
  empty.Append(other);  // an empty string becomes a shared copy
  EXPECT_EQ(empty.c_str(), other.c_str());
  VXString pieces(u"<");
  // The arguments are four pairs of text and count. The null pair adds nothing despite its count
  // of 9, and -1 takes the text up to its terminator.
  pieces.Append(u"a", 1, nullptr, 9, u"bc", 2, u"def", -1);
  EXPECT_EQ(Text(pieces), u"<abcdef");
  EXPECT_EQ(Text(VXString(u"ab") + VXString(u"cd")), u"abcd");
  EXPECT_EQ(Text(VXString(u"ab") + u"cd"), u"abcd");
  const VXString a(u"same");
  // Adding null or empty text builds nothing new; the result shares the block of a.
  EXPECT_EQ((a + static_cast<const char16_t*>(nullptr)).c_str(), a.c_str());
  EXPECT_EQ((a + u"").c_str(), a.c_str());
}

TEST(VXStringTest, AppendingToASharedStringLeavesTheOtherAlone) {
  VXString a(u"base");
  VXString b(a);
  a.Append(u"+");
  EXPECT_EQ(Text(a), u"base+");
  EXPECT_EQ(Text(b), u"base");
}

// Holds one call as a plain function pointer, to which lambdas without captures convert.
struct SubstringCase {
  const char* name;
  VXString (*take)(const VXString&);
  const char16_t* expected;
};

// All calls run on "abcdef". A negative start is moved to 0 without shortening the count, so
// Mid(-2, 3) gives "abc" and not "a". Counts beyond the end are cut, and negative ones give an
// empty string.
const SubstringCase kSubstrings[] = {
    {"right3", [](const VXString& s) { return s.Right(3); }, u"def"},
    {"right_all", [](const VXString& s) { return s.Right(10); }, u"abcdef"},
    {"left2", [](const VXString& s) { return s.Left(2); }, u"ab"},
    {"left_all", [](const VXString& s) { return s.Left(6); }, u"abcdef"},
    {"left_negative", [](const VXString& s) { return s.Left(-4); }, u""},
    {"mid_negative_start", [](const VXString& s) { return s.Mid(-2, 3); }, u"abc"},
    {"mid_past_end", [](const VXString& s) { return s.Mid(4, 10); }, u"ef"},
    {"mid_negative_count", [](const VXString& s) { return s.Mid(1, -1); }, u""},
    {"mid_from", [](const VXString& s) { return s.Mid(2); }, u"cdef"},
    {"mid_from_zero", [](const VXString& s) { return s.Mid(-3); }, u"abcdef"},
    {"mid_start_past_length", [](const VXString& s) { return s.Mid(99, 1); }, u""},
};

TEST(VXStringTest, Substrings) {
  const VXString s(u"abcdef");
  for (const SubstringCase& c : kSubstrings) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Text(c.take(s)), c.expected);
  }
  EXPECT_EQ(s.Left(6).c_str(), s.c_str());  // whole: a shared copy
  EXPECT_EQ(s.Right(6).c_str(), s.c_str());
  EXPECT_EQ(Text(VXString(u"ab\0cd", 5).Mid(0, 5)), u"ab");  // stops at a 0
}

TEST(VXStringTest, RightOfLast) {
  // Any unit of the set counts as a separator and the last one found decides, here the backslash.
  // When the text ends with a separator, as in the next check, nothing is left.
  EXPECT_EQ(Text(VXString(u"a/b\\c").RightOfLast(u"\\/")), u"c");
  EXPECT_EQ(Text(VXString(u"a\\b/c/").RightOfLast(u"\\/")), u"");
  const VXString plain(u"abc");
  EXPECT_EQ(plain.RightOfLast(u"\\/").c_str(), plain.c_str());  // none: a shared copy
  EXPECT_EQ(plain.RightOfLast(u"").c_str(), plain.c_str());     // an empty set never matches
  EXPECT_EQ(Text(VXString(u"x.y.z").RightOfLast(u'.')), u"z");
  ForeignManager m;
  const VXString foreign = VXString::WithManager(m.get(), u"abc");
  const VXString copy = foreign.RightOfLast(u'/');
  EXPECT_NE(copy.c_str(), foreign.c_str());  // another manager's block is copied
  EXPECT_EQ(Text(copy), u"abc");
}

TEST(VXStringTest, TrimCountAndTrim) {
  VXString s(u"abcde");
  // The two counts are units to drop from the left and from the right. Together they cover all
  // five units, so nothing remains.
  s.TrimCount(2, 3);
  EXPECT_TRUE(s.IsEmpty());
  s = u"abcde";
  s.TrimCount(1, 1);
  EXPECT_EQ(Text(s), u"bcd");
  s.TrimCount(0, 0);
  EXPECT_EQ(Text(s), u"bcd");
  s.TrimCount(-5, 1);  // negative counts are taken as 0
  EXPECT_EQ(Text(s), u"bc");
  VXString spaces(u" \t \r\n ");
  spaces.Trim();
  EXPECT_TRUE(spaces.IsEmpty());
  VXString padded(u"  a b \t");
  VXString other(padded);
  // The block is shared with other at this point, so trimming must work on a private copy.
  padded.Trim();
  EXPECT_EQ(Text(padded), u"a b");
  EXPECT_EQ(Text(other), u"  a b \t");
  VXString ideographic(u"\u3000x\u3000");  // above 255: the runtime's iswspace
  ideographic.Trim();
  // Whether this unit is a space depends on the C runtime and its locale, so the expected text is
  // chosen by asking the same function.
  EXPECT_EQ(Text(ideographic), std::iswspace(0x3000) ? u"x" : u"\u3000x\u3000");
  VXString noBreak(u"\u00A0x\u00A0");
  noBreak.Trim();
  EXPECT_EQ(Text(noBreak), std::iswspace(0xA0) ? u"x" : u"\u00A0x\u00A0");
}

TEST(VXStringTest, ReplaceAndMakeLower) {
  VXString s(u"a-b-c");
  const VXString shared(s);
  // Replacing a unit by itself reports 0 even though the text contains it twice.
  EXPECT_EQ(s.Replace(u'-', u'-'), 0);
  EXPECT_EQ(s.c_str(), shared.c_str());  // nothing copied
  EXPECT_EQ(s.Replace(u'x', u'y'), 0);
  EXPECT_EQ(s.c_str(), shared.c_str());  // private only at a hit
  EXPECT_EQ(s.Replace(u'-', u'+'), 2);
  EXPECT_EQ(Text(s), u"a+b+c");
  EXPECT_EQ(Text(shared), u"a-b-c");
  VXString empty;
  EXPECT_EQ(empty.Replace(u'a', u'b'), 0);

  VXString lower(u"already lower");
  const VXString lowerShare(lower);
  // With no unit to change the string keeps sharing its block; a copy is made only when something
  // has to be written.
  lower.MakeLower();
  EXPECT_EQ(lower.c_str(), lowerShare.c_str());
  VXString mixed(u"MiXeD \u0416");
  mixed.MakeLower();
  // Taken from the runtime because the current locale may leave this letter as it is.
  const std::u16string cyrillic(1, static_cast<char16_t>(std::towlower(0x0416)));  // the runtime's folding
  EXPECT_EQ(Text(mixed), u"mixed " + cyrillic);
}

// The entry of finds at one index is replaced by the entry of replacements at the same index.
// prefix and suffix are put around whatever text is inserted, and null leaves them out.
struct ReplaceMultiCase {
  const char* name;
  const char16_t* text;
  std::vector<const char16_t*> finds;
  std::vector<const char16_t*> replacements;  // empty: none
  bool caseSensitive;
  bool keepFound;
  const char16_t* prefix;
  const char16_t* suffix;
  std::int32_t expectedCount;
  const char16_t* expectedText;
};

class VXStringReplaceMultiTest : public ::testing::TestWithParam<ReplaceMultiCase> {};

TEST_P(VXStringReplaceMultiTest, Replaces) {
  const ReplaceMultiCase& c = GetParam();
  VXString s(c.text);
  // An empty replacement list is passed as null. The found text is then removed, or stays between
  // prefix and suffix when keepFound is set.
  const std::int32_t n =
      s.ReplaceMulti(c.finds.data(), c.replacements.empty() ? nullptr : c.replacements.data(),
                     static_cast<std::int32_t>(c.finds.size()), c.caseSensitive, c.keepFound, c.prefix, c.suffix);
  EXPECT_EQ(n, c.expectedCount);
  EXPECT_EQ(Text(s), c.expectedText);
}

// At each step the hit nearest the start wins: in "abab", "ab" at 0 beats "b" at 1 although it is
// listed second, which gives "22". At the same offset the lower index wins. The search goes on
// behind each hit, so "aaaa" holds "aa" twice. One empty or null entry in finds makes the whole
// call return 0, even when another entry would match.
INSTANTIATE_TEST_SUITE_P(
    Cases, VXStringReplaceMultiTest,
    ::testing::Values(
        ReplaceMultiCase{
            "earliest_offset_wins", u"abab", {u"b", u"ab"}, {u"1", u"2"}, true, false, nullptr, nullptr, 2, u"22"},
        ReplaceMultiCase{
            "lower_index_on_tie", u"abab", {u"ab", u"a"}, {u"X", u"Y"}, true, false, nullptr, nullptr, 2, u"XX"},
        ReplaceMultiCase{"no_hit", u"abc", {u"z"}, {u"y"}, true, false, nullptr, nullptr, 0, u"abc"},
        ReplaceMultiCase{"remove_without_replacements", u"a-b-c", {u"-"}, {}, true, false, nullptr, nullptr, 2, u"abc"},
        ReplaceMultiCase{"keep_found_with_affixes",
                         u"x cat y dog",
                         {u"cat", u"dog"},
                         {},
                         true,
                         true,
                         u"[",
                         u"]",
                         2,
                         u"x [cat] y [dog]"},
        ReplaceMultiCase{"replacement_with_affixes", u"a1b", {u"1"}, {u"one"}, true, false, u"<", u">", 1, u"a<one>b"},
        ReplaceMultiCase{
            "case_insensitive", u"Hello HELLO", {u"hello"}, {u"bye"}, false, false, nullptr, nullptr, 2, u"bye bye"},
        ReplaceMultiCase{"case_sensitive_misses",
                         u"Hello HELLO",
                         {u"hello"},
                         {u"bye"},
                         true,
                         false,
                         nullptr,
                         nullptr,
                         0,
                         u"Hello HELLO"},
        ReplaceMultiCase{"keep_found_keeps_case", u"Hello", {u"hello"}, {}, false, true, u"*", u"*", 1, u"*Hello*"},
        ReplaceMultiCase{"matches_do_not_overlap", u"aaaa", {u"aa"}, {u"b"}, true, false, nullptr, nullptr, 2, u"bb"},
        ReplaceMultiCase{
            "empty_find_changes_nothing", u"abc", {u"b", u""}, {u"x", u"y"}, true, false, nullptr, nullptr, 0, u"abc"},
        ReplaceMultiCase{
            "null_find_changes_nothing", u"abc", {nullptr}, {u"x"}, true, false, nullptr, nullptr, 0, u"abc"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VXStringTest, ReplaceMultiWithoutCountChangesNothing) {
  VXString s(u"abc");
  const char16_t* finds[] = {u"a"};
  // With a count of 0 no entry of finds is used, so the "a" in the text stays.
  EXPECT_EQ(s.ReplaceMulti(finds, nullptr, 0, true, false), 0);
  EXPECT_EQ(Text(s), u"abc");
}

// Switches the case-insensitive search off for one test.
class WithoutTextSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = VXGetTextSearch();
    VXSetTextSearch(nullptr);
  }
  // The search function is set for the whole process, so it has to be put back or later tests
  // would run without it. The framework calls TearDown even after a failed check.
  void TearDown() override { VXSetTextSearch(saved_); }
  VXTextSearchFunction saved_ = nullptr;
};

TEST_F(WithoutTextSearch, ReplaceMultiFallsBackToCaseSensitive) {
  VXString s(u"Hello hello");
  const char16_t* finds[] = {u"hello"};
  const char16_t* replacements[] = {u"x"};
  // Case is to be ignored here, yet only the second word is replaced: without the search function
  // the comparison is exact.
  EXPECT_EQ(s.ReplaceMulti(finds, replacements, 1, false, false), 1);
  EXPECT_EQ(Text(s), u"Hello x");
}

// There is no fallback here. The call fails although the text holds a matching pair, and it sets
// both results to -1.
TEST_F(WithoutTextSearch, FindEnclosedFails) {
  const VXString s(u"a(b)c");
  std::int32_t begin = 0, end = 0;
  EXPECT_FALSE(s.FindEnclosed(u"(", u")", 0, false, false, false, &begin, &end));
  EXPECT_EQ(begin, -1);
  EXPECT_EQ(end, -1);
}

// The range runs from begin up to but not including end. It covers the enclosed text, or the
// delimiters as well when include is set.
struct EnclosedCase {
  const char* name;
  const char16_t* text;
  const char16_t* opening;
  const char16_t* closing;
  std::int32_t start;
  bool include;
  bool nested;
  bool toEnd;
  bool ok;
  std::int32_t begin;
  std::int32_t end;
};

class VXStringFindEnclosedTest : public ::testing::TestWithParam<EnclosedCase> {};

TEST_P(VXStringFindEnclosedTest, Finds) {
  const EnclosedCase& c = GetParam();
  const VXString s(c.text);
  // Started at 99 so that the expected -1 proves both results are written on failure too.
  std::int32_t begin = 99, end = 99;
  EXPECT_EQ(s.FindEnclosed(c.opening, c.closing, c.start, c.include, c.nested, c.toEnd, &begin, &end), c.ok);
  EXPECT_EQ(begin, c.begin);
  EXPECT_EQ(end, c.end);
}

// In "x<b>y</b>z" the y is the range 4 to 5, and with its delimiters 1 to 9. In "((a)b)c" nested
// counts the inner pair and ends at offset 5, while without it the first closing at 3 ends the
// range. toEnd makes up for a missing closing by ending at the text's length, 4 for "(abc", but
// does not help when the opening is missing.
INSTANTIATE_TEST_SUITE_P(
    Cases, VXStringFindEnclosedTest,
    ::testing::Values(
        EnclosedCase{"simple", u"x<b>y</b>z", u"<b>", u"</b>", 0, false, false, false, true, 4, 5},
        EnclosedCase{"with_delimiters", u"x<b>y</b>z", u"<b>", u"</b>", 0, true, false, false, true, 1, 9},
        EnclosedCase{"case_insensitive", u"x<B>y</b>z", u"<b>", u"</B>", 0, false, false, false, true, 4, 5},
        EnclosedCase{"nested", u"((a)b)c", u"(", u")", 0, false, true, false, true, 1, 5},
        EnclosedCase{"not_nested", u"((a)b)c", u"(", u")", 0, false, false, false, true, 1, 3},
        EnclosedCase{"no_end", u"(abc", u"(", u")", 0, false, false, false, false, -1, -1},
        EnclosedCase{"no_end_to_end", u"(abc", u"(", u")", 0, false, false, true, true, 1, 4},
        EnclosedCase{"no_opening", u"abc)", u"(", u")", 0, false, false, true, false, -1, -1},
        EnclosedCase{"start_past_opening", u"(a)(b)", u"(", u")", 1, false, false, false, true, 4, 5},
        EnclosedCase{"start_at_length", u"(a)", u"(", u")", 3, false, false, false, false, -1, -1},
        EnclosedCase{"empty_opening", u"(a)", u"", u")", 0, false, true, false, false, -1, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VXStringTest, GetLineAfter) {
  const VXString s(u"Title: One\nArtist: Two\nYear: 3");
  EXPECT_EQ(Text(s.GetLineAfter(u"artist: ", false)), u"Two");
  // The last line has no line feed after it. The second argument says whether such a line counts,
  // so true gives "3" and false gives nothing.
  EXPECT_EQ(Text(s.GetLineAfter(u"Year: ", true)), u"3");
  EXPECT_EQ(Text(s.GetLineAfter(u"Year: ", false)), u"");
  EXPECT_EQ(Text(s.GetLineAfter(u"Genre: ", true)), u"");
}

TEST(VXStringTest, Comparisons) {
  EXPECT_TRUE(VXString::IsEqual(nullptr, u""));
  EXPECT_TRUE(VXString::IsEqual(u"", nullptr));
  EXPECT_TRUE(VXString::IsEqual(u"abc", u"abc"));
  EXPECT_FALSE(VXString::IsEqual(u"abc", u"abC"));
  EXPECT_FALSE(VXString::IsEqual(u"ab", u"abc"));
  EXPECT_LT(VXString::CompareNoCase(u"ABC", u"abd"), 0);
  EXPECT_EQ(VXString::CompareNoCase(u"ABC", u"abc"), 0);
  // The result is the difference between the first two units that differ, and the terminator
  // counts as 0. The longer text therefore gives plain 'c', and swapping the two gives the
  // negative.
  EXPECT_EQ(VXString::CompareNoCase(u"abc", u"ab"), u'c');
  EXPECT_EQ(VXString::CompareNoCase(u"ab", u"abc"), -static_cast<int>(u'c'));
  EXPECT_EQ(VXString::CompareNoCase(u"a", u"b", 0), 0);
  EXPECT_EQ(VXString::CompareNoCase(u"abX", u"ABy", 2), 0);
  // As signed 16-bit values 0xFFFF would be -1 and sort before "a".
  EXPECT_GT(VXString::CompareNoCase(u"\uFFFF", u"a"), 0);  // unsigned 16-bit differences

  const VXString s(u"Hello World");
  EXPECT_EQ(s.CompareStart(u"Hello", true, 7), 0);
  EXPECT_NE(s.CompareStart(u"hello", true, 7), 0);
  EXPECT_EQ(s.CompareStart(u"hello", false, 7), 0);
  // With an empty or null prefix there is nothing to compare, and the third argument is returned
  // unchanged.
  EXPECT_EQ(s.CompareStart(u"", true, 7), 7);
  EXPECT_EQ(s.CompareStart(nullptr, false, -3), -3);
  // A prefix longer than the text is no match, even though the whole text agrees with its
  // beginning.
  EXPECT_NE(s.CompareStart(u"Hello World!", true, 0), 0);

  EXPECT_TRUE(VXString(u"c:\\dir\\").EndsWithBackslash());
  EXPECT_FALSE(VXString(u"c:\\dir").EndsWithBackslash());
  // An empty string has no last unit to look at, so the answer is false.
  EXPECT_FALSE(VXString().EndsWithBackslash());
}

}  // namespace
