/* What the C slot-layout checks share: a string block's header and text comparison. */
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef struct Block {
  void* manager;
  int32_t length;
  int32_t capacity;
  int32_t refs;
} Block;

/* The header sits right in front of the units. */
static inline Block* BlockOf(const uint16_t* units) { return (Block*)((char*)units - sizeof(Block)); }

static inline int Same(const uint16_t* units, const char* ascii) {
  size_t i = 0;
  for (; ascii[i]; ++i)
    if (units[i] != (uint16_t)ascii[i]) return 0;
  return units[i] == 0;
}
