/* Calls the string receiver and the string manager the way another module's C code would:
 * through the raw slot tables, slot by slot. A wrong slot order or layout fails a step. */
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "tests/toolkit/abi_support.h"

/* Calls pick a function by its position in this table, so the member order and each signature must
   match the object's own table. A member moved or inserted would send later calls to the wrong
   function. */
typedef struct DllStringSlots {
  const uint16_t* (*GetText)(void* self);
  void (*SetText)(void* self, const uint16_t* units, int32_t count);
  void (*Empty)(void* self);
  uint16_t* (*GetBuffer)(void* self, int32_t n, bool keepContent);
  int32_t (*ReleaseBuffer)(void* self, int32_t n);
} DllStringSlots;

/* Allocate hands back the block itself, while the creating slots hand back a pointer to the units.
   That is why their results pass through BlockOf before Free. */
typedef struct ManagerSlots {
  Block* (*Allocate)(void* self, int32_t length, bool useCache);
  void (*Free)(void* self, Block* block);
  uint16_t* (*AllocateEmpty)(void* self);
  uint16_t* (*AllocateZeroed)(void* self, int32_t length);
  uint16_t* (*CreateFromLatin1)(void* self, const char* text);
  uint16_t* (*CreateFromWide)(void* self, const uint16_t* text, int32_t count, int32_t allocLength,
                              bool forceAllocation, bool countIsExact, bool useCache);
  uint16_t* (*GetEmpty)(void* self);
} ManagerSlots;

/* Returns 0, or the number of the step that failed. */
int vx_abi_dll_string_check(void* object) {
  /* The object's first word is the pointer to its slot table. */
  const DllStringSlots* slots = *(const DllStringSlots* const*)object;
  static const uint16_t abc[] = {'a', 'b', 'c', 0};
  static const uint16_t xyz[] = {'x', 'y', 'z', 0};
  uint16_t* buffer;

  slots->SetText(object, abc, -1);
  if (!Same(slots->GetText(object), "abc")) return 1;
  /* Only two of the three units are taken, so the text must end after "xy". */
  slots->SetText(object, xyz, 2);
  if (!Same(slots->GetText(object), "xy")) return 2;
  /* A null text must give an empty string even though the count is 5. */
  slots->SetText(object, NULL, 5);
  if (!Same(slots->GetText(object), "")) return 3;

  buffer = slots->GetBuffer(object, 5, false);
  if (!buffer) return 4;
  /* The zero at index 5 matters: the release below passes -1 instead of a length. */
  buffer[0] = 'h', buffer[1] = 'e', buffer[2] = 'l', buffer[3] = 'l', buffer[4] = 'o', buffer[5] = 0;
  if (slots->ReleaseBuffer(object, -1) != -1) return 5; /* it was held */
  if (!Same(slots->GetText(object), "hello")) return 6;

  buffer = slots->GetBuffer(object, 40, true); /* grows, keeping the text */
  if (!buffer || buffer[0] != 'h' || buffer[4] != 'o') return 7;
  /* This overwrites the old terminator, so the release must state the length, 6. */
  buffer[5] = '!';
  if (slots->ReleaseBuffer(object, 6) != -1) return 8;
  if (!Same(slots->GetText(object), "hello!")) return 9;

  slots->Empty(object);
  if (!Same(slots->GetText(object), "")) return 10;
  slots->SetText(object, abc, 3);
  return 0;
}

int vx_abi_string_manager_check(void* manager) {
  const ManagerSlots* slots = *(const ManagerSlots* const*)manager;
  Block* block;
  uint16_t* units;
  static const uint16_t text[] = {'w', 'i', 'd', 'e', 0};

  block = slots->Allocate(manager, 4, true);
  /* Four units plus the terminator need a capacity of at least 5. */
  if (block->manager != manager || block->length != 4 || block->capacity < 5 || block->refs != 1) return 1;
  slots->Free(manager, block);

  units = slots->AllocateEmpty(manager);
  if (units[0] != 0 || BlockOf(units)->length != 0 || BlockOf(units)->refs != 1) return 2;
  slots->Free(manager, BlockOf(units));

  units = slots->AllocateZeroed(manager, 3);
  /* Index 3 is the terminator, just past the length of 3. */
  if (units[0] || units[1] || units[2] || units[3] || BlockOf(units)->length != 3) return 3;
  slots->Free(manager, BlockOf(units));

  /* The last byte must widen to 0x00E9; sign extension would give 0xFFE9 and fail. */
  units = slots->CreateFromLatin1(manager, "lat\xE9");
  if (units[3] != 0xE9 || units[4] != 0 || BlockOf(units)->length != 4) return 4;
  slots->Free(manager, BlockOf(units));

  units = slots->CreateFromWide(manager, text, -1, -1, false, false, true);
  if (!Same(units, "wide") || BlockOf(units)->manager != manager) return 5;
  slots->Free(manager, BlockOf(units));

  units = slots->GetEmpty(manager);
  /* Unlike the blocks above, this one is not passed to Free, and its count is a fixed value, not
     1. */
  if (units[0] != 0 || BlockOf(units)->refs != 0x7FFFFC17) return 6;
  return 0;
}
