// The string manager: allocates, caches and frees the blocks behind VXString, and holds
// the character tables used for case folding and classification.
//
// Every module has its own manager. A block always goes back to the manager that made it,
// so a string never shares a block that belongs to another module's manager.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

class IVXStringManager;

// The header in front of a string's characters; capacity units follow it directly.
struct VXStringBlock {
  IVXStringManager* manager;  // frees the block
  std::int32_t length;        // units in use, terminator not counted
  std::int32_t capacity;      // unit slots including the terminator's
  std::atomic<std::int32_t> refs;

  char16_t* Units() { return reinterpret_cast<char16_t*>(this + 1); }
  static VXStringBlock* FromUnits(const char16_t* units) {
    return reinterpret_cast<VXStringBlock*>(const_cast<char16_t*>(units)) - 1;
  }
};
static_assert(sizeof(VXStringBlock) % alignof(char16_t) == 0);

inline constexpr std::int32_t kVXStringHeld = -1;                   // between GetBuffer and ReleaseBuffer
inline constexpr std::int32_t kVXStringConstant = 0x7FFFFC17;       // 2^31 - 1 - 1000: never counted
inline constexpr std::uint32_t kVXStringManagerMagic = 0xB23A8C33;  // the module's manager exists

// Character class bits of the class table.
enum : std::uint32_t {
  kVXCharDigit = 0x01,
  kVXCharAlpha = 0x02,
  kVXCharSpace = 0x04,
  kVXCharUpper = 0x08,
  kVXCharLower = 0x10,
  kVXCharPunct = 0x20,
  kVXCharPrint = 0x40,
};

// Slot order is fixed: other modules call a block's manager through this table. It has no
// destroy slot: a module's manager is never destroyed.
class IVXStringManager {
 public:
  // A block for n units (capacity at least n + 1), count 1, characters not initialised.
  virtual VXStringBlock* Allocate(std::int32_t length, bool useCache) = 0;
  virtual void Free(VXStringBlock* block) = 0;
  // Characters of a new private block of length 0.
  virtual char16_t* AllocateEmpty() = 0;
  virtual char16_t* AllocateZeroed(std::int32_t length) = 0;
  // Each byte becomes the unit of the same value (no code page).
  virtual char16_t* CreateFromLatin1(const char* text) = 0;
  virtual char16_t* CreateFromWide(const char16_t* text, std::int32_t count, std::int32_t allocLength,
                                   bool forceAllocation, bool countIsExact, bool useCache) = 0;
  virtual char16_t* GetEmpty() = 0;

 protected:
  ~IVXStringManager() = default;
};

class VXStringGlobals final : public IVXStringManager {
 public:
  static constexpr int kCacheSlots = 16;
  static constexpr std::int32_t kCacheMaxCapacity = 1031;  // larger blocks go back to the heap

  VXStringGlobals();
  // The module's manager is never destroyed; other instances (tests) free their cache.
  ~VXStringGlobals();
  VXStringGlobals(const VXStringGlobals&) = delete;
  VXStringGlobals& operator=(const VXStringGlobals&) = delete;

  VXStringBlock* Allocate(std::int32_t length, bool useCache) override;
  void Free(VXStringBlock* block) override;
  char16_t* AllocateEmpty() override;
  char16_t* AllocateZeroed(std::int32_t length) override;
  char16_t* CreateFromLatin1(const char* text) override;
  char16_t* CreateFromWide(const char16_t* text, std::int32_t count, std::int32_t allocLength, bool forceAllocation,
                           bool countIsExact, bool useCache) override;
  char16_t* GetEmpty() override { return empty_; }

  // Refills both tables from the C runtime; with switchLocale, first selects the user's
  // default locale for every category.
  void RebuildCharacterTables(bool switchLocale);

  // Inline: every case-insensitive comparison and hash folds each unit.
  char16_t Fold(char16_t unit) const { return unit < 256 ? lower_[unit] : FoldAbove255(unit); }
  std::uint32_t Classify(char16_t unit) const;

  // Inspection of the cache (tests and diagnostics).
  int CacheOccupancy();
  // Capacity of the block in a slot, 0 when the slot is free.
  std::int32_t CachedCapacity(int slot);

 private:
  static char16_t FoldAbove255(char16_t unit);

  std::mutex lock_;  // guards the cache
  char16_t* empty_ = nullptr;
  VXStringBlock* cache_[kCacheSlots];
  std::int32_t cacheCount_ = 0;
  std::uint16_t lower_[256];
  std::uint32_t classes_[256];
};

// The module's manager, built on first use (the module's static initialisation uses it).
VXStringGlobals* GetStringManager();

// Folding and classification with the module's tables.
inline char16_t VXFoldUnit(char16_t unit) { return GetStringManager()->Fold(unit); }
bool VXIsSpace(char16_t unit);
