/*
 * Holds text as one pointer to UTF-16 units with a counted block header in front, and does the
 * copying, growing, cutting, replacing and comparing on it. Copies share a block until one of them
 * is written. Most writers call GetBuffer, which makes the block private and marks it held, write
 * their units, and then call ReleaseBuffer, which sets the length and the terminating 0 and puts
 * the count back to 1. While a block is held, copying it duplicates the units, so writes through
 * the raw pointer cannot show up in another string. Each block is freed by the manager recorded in
 * its header, which need not be this module's.
 */
#include "toolkit/VXString.h"

#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace {

// One below the 32-bit maximum, so that a length plus its terminating 0 still fits in an int32.
constexpr std::int32_t kMaxLength = std::numeric_limits<std::int32_t>::max() - 1;
constexpr std::int64_t kGrowthStep = 1048576;

// Null measures as 0. Text too long to count throws instead of letting n overflow.
std::int32_t Measure(const char16_t* text) {
  if (!text) return 0;
  std::int32_t n = 0;
  while (text[n]) {
    if (n == kMaxLength) throw std::bad_alloc();
    ++n;
  }
  return n;
}

// Callers add up in 64 bits and narrow here, so an oversized total throws before any buffer is
// requested for it.
std::int32_t CheckedSum(std::int64_t total) {
  if (total > kMaxLength) throw std::bad_alloc();
  return static_cast<std::int32_t>(total);
}

// Powers of two up to 2^20 units, then whole steps of 2^20.
std::int32_t GrowthLength(std::int32_t n) {
  if (n <= 0) return 1;
  std::int64_t length;
  // The power of two is strictly greater than n, which leaves room for the terminator: 5 gives 8,
  // and 8 gives 16. Above the step the length is rounded up to whole steps: 1048577 gives 2097152,
  // and 2097152 stays as it is.
  if (n <= kGrowthStep) {
    length = 1;
    while (length <= n) length <<= 1;
  } else {
    length = (static_cast<std::int64_t>(n) + kGrowthStep - 1) / kGrowthStep * kGrowthStep;
  }
  // Rounding up can pass the limit even when n does not: from 2146435073 on, the result is 2^31
  // and this throws.
  return CheckedSum(length);
}

bool IsShared(std::int32_t refs) { return refs >= 2; }  // the constant count included

// The plain store overwrites whatever count was there, so this is only for a block that no other
// string refers to.
void Hold(char16_t* units) { VXStringBlock::FromUnits(units)->refs.store(kVXStringHeld, std::memory_order_relaxed); }

}  // namespace

// Drops one reference. A constant block is never counted or freed. A held block has a single
// owner, so it is freed without counting down. Otherwise fetch_sub returns the count before the
// decrement: 2 means another owner remains, 1 means this was the last and the block goes.
void VXString::Release(char16_t* units) {
  VXStringBlock* block = VXStringBlock::FromUnits(units);
  const std::int32_t refs = block->refs.load(std::memory_order_acquire);
  if (refs == kVXStringConstant) return;
  if (refs != kVXStringHeld && block->refs.fetch_sub(1, std::memory_order_acq_rel) > 1) return;
  block->manager->Free(block);
}

// Tells whether units points into this string's own block, so that callers can copy the text
// before the block is replaced. The test covers the whole capacity, at two bytes a unit, not just
// the current length.
bool VXString::Aliases(const char16_t* units) const {
  const auto p = reinterpret_cast<std::uintptr_t>(units);
  const auto begin = reinterpret_cast<std::uintptr_t>(units_);
  return p >= begin && p < begin + 2 * static_cast<std::uintptr_t>(Block()->capacity);
}

VXString::VXString() : units_(GetStringManager()->GetEmpty()) {}

VXString::VXString(const char16_t* text)
    : units_(GetStringManager()->CreateFromWide(text, -1, -1, false, false, true)) {}

