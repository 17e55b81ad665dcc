// ReplaceMulti, FindEnclosed and GetLineAfter: the searching operations of VXString.
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "toolkit/VXString.h"
#include "toolkit/VXTextSearch.h"

namespace {

std::int32_t Length(const char16_t* text) {
  std::int32_t n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}

}  // namespace

// Works in two passes: the first collects the hits from left to right, the second builds the
// result in one buffer of the exact size. This string stays unchanged until the final assignment,
// so the arguments may point into it. Returns the number of hits.
std::int32_t VXString::ReplaceMulti(const char16_t* const* finds, const char16_t* const* replacements,
                                    std::int32_t count, bool caseSensitive, bool keepFound, const char16_t* prefix,
                                    const char16_t* suffix) {
  if (count <= 0 || !finds) return 0;
  std::vector<std::int32_t> findLengths(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    // An empty text would match everywhere without moving the position, so a single null or empty
    // entry makes the whole call do nothing.
    if (!finds[i] || !finds[i][0]) return 0;
    findLengths[i] = Length(finds[i]);
  }
  const VXTextSearchFunction search = caseSensitive ? nullptr : VXGetTextSearch();
  auto match = [search](const char16_t* text, const char16_t* sought) {
    return search ? search(text, sought, kVXSearchNoCase) : VXFindText(text, sought);
  };

  const std::int32_t length = GetLength();
  std::vector<VXStringReplaceHit> hits;
  // next[i]: where finds[i] next occurs at or after the position (-2: not yet searched).
  std::vector<std::int32_t> next(static_cast<std::size_t>(count), -2);
  std::int32_t position = 0;
  while (position <= length && hits.size() < static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    std::int32_t best = -1;
    for (std::int32_t i = 0; i < count; ++i) {
      if (next[i] == -1) continue;  // never occurs again
      // Only an entry whose remembered place has been passed is searched again; the initial -2
      // forces the first search.
      if (next[i] < position) {
        const std::int32_t offset = match(units_ + position, finds[i]);
        next[i] = offset < 0 ? -1 : position + offset;
        if (next[i] < 0) continue;
      }
      // The earliest occurrence wins, and on a tie the lower index. With "ab" before "abc", the
      // text "abcabc" gives two hits of "ab", so longer texts have to be listed first to win.
      if (best < 0 || next[i] < next[best]) best = i;
    }
    if (best < 0) break;
    hits.push_back({best, next[best]});
    // The scan goes on behind the found text, so hits never overlap and replacements are not
    // searched.
    position = next[best] + findLengths[best];
  }
  if (hits.empty()) return 0;

  const std::int32_t prefixLength = Length(prefix);
  const std::int32_t suffixLength = Length(suffix);
  // Summed in 64 bits so that many hits cannot wrap. Replacing "-" by "+" in "a-b" with prefix "<"
  // and suffix ">" gives 3 - 1 + 1 + 2 = 5 units, "a<+>b".
  std::int64_t total = length;
  for (const VXStringReplaceHit& hit : hits) {
    total -= findLengths[hit.index];
    if (keepFound)
      total += findLengths[hit.index];
    else if (replacements && replacements[hit.index])
      total += Length(replacements[hit.index]);
    total += static_cast<std::int64_t>(prefixLength) + suffixLength;
  }
  if (total > std::numeric_limits<std::int32_t>::max() - 1) throw std::bad_alloc();

  VXString result;
  const auto newLength = static_cast<std::int32_t>(total);
  char16_t* out = result.GetBuffer(newLength, true, false);
  std::int32_t from = 0;
  std::int32_t to = 0;
  auto put = [&](const char16_t* units, std::int32_t n) {
    // Prefix and suffix may be null; their length is then 0 and the copy is skipped.
    if (n > 0) std::memcpy(out + to, units, 2 * static_cast<std::size_t>(n));
    to += n;
  };
  for (const VXStringReplaceHit& hit : hits) {
    // First comes the untouched text between the previous hit and this one.
    put(units_ + from, hit.position - from);
    put(prefix, prefixLength);
    if (keepFound)
      put(units_ + hit.position, findLengths[hit.index]);
    else if (replacements && replacements[hit.index])
      put(replacements[hit.index], Length(replacements[hit.index]));
    put(suffix, suffixLength);
    from = hit.position + findLengths[hit.index];
  }
  put(units_ + from, length - from);
  result.ReleaseBuffer(newLength);
  *this = result;
  return static_cast<std::int32_t>(hits.size());
}

// Finds the opening at or after start, then walks forward to its closing. In "x(a(b)c)y" with
// nested set, the depth rises to 2 at index 3, falls to 1 at 5 and the match ends at 7, giving
// begin 2 and end 7, or 1 and 8 with the delimiters. Without nested, the closing at 5 ends it. All
// comparisons ignore case.
bool VXString::FindEnclosed(const char16_t* opening, const char16_t* closing, std::int32_t start,
                            bool includeDelimiters, bool nested, bool toEnd, std::int32_t* begin,
                            std::int32_t* end) const {
  std::int32_t first = -1;
  std::int32_t last = -1;
  auto result = [&](bool ok) {
    // A failure reports -1 for both positions; either output pointer may be null.
    if (!ok) first = last = -1;
    if (begin) *begin = first;
    if (end) *end = last;
    return ok;
  };
  const std::int32_t length = GetLength();
  const VXTextSearchFunction search = VXGetTextSearch();
  const std::int32_t openLength = Length(opening);
  const std::int32_t closeLength = Length(closing);
  // Empty delimiters would match everywhere without moving the scan.
  if (start < 0) start = 0;
  if (start >= length || !search || openLength == 0 || closeLength == 0) return result(false);
  const std::int32_t offset = search(units_ + start, opening, kVXSearchNoCase);
  if (offset < 0) return result(false);
  const std::int32_t openAt = start + offset;

  std::int32_t position = openAt + openLength;
  std::int32_t depth = 1;
  std::int32_t closeAt = -1;
  while (position < length) {
    // The opening is tested first, so with nested set the two delimiters must differ: equal ones
    // would only raise the depth.
    if (nested && CompareNoCase(units_ + position, opening, openLength) == 0) {
      ++depth;
      position += openLength;
    } else if (CompareNoCase(units_ + position, closing, closeLength) == 0) {
      if (depth == 1) {
        closeAt = position;
        break;
      }
      --depth;
      position += closeLength;
    } else {
      ++position;
    }
  }
  first = includeDelimiters ? openAt : openAt + openLength;
  if (closeAt >= 0) {
    last = includeDelimiters ? closeAt + closeLength : closeAt;
    return result(true);
  }
  // With toEnd a missing closing is accepted and the range runs to the end of the text.
  if (!toEnd) return result(false);
  last = length;
  return result(true);
}

VXString VXString::GetLineAfter(const char16_t* key, bool toEnd) const {
  std::int32_t begin = 0;
  std::int32_t end = 0;
  // For the key "Name: " in "Name: Bob\nAge" the range is 6 to 9, which gives "Bob". A carriage
  // return before the line feed stays in the result.
  if (!FindEnclosed(key, u"\n", 0, false, false, toEnd, &begin, &end)) return VXString();
  return Mid(begin, end - begin);
}
