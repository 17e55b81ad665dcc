/* Calls the audio input source through its raw slot table, the way a player built by
 * another compiler does: the interface's slots 0 to 5, then the base's 6 and 7. argv[1]: a folder for scratch files. */
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <uchar.h>

#include "abi_check.h"

void* vxabi_new_reader_factory(void);
void vxabi_free_reader_factory(void* factory);
void* vxabi_new_input_source(void* factory);
/* Writes a 16-bit stereo APE file of `blocks` blocks; 0 on success. */
int vxabi_write_ape(const char* path, int blocks);

typedef void* (*destroy_fn)(void*, uint32_t);
typedef int32_t (*open_fn)(void*, const char16_t*);
typedef int32_t (*getinfo_fn)(void*, int32_t, void*);
typedef int32_t (*setinfo_fn)(void*, int32_t, const char16_t*);
typedef int32_t (*control_fn)(void*, int32_t);
typedef int64_t (*getdata_fn)(void*, void*, int32_t);
typedef int32_t (*fill_fn)(void*);
typedef void (*reset_fn)(void*);

/* The string receiver is made on the C++ side: the sanitizer checks the dynamic type of every
 * object the plug-in calls, which a table made in C does not carry. */
void* vxabi_new_receiver(void);
const char16_t* vxabi_receiver_text(void* receiver);
int vxabi_receiver_sets(void* receiver);
void vxabi_free_receiver(void* receiver);

static int wide_equals(const char16_t* a, const char* b) {
  size_t i = 0;
  for (; b[i]; ++i)
    if (a[i] != (unsigned char)b[i]) return 0;
  return a[i] == 0;
}

static int info_is(void* source, int32_t type, const char* expected) {
  void* r = vxabi_new_receiver();
  const int ok = ((getinfo_fn)SLOT(source, 2))(source, type, r) == 0 && vxabi_receiver_sets(r) == 1 &&
                 wide_equals(vxabi_receiver_text(r), expected);
  vxabi_free_receiver(r);
  return ok;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s SCRATCH_FOLDER\n", argv[0]);
    return 2;
  }
  char narrow[512];
  snprintf(narrow, sizeof narrow, "%s/abi-input.ape", argv[1]);
  CHECK(vxabi_write_ape(narrow, 3000) == 0);
  char16_t path[512];
  size_t i = 0;
  for (; narrow[i] && i + 1 < 512; ++i) path[i] = (unsigned char)narrow[i];
  path[i] = 0;

  void* factory = vxabi_new_reader_factory();
  void* source = vxabi_new_input_source(factory);
  CHECK(source != NULL);

  CHECK(info_is(source, 0, "-1"));
  CHECK(info_is(source, 2, "APE Plugin (v5.14)"));
  {
    void* r = vxabi_new_receiver();
    CHECK(((getinfo_fn)SLOT(source, 2))(source, 11, r) == -1);
    CHECK(vxabi_receiver_sets(r) == 0);
    vxabi_free_receiver(r);
  }
  CHECK(((setinfo_fn)SLOT(source, 3))(source, 33, u"5") == 0);
  CHECK(((setinfo_fn)SLOT(source, 3))(source, 3, u"10") == -1); /* nothing to seek in yet */
  CHECK(((open_fn)SLOT(source, 1))(source, path) == 0);
  CHECK(((open_fn)SLOT(source, 1))(source, path) == -1);
  CHECK(info_is(source, 12, "3000"));
  CHECK(info_is(source, 9, "2"));

  unsigned char pcm[1200];
  CHECK(((getdata_fn)SLOT(source, 5))(source, pcm, 1002) == 1000);
  CHECK(((getdata_fn)SLOT(source, 5))(source, pcm, 0) == 0);
  CHECK(((setinfo_fn)SLOT(source, 3))(source, 3, u"0") == 0);
  CHECK(((fill_fn)SLOT(source, 6))(source) == -1);
  ((reset_fn)SLOT(source, 7))(source);
  CHECK(((getdata_fn)SLOT(source, 5))(source, pcm, 1200) == 1200);
  CHECK(((control_fn)SLOT(source, 4))(source, 7) == -1);
  CHECK(((control_fn)SLOT(source, 4))(source, 2) == 0);
  ((destroy_fn)SLOT(source, 0))(source, 1);
  vxabi_free_reader_factory(factory);

  printf("%d passed, %d failed\n", passed, failed);
  return failed ? 1 : 0;
}