// A negative count is taken as 0 and not passed on, because the constructor above uses -1 for text
// of unstated length.
VXString::VXString(const char16_t* text, std::int32_t count)
    : units_(GetStringManager()->CreateFromWide(text, count < 0 ? 0 : count, -1, false, true, true)) {}

VXString VXString::WithManager(IVXStringManager* manager, const char16_t* text) {
  return VXString(manager->CreateFromWide(text, -1, -1, false, false, true));
}

// Shares the block only when it is not held and belongs to this module's manager; otherwise the
// units are copied into a block of this module. An empty source gives this module's empty block,
// whoever owns the source.
VXString::VXString(const VXString& other) {
  IVXStringManager* module = GetStringManager();
  VXStringBlock* block = other.Block();
  if (block->length == 0) {
    units_ = module->GetEmpty();
  } else if (block->refs.load(std::memory_order_acquire) != kVXStringHeld && block->manager == module) {
    // The constant count is a marker, so incrementing it would destroy it.
    if (block->refs.load(std::memory_order_relaxed) != kVXStringConstant)
      block->refs.fetch_add(1, std::memory_order_relaxed);
    units_ = other.units_;
  } else {
    units_ = module->CreateFromWide(other.units_, block->length, -1, false, false, true);
  }
}

// Starts out as an empty string so that the assignment in the copying branch finds a valid block
// to replace.
VXString::VXString(VXString&& other) noexcept : VXString() {
  VXStringBlock* block = other.Block();
  if (block->manager == GetStringManager() && block->refs.load(std::memory_order_relaxed) != kVXStringHeld) {
    units_ = other.units_;
    // The source gets the empty block, so it stays usable and its destructor does not drop the
    // reference just taken over.
    other.units_ = GetStringManager()->GetEmpty();
  } else {
    *this = other;  // a foreign or held block is copied, as for a copy
  }
}

VXString::~VXString() { Release(units_); }

// The target keeps its own manager: a block from a different manager is copied, not shared. Two
// strings already on one block need no work.
VXString& VXString::operator=(const VXString& other) {
  if (this == &other || units_ == other.units_) return *this;
  VXStringBlock* source = other.Block();
  if (source->length == 0) {
    Empty();
    return *this;
  }
  IVXStringManager* target = Manager();
  const bool held = Block()->refs.load(std::memory_order_relaxed) == kVXStringHeld;
  const std::int32_t sourceRefs = source->refs.load(std::memory_order_acquire);
  char16_t* units;
  if (!held && sourceRefs != kVXStringHeld && source->manager == target) {
    if (sourceRefs != kVXStringConstant) source->refs.fetch_add(1, std::memory_order_relaxed);
    units = other.units_;
  } else {
    units = target->CreateFromWide(other.units_, source->length, -1, false, false, true);
    if (held) Hold(units);  // a held target stays held
  }
  // The old block goes only after the new one is referenced or built, so an exception while
  // copying leaves the target unchanged.
  Release(units_);
  units_ = units;
  return *this;
}

VXString& VXString::operator=(VXString&& other) noexcept {
  if (this == &other) return *this;
  VXStringBlock* mine = Block();
  VXStringBlock* theirs = other.Block();
  // The block is taken over only when neither side is held and both use the same manager. An empty
  // source goes the copying way, where Empty can keep the target's block for reuse.
  if (mine->refs.load(std::memory_order_relaxed) != kVXStringHeld &&
      theirs->refs.load(std::memory_order_relaxed) != kVXStringHeld && theirs->manager == mine->manager &&
      theirs->length != 0) {
    // This also works when both strings share one block: the count drops from 2 to 1, and the
    // remaining reference passes to this string.
    Release(units_);
    units_ = other.units_;
    other.units_ = theirs->manager->GetEmpty();
    return *this;
  }
  return *this = static_cast<const VXString&>(other);
}

