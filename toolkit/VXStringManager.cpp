/*
 * Hands out the blocks that strings live in, reuses small freed ones through a cache of 16 slots,
 * and holds the case and class tables for units below 256. The functions that create text get
 * their memory from Allocate, which prefers a cached block to the heap; Free puts a block back
 * into a slot or releases it. One mutex guards the cache, while the tables are read without it.
 */
#include "toolkit/VXStringManager.h"

#include <clocale>
#include <cstring>
#include <cwctype>
#include <limits>
#include <new>

#include "toolkit/VXProcessLife.h"

namespace {

// Capacity w = n + 1 must stay a positive 32-bit count.
constexpr std::int32_t kMaxLength = std::numeric_limits<std::int32_t>::max() - 1;

// Both atomics are constant-initialised, so static code that runs earlier finds a null pointer and
// a zero word, not garbage.
std::atomic<VXStringGlobals*> g_manager{nullptr};
std::atomic<std::uint32_t> g_managerMagic{0};

// Built at load so the lazy path in GetStringManager only serves earlier static code.
[[maybe_unused]] VXStringGlobals* const g_loadManager = GetStringManager();

std::uint32_t RuntimeClass(char16_t unit) {
  const wint_t c = static_cast<wint_t>(unit);
  std::uint32_t bits = 0;
  if (std::iswdigit(c)) bits |= kVXCharDigit;
  if (std::iswalpha(c)) bits |= kVXCharAlpha;
  if (std::iswspace(c)) bits |= kVXCharSpace;
  if (std::iswupper(c)) bits |= kVXCharUpper;
  if (std::iswlower(c)) bits |= kVXCharLower;
  if (std::iswpunct(c)) bits |= kVXCharPunct;
  // The no-break space (160) counts as printable whatever the C runtime says.
  if (std::iswprint(c) || unit == 160) bits |= kVXCharPrint;
  return bits;
}

}  // namespace

VXStringGlobals* GetStringManager() {
  // This acquire load pairs with the release store below, which is why the pointer itself can be
  // read relaxed.
  if (g_managerMagic.load(std::memory_order_acquire) == kVXStringManagerMagic)
    return g_manager.load(std::memory_order_relaxed);
  auto* manager = VXKeepForProcessLife(new VXStringGlobals());
  g_manager.store(manager, std::memory_order_relaxed);
  // The word is set only after the pointer, so a reader that sees it also sees the pointer.
  g_managerMagic.store(kVXStringManagerMagic, std::memory_order_release);
  return manager;
}

bool VXIsSpace(char16_t unit) { return (GetStringManager()->Classify(unit) & kVXCharSpace) != 0; }

VXStringGlobals::VXStringGlobals() {
  // The array has no initialiser, yet Free looks for null slots and the destructor deletes the
  // others.
  for (auto& slot : cache_) slot = nullptr;
  VXStringBlock* block = Allocate(0, true);
  // GetEmpty hands this one block to every caller, so it carries the constant count instead of a
  // real one.
  block->refs.store(kVXStringConstant, std::memory_order_relaxed);
  block->Units()[0] = 0;
  empty_ = block->Units();
  RebuildCharacterTables(false);
}

VXStringGlobals::~VXStringGlobals() {
  for (auto& slot : cache_) {
    if (slot) ::operator delete(slot);
    slot = nullptr;
  }
  ::operator delete(VXStringBlock::FromUnits(empty_));
}

// Throws std::bad_alloc for a negative or too large length. The characters, terminator included,
// are left for the caller to write.
VXStringBlock* VXStringGlobals::Allocate(std::int32_t length, bool useCache) {
  if (length < 0 || length > kMaxLength) throw std::bad_alloc();
  const std::int32_t wanted = length + 1;
  VXStringBlock* block = nullptr;
  if (useCache && wanted < kCacheMaxCapacity + 1) {
    std::lock_guard<std::mutex> guard(lock_);
    if (cacheCount_ > 0) {
      int best = -1;
      std::int32_t bestExcess = 0;
      for (int i = 0; i < kCacheSlots; ++i) {
        if (!cache_[i]) continue;
        // Best fit, cut short once fewer than 16 slots would be wasted. For 11 wanted and cached
        // capacities 40 and 20, the excess is 29, then 9, and the second block is taken.
        const std::int32_t excess = cache_[i]->capacity - wanted;
        if (excess < 0) continue;
        if (best < 0 || excess < bestExcess) {
          best = i;
          bestExcess = excess;
          if (bestExcess < 16) break;
        }
      }
      if (best >= 0) {
        block = cache_[best];
        cache_[best] = nullptr;
        --cacheCount_;
      }
    }
  }
  if (!block) {
    void* memory = ::operator new(sizeof(VXStringBlock) + 2 * static_cast<std::size_t>(wanted));
    block = new (memory) VXStringBlock{this, 0, wanted, {0}};
  }
  // A cached block still carries the length and count of its last use; its capacity stays as it
  // was, possibly above the request.
  block->length = length;
  block->refs.exchange(1);
  block->manager = this;
  return block;
}

