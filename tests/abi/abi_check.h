/* What the C slot-layout programs share: raw slot access and a counting check. */
#pragma once

#include <stdio.h>

typedef void (*slot_fn)(void);
typedef struct {
  slot_fn* vtable;
} Object;
#define SLOT(obj, i) (((Object*)(obj))->vtable[i])

static int passed, failed;
static inline void check(int ok, const char* what, int line) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    fprintf(stderr, "FAILED line %d: %s\n", line, what);
  }
}
#define CHECK(cond) check((cond) ? 1 : 0, #cond, __LINE__)