VXString& VXString::operator=(const char16_t* text) {
  SetText(text, Measure(text));
  return *this;
}

void VXString::Empty() {
  VXStringBlock* block = Block();
  if (block->length == 0) return;
  // A private or held block is cut to length 0 in place, keeping its capacity and its count; a
  // shared one is exchanged for the manager's empty block.
  if (!IsShared(block->refs.load(std::memory_order_acquire))) {
    block->length = 0;
    units_[0] = 0;
    return;
  }
  IVXStringManager* manager = block->manager;
  Release(units_);
  units_ = manager->GetEmpty();
}

// Returns writable units in a private, held block, in one of three ways: a shared block is
// replaced by a copy, a private one with enough room is used as it is, and a private one that is
// too small is replaced by a larger one. The pointer is valid until the string next changes its
// block. With keepContent false the old units are not carried into a new block.
char16_t* VXString::GetBuffer(std::int32_t n, bool exactSize, bool keepContent) {
  VXStringBlock* block = Block();
  if (n < 0) n = block->length;  // -1: the current length
  const std::int32_t refs = block->refs.load(std::memory_order_acquire);
  if (IsShared(refs)) {
    char16_t* units =
        block->manager->CreateFromWide(keepContent ? units_ : nullptr, block->length, n, true, true, true);
    Hold(units);
    Release(units_);
    units_ = units;
  } else if (n < block->capacity) {
    Hold(units_);
  } else {
    // Spare room keeps repeated appends from allocating each time: a request for 130 units gets
    // 256.
    const std::int32_t length = exactSize ? n : GrowthLength(n);
    char16_t* units = block->manager->CreateFromWide(keepContent ? units_ : nullptr, block->length, length, false,
                                                     refs != kVXStringHeld, true);
    Hold(units);
    // The block is known to be neither shared nor constant, so it is freed without counting. This
    // has to follow the copy above, which reads from it.
    block->manager->Free(block);
    units_ = units;
  }
  return units_;
}

std::int32_t VXString::ReleaseBuffer(std::int32_t n) {
  VXStringBlock* block = Block();
  const std::int32_t refs = block->refs.load(std::memory_order_acquire);
  if (IsShared(refs)) return refs;  // not ours to write: a shared or constant block stays as it is
  // The last unit is reserved for the terminating 0; both the scan and a given n stop there.
  const std::int32_t last = block->capacity - 1;
  if (n < 0) {
    n = 0;
    while (n < last && units_[n]) ++n;
  } else if (n > last) {
    n = last;
  }
  units_[n] = 0;
  block->length = n;
  if (refs == kVXStringHeld) block->refs.store(1, std::memory_order_relaxed);
  return refs;
}

// The units may lie inside this string's own block: a new block is filled before the old one is
// released, and the write in place uses memmove. Unlike assignment from another VXString, this
// ends a hold, since the count is set to 1.
void VXString::SetText(const char16_t* units, std::int32_t count) {
  if (count < 1 || !units) {
    Empty();
    return;
  }
  VXStringBlock* block = Block();
  const std::int32_t refs = block->refs.load(std::memory_order_acquire);
  if (IsShared(refs) || block->capacity <= count) {
    VXStringBlock* fresh = block->manager->Allocate(count, true);
    std::memcpy(fresh->Units(), units, 2 * static_cast<std::size_t>(count));
    if (IsShared(refs))
      Release(units_);
    else
      block->manager->Free(block);
    block = fresh;
    units_ = fresh->Units();
  } else {
    std::memmove(units_, units, 2 * static_cast<std::size_t>(count));
  }
  units_[count] = 0;
  block->length = count;
  block->refs.store(1, std::memory_order_relaxed);
}