void VXStringGlobals::Free(VXStringBlock* block) {
  if (!block) return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Blocks that are too large, or that find the cache full, go to the heap after the lock is
    // released.
    if (block->capacity <= kCacheMaxCapacity && cacheCount_ < kCacheSlots) {
      for (auto& slot : cache_) {
        if (!slot) {
          slot = block;
          ++cacheCount_;
          return;
        }
      }
    }
  }
  ::operator delete(block);
}

char16_t* VXStringGlobals::AllocateEmpty() {
  VXStringBlock* block = Allocate(0, true);
  block->Units()[0] = 0;
  return block->Units();
}

char16_t* VXStringGlobals::AllocateZeroed(std::int32_t length) {
  // Length 0 gives the shared empty text, not a private block as AllocateEmpty does.
  if (length == 0) return GetEmpty();
  VXStringBlock* block = Allocate(length, true);
  std::memset(block->Units(), 0, 2 * (static_cast<std::size_t>(length) + 1));
  return block->Units();
}

char16_t* VXStringGlobals::CreateFromLatin1(const char* text) {
  const std::size_t bytes = text ? std::strlen(text) : 0;
  if (bytes == 0) return GetEmpty();
  if (bytes > static_cast<std::size_t>(kMaxLength)) throw std::bad_alloc();
  const auto length = static_cast<std::int32_t>(bytes);
  VXStringBlock* block = Allocate(length, true);
  char16_t* units = block->Units();
  // Without the unsigned cast, a byte such as 0xE9 would become 0xFFE9 where char is signed.
  for (std::int32_t i = 0; i < length; ++i) units[i] = static_cast<unsigned char>(text[i]);
  units[length] = 0;
  return units;
}

char16_t* VXStringGlobals::CreateFromWide(const char16_t* text, std::int32_t count, std::int32_t allocLength,
                                          bool forceAllocation, bool countIsExact, bool useCache) {
  std::int32_t source = 0;
  if (text) {
    if (count == -1) {
      while (text[source] && source < kMaxLength) ++source;
    } else if (countIsExact) {
      // An exact count is not checked against a terminator: embedded zeros are copied, and text
      // must hold that many units.
      source = count < 0 ? 0 : count;
    } else {
      while (source < count && text[source]) ++source;
    }
  }
  if (allocLength == -1) allocLength = source;
  if (allocLength == 0 && !forceAllocation) return GetEmpty();
  VXStringBlock* block = Allocate(allocLength, useCache);
  // The smaller length wins: "hello" with allocLength 3 gives "hel", with 10 it gives "hello" and
  // room to grow.
  const std::int32_t copy = source < allocLength ? source : allocLength;
  char16_t* units = block->Units();
  if (copy > 0) std::memcpy(units, text, 2 * static_cast<std::size_t>(copy));
  units[copy] = 0;
  // Allocate recorded allocLength as the length; only the copied units count.
  block->length = copy;
  return units;
}

void VXStringGlobals::RebuildCharacterTables(bool switchLocale) {
  // This changes the locale of the whole process, and must come first because the tables are
  // filled from the locale in effect.
  if (switchLocale) std::setlocale(LC_ALL, "");
  for (int c = 0; c < 256; ++c) {
    lower_[c] = static_cast<std::uint16_t>(std::towlower(static_cast<wint_t>(c)));
    classes_[c] = RuntimeClass(static_cast<char16_t>(c));
  }
}

char16_t VXStringGlobals::FoldAbove255(char16_t unit) {
  // wint_t is 16 bits on Windows and 32 on POSIX; a result beyond 16 bits keeps the unit.
  const auto lower = static_cast<std::uint32_t>(std::towlower(static_cast<wint_t>(unit)));
  return lower > 0xFFFF ? unit : static_cast<char16_t>(lower);
}

std::uint32_t VXStringGlobals::Classify(char16_t unit) const {
  // Small units keep the class of the last rebuild, while larger ones ask the runtime on each
  // call.
  return unit < 256 ? classes_[unit] : RuntimeClass(unit);
}

int VXStringGlobals::CacheOccupancy() {
  std::lock_guard<std::mutex> guard(lock_);
  return cacheCount_;
}

std::int32_t VXStringGlobals::CachedCapacity(int slot) {
  std::lock_guard<std::mutex> guard(lock_);
  if (slot < 0 || slot >= kCacheSlots || !cache_[slot]) return 0;
  return cache_[slot]->capacity;
}