void VXString::SetFromWide(const char16_t* text, bool honourByteOrderMark) {
  if (!text || !text[0]) {
    Empty();
    return;
  }
  bool swap = false;
  if (honourByteOrderMark) {
    if (text[0] == 0xFEFF) {
      ++text;
    } else if (text[0] == 0xFFFE) {
      // A first unit of 0xFFFE is a byte order mark read in the wrong byte order, so every unit
      // after it is swapped: 0x4100 becomes 0x0041, the letter A.
      ++text;
      swap = true;
    }
  }
  const std::int32_t length = Measure(text);
  if (length == 0) {
    Empty();
    return;
  }
  // GetBuffer may free the old block or hand it back for overwriting, so text from inside it is
  // copied out first.
  std::u16string copy;
  if (Aliases(text)) {
    copy.assign(text, static_cast<std::size_t>(length));
    text = copy.c_str();
  }
  char16_t* out = GetBuffer(length, true, false);
  for (std::int32_t i = 0; i < length; ++i) {
    const char16_t u = text[i];
    out[i] = swap ? static_cast<char16_t>((u >> 8) | (u << 8)) : u;
  }
  ReleaseBuffer(length);
}

void VXString::Append(const char16_t* units, std::int32_t count) {
  if (!units) return;
  if (count < 0) count = Measure(units);
  if (count == 0) return;
  std::u16string copy;
  if (Aliases(units)) {  // growing may free the block the units live in
    copy.assign(units, static_cast<std::size_t>(count));
    units = copy.c_str();
  }
  const std::int32_t length = GetLength();
  const std::int32_t total = CheckedSum(static_cast<std::int64_t>(length) + count);
  char16_t* out = GetBuffer(total, false, true);
  std::memcpy(out + length, units, 2 * static_cast<std::size_t>(count));
  ReleaseBuffer(total);
}

// Appending to an empty string is an assignment and can share the block. Appending a string to
// itself goes through a copy, which keeps the units alive while this string grows.
void VXString::Append(const VXString& other) {
  if (IsEmpty()) {
    *this = other;
  } else if (&other == this) {
    const VXString self(*this);
    Append(self.units_, self.GetLength());
  } else {
    Append(other.units_, other.GetLength());
  }
}

// Measures all four pieces first, so the block grows at most once. A null piece adds nothing, and
// a negative count means up to the first 0.
void VXString::Append(const char16_t* units1, std::int32_t count1, const char16_t* units2, std::int32_t count2,
                      const char16_t* units3, std::int32_t count3, const char16_t* units4, std::int32_t count4) {
  const char16_t* units[4] = {units1, units2, units3, units4};
  std::int32_t counts[4] = {count1, count2, count3, count4};
  std::u16string copies[4];
  std::int64_t total = GetLength();
  for (int i = 0; i < 4; ++i) {
    if (!units[i]) {
      counts[i] = 0;
      continue;
    }
    if (counts[i] < 0) counts[i] = Measure(units[i]);
    if (Aliases(units[i])) {
      copies[i].assign(units[i], static_cast<std::size_t>(counts[i]));
      units[i] = copies[i].c_str();
    }
    total += counts[i];
  }
  std::int32_t position = GetLength();
  const std::int32_t length = CheckedSum(total);
  // With nothing to add, a shared block stays shared.
  if (length == position) return;
  char16_t* out = GetBuffer(length, false, true);
  for (int i = 0; i < 4; ++i) {
    if (counts[i] == 0) continue;
    std::memcpy(out + position, units[i], 2 * static_cast<std::size_t>(counts[i]));
    position += counts[i];
  }
  ReleaseBuffer(length);
}

// With b empty the result is a copy of a, which can share its block. Otherwise the buffer is asked
// for without exactSize, leaving room for further appends.
VXString operator+(const VXString& a, const VXString& b) {
  if (b.IsEmpty()) return a;
  VXString result;
  const std::int32_t length = CheckedSum(static_cast<std::int64_t>(a.GetLength()) + b.GetLength());
  char16_t* out = result.GetBuffer(length, false, false);
  std::memcpy(out, a.units_, 2 * static_cast<std::size_t>(a.GetLength()));
  std::memcpy(out + a.GetLength(), b.units_, 2 * static_cast<std::size_t>(b.GetLength()));
  result.ReleaseBuffer(length);
  return result;
}

VXString operator+(const VXString& a, const char16_t* b) {
  const std::int32_t count = Measure(b);
  if (count == 0) return a;
  VXString result;
  const std::int32_t length = CheckedSum(static_cast<std::int64_t>(a.GetLength()) + count);
  char16_t* out = result.GetBuffer(length, false, false);
  std::memcpy(out, a.units_, 2 * static_cast<std::size_t>(a.GetLength()));
  std::memcpy(out + a.GetLength(), b, 2 * static_cast<std::size_t>(count));
  result.ReleaseBuffer(length);
  return result;
}

VXString VXString::Left(std::int32_t n) const {
  if (n >= GetLength()) return *this;
  if (n <= 0) return VXString();
  return VXString(GetStringManager()->CreateFromWide(units_, n, -1, false, true, true));
}

VXString VXString::Right(std::int32_t n) const {
  if (n >= GetLength()) return *this;
  if (n <= 0) return VXString();
  return VXString(GetStringManager()->CreateFromWide(units_ + GetLength() - n, n, -1, false, true, true));
}

// Start is clamped before count, so length - start is never negative and no sum can overflow. For
// "abcdef", Mid(4, 10) gives "ef". A negative start does not shorten the count: Mid(-2, 3) gives
// "abc".
VXString VXString::Mid(std::int32_t start, std::int32_t count) const {
  const std::int32_t length = GetLength();
  if (start < 0) start = 0;
  if (start > length) start = length;
  if (count < 0) count = 0;
  if (count > length - start) count = length - start;
  return VXString(GetStringManager()->CreateFromWide(units_ + start, count, -1, false, false, true));
}

VXString VXString::Mid(std::int32_t start) const {
  if (start > 0) return Mid(start, GetLength());
  return *this;
}

// Scans backwards for any unit of set and returns what follows it. With "/", "dir/name" gives
// "name" and "dir/" gives an empty string. Without a match, or with an empty set, the whole string
// comes back.
VXString VXString::RightOfLast(const char16_t* set) const {
  if (set && set[0]) {
    for (std::int32_t i = GetLength() - 1; i >= 0; --i) {
      for (const char16_t* s = set; *s; ++s) {
        if (units_[i] == *s) return Mid(i + 1, GetLength());
      }
    }
  }
  return *this;
}

VXString VXString::RightOfLast(char16_t unit) const {
  const char16_t set[2] = {unit, 0};
  return RightOfLast(set);
}

void VXString::TrimCount(std::int32_t front, std::int32_t back) {
  if (front < 0) front = 0;
  if (back < 0) back = 0;
  if (front == 0 && back == 0) return;
  const std::int32_t length = GetLength();
  // The sum is taken in 64 bits because two large counts would overflow an int32. Length 10 with
  // front 2 and back 3 keeps 5 units; when nothing would remain, the string is emptied.
  if (static_cast<std::int64_t>(front) + back < length) {
    const std::int32_t kept = length - front - back;
    char16_t* out = GetBuffer(-1, true, true);
    std::memmove(out, out + front, 2 * static_cast<std::size_t>(kept));
    ReleaseBuffer(kept);
  } else {
    Empty();
  }
}

// The end is counted first and the front scan stops where it begins, so no space is counted twice.
// Three spaces give back 3 and front 0, which empties the string.
void VXString::Trim() {
  VXStringGlobals* manager = GetStringManager();
  auto space = [manager](char16_t u) { return (manager->Classify(u) & kVXCharSpace) != 0; };
  const std::int32_t length = GetLength();
  std::int32_t back = 0;
  while (back < length && space(units_[length - 1 - back])) ++back;
  std::int32_t front = 0;
  while (front < length - back && space(units_[front])) ++front;
  TrimCount(front, back);
}

// Returns the number of units replaced. GetBuffer updates units_, so after the first hit the loop
// reads on in the private block at the same index.
std::int32_t VXString::Replace(char16_t oldUnit, char16_t newUnit) {
  if (oldUnit == newUnit || IsEmpty()) return 0;
  const std::int32_t length = GetLength();
  std::int32_t replaced = 0;
  char16_t* out = nullptr;
  for (std::int32_t i = 0; i < length; ++i) {
    if (units_[i] != oldUnit) continue;
    if (!out) out = GetBuffer(-1, true, true);  // private at the first hit only
    out[i] = newUnit;
    ++replaced;
  }
  // The length is passed explicitly, because a newUnit of 0 would otherwise cut the string at the
  // first replacement.
  if (out) ReleaseBuffer(length);
  return replaced;
}

// A string that folding leaves unchanged never asks for a buffer, so its block stays shared.
void VXString::MakeLower() {
  VXStringGlobals* manager = GetStringManager();
  const std::int32_t length = GetLength();
  char16_t* out = nullptr;
  for (std::int32_t i = 0; i < length; ++i) {
    const char16_t lower = manager->Fold(units_[i]);
    if (lower == units_[i]) continue;
    if (!out) out = GetBuffer(-1, true, true);
    out[i] = lower;
  }
  if (out) ReleaseBuffer(length);
}

// Null equals an empty string. The comparison ends at the first 0, so units after an embedded 0 do
// not count, even though GetLength includes them.
bool VXString::IsEqual(const char16_t* a, const char16_t* b) {
  static const char16_t kNone[1] = {0};
  if (!a) a = kNone;
  if (!b) b = kNone;
  while (*a && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

std::int32_t VXString::CompareNoCase(const char16_t* a, const char16_t* b) {
  return CompareNoCase(a, b, std::numeric_limits<std::int32_t>::max());
}

// Returns the difference of the first folded units that differ, or 0 when none do within n units.
// An n below 1 compares as equal.
std::int32_t VXString::CompareNoCase(const char16_t* a, const char16_t* b, std::int32_t n) {
  if (n < 1) return 0;
  static const char16_t kNone[1] = {0};
  if (!a) a = kNone;
  if (!b) b = kNone;
  VXStringGlobals* manager = GetStringManager();
  for (std::int32_t i = 0; i < n; ++i) {
    const char16_t fa = manager->Fold(a[i]);
    const char16_t fb = manager->Fold(b[i]);
    if (fa != fb) return static_cast<std::int32_t>(fa) - static_cast<std::int32_t>(fb);
    // Both sides have matched up to the end of a, so stopping here keeps the loop from reading
    // past the terminator.
    if (!a[i]) break;
  }
  return 0;
}

// Compares only as many units as the prefix has. A string shorter than the prefix differs at its
// terminator: "ab" against "abc" gives 0 - 99 = -99. For a null or empty prefix the caller chooses
// the answer through emptyResult.
std::int32_t VXString::CompareStart(const char16_t* prefix, bool caseSensitive, std::int32_t emptyResult) const {
  if (!prefix || !prefix[0]) return emptyResult;
  const std::int32_t n = Measure(prefix);
  if (!caseSensitive) return CompareNoCase(units_, prefix, n);
  for (std::int32_t i = 0; i < n; ++i) {
    if (units_[i] != prefix[i]) return static_cast<std::int32_t>(units_[i]) - static_cast<std::int32_t>(prefix[i]);
    if (!units_[i]) break;
  }
  return 0;
}

bool VXString::EndsWithBackslash() const {
  const std::int32_t length = GetLength();
  // The length test comes first because index -1 of an empty string would read the block header.
  return length > 0 && VXFoldUnit(units_[length - 1]) == VXFoldUnit(u'\\');
}
