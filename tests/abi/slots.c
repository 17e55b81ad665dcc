/* Calls the host interfaces and the codec's I/O interface through their raw slot tables,
 * slot by slot, the way a module built by another compiler does. Written in C so that no
 * C++ vtable knowledge helps it. argv[1]: a folder for scratch files. */
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <uchar.h>

#include "abi_check.h"

/* Makes objects through the vxabi_ helpers, then calls them by slot number with the object itself
   as first argument, and compares the results with fixed values. A failed CHECK is counted and the
   run goes on, so one run can report several failures. The reader and I/O tests share one scratch
   file and must keep their order: main creates it, test_handle_io deletes it, and main creates it
   again for test_reader_io. The wrapper test works on a recording reader instead, and the tools
   test writes its own settings file. */
void* vxabi_new_file_reader(const char16_t* path, int writable);
void* vxabi_new_reader_factory(void);
void* vxabi_new_handle_file_io(void);
void* vxabi_new_reader_io(void* reader);
/* For memory left over after slot 0 was called with flags 0, which runs the destructor only. */
void vxabi_free_raw(void* memory);
void vxabi_free_bstr(char16_t* text);
void* vxabi_new_recording_reader(void);
/* The slots the recording reader saw since the last call (a bit per slot), then cleared. */
uint32_t vxabi_recorded_slots(void* reader);
void vxabi_free_recording_reader(void* reader);
void* vxabi_new_wrapping_reader(void* shared);
/* Slot 31 of the system's readers, and the 64-bit value slot 26 stored. */
typedef int64_t (*resolve_fn)(void*, int64_t, int64_t, int32_t);
int64_t vxabi_wrapper_stored_int64(void* wrapper);
/* The stand-in tools library's object (loaded from the portable folder), or NULL. */
void* vxabi_load_tools(void);
void vxabi_set_environment(const char* name, const char* value);

/* CIO's data members follow the table pointer: pending seek position, then origin. */
typedef struct {
  slot_fn* vtable;
  /* The tests write these two fields directly, because the seek in slot 5 takes no arguments and
     reads its target from here. */
  int64_t pending_seek_position;
  int32_t seek_origin;
} CIOObject;

/* The second argument holds flags: 1 also frees the memory, 0 only destroys. The object's address
   comes back either way, to be compared but not used after a free. */
typedef void* (*destroy_fn)(void*, uint32_t);
typedef int32_t (*i32_fn)(void*);
/* The return type has to be bool: a C++ function returning bool need only set the low byte, and
   reading a wider integer could pick up leftover bits. */
typedef bool (*bool_fn)(void*);
typedef void (*void_fn)(void*);
/* Used for reading as well as writing, so the buffer is filled through this pointer in slot 5
   despite the const. */
typedef int32_t (*rw_fn)(void*, const void*, uint32_t);
typedef int64_t (*i64_fn)(void*);
typedef int64_t (*seek_fn)(void*, int64_t, int32_t);
typedef void (*setprop_fn)(void*, const char16_t*, const char16_t*);
typedef void (*setprops_fn)(void*, const char16_t*);
/* The returned text belongs to the caller, who releases it with vxabi_free_bstr. */
typedef char16_t* (*getprop_fn)(void*, const char16_t*);
typedef double (*dbl_fn)(void*);
typedef void* (*create_reader_fn)(void*, const char16_t*, bool, int32_t);
typedef int (*io_open_fn)(void*, const char16_t*, bool);
typedef int (*io_void_fn)(void*);
typedef int (*io_read_fn)(void*, void*, uint32_t, uint32_t*);
typedef int (*io_write_fn)(void*, const void*, uint32_t, uint32_t*);
typedef int (*io_name_fn)(void*, const char16_t*);
typedef int64_t (*io_i64_fn)(void*);
typedef int (*io_getname_fn)(void*, char16_t*);

/* Turns each byte into one 16-bit unit, which is right for ASCII only. The capacity includes the
   terminator and must be at least 1: with 4, "abcdef" becomes "abc". */
static void widen(const char* in, char16_t* out, size_t cap) {
  size_t i = 0;
  for (; in[i] && i + 1 < cap; ++i) out[i] = (unsigned char)in[i];
  out[i] = 0;
}

static int wide_equals(const char16_t* a, const char* b) {
  size_t i = 0;
  /* If a is the shorter text, its terminator differs from b[i] and the loop returns before reading
     past it. */
  for (; b[i]; ++i)
    if (a[i] != (unsigned char)b[i]) return 0;
  return a[i] == 0;
}

static int wide_same(const char16_t* a, const char16_t* b) {
  size_t i = 0;
  for (; a[i] && a[i] == b[i]; ++i) {
  }
  /* The loop stops at the end of a or at the first difference; the two units are equal here only
     if both are terminators. */
  return a[i] == b[i];
}

static void test_reader(const char16_t* path) {
  void* factory = vxabi_new_reader_factory();
  void* reader = ((create_reader_fn)SLOT(factory, 1))(factory, path, true, -1);
  CHECK(reader != NULL);

  CHECK(((i32_fn)SLOT(reader, 1))(reader) == -1);
  /* Slot 14 tells whether the file is open: false here, true after slot 3, false again after slot
     4. */
  CHECK(((bool_fn)SLOT(reader, 14))(reader) == false);
  CHECK(((bool_fn)SLOT(reader, 3))(reader) == true); /* Open creates nothing: the file exists */
  CHECK(((bool_fn)SLOT(reader, 14))(reader) == true);

  const char text[] = "0123456789";
  /* Ten bytes written to an empty file put slots 7, 8 and 9 all at 10. */
  CHECK(((rw_fn)SLOT(reader, 6))(reader, text, 10) == 10);
  CHECK(((i64_fn)SLOT(reader, 7))(reader) == 10);
  CHECK(((i64_fn)SLOT(reader, 8))(reader) == 10);
  CHECK(((i64_fn)SLOT(reader, 9))(reader) == 10);
  /* Origin 2 counts from the end: 10 - 4 = 6. The read that follows asks for 16 bytes and gets the
     4 that are left. */
  CHECK(((seek_fn)SLOT(reader, 10))(reader, -4, 2) == 6);
  char buf[16] = {0};
  CHECK(((rw_fn)SLOT(reader, 5))(reader, buf, 16) == 4);
  CHECK(memcmp(buf, "6789", 4) == 0);
  /* A target before the start is refused with a negative result. */
  CHECK(((seek_fn)SLOT(reader, 10))(reader, -1, 0) < 0);
  CHECK(((seek_fn)SLOT(reader, 10))(reader, 5, 0) == 5);
  /* Slot 11 ends the file at the current position, so the size drops from 10 to 5. */
  CHECK(((bool_fn)SLOT(reader, 11))(reader) == true);
  CHECK(((i64_fn)SLOT(reader, 7))(reader) == 5);

  ((setprops_fn)SLOT(reader, 20))(reader, u"a|1|b");
  ((setprop_fn)SLOT(reader, 21))(reader, u"name", u"value");
  char16_t* value = ((getprop_fn)SLOT(reader, 22))(reader, u"name");
  CHECK(value && wide_equals(value, "value"));
  vxabi_free_bstr(value);
  value = ((getprop_fn)SLOT(reader, 22))(reader, u"a");
  CHECK(value && wide_equals(value, "1"));
  vxabi_free_bstr(value);
  /* The list "a|1|b" ends in a name without a value; it reads back as empty text, not as null. */
  value = ((getprop_fn)SLOT(reader, 22))(reader, u"b");
  CHECK(value && wide_equals(value, ""));
  vxabi_free_bstr(value);
  CHECK(((dbl_fn)SLOT(reader, 29))(reader) == -1.0);
  CHECK(((i32_fn)SLOT(reader, 30))(reader) == 0);

  ((void_fn)SLOT(reader, 4))(reader);
  CHECK(((bool_fn)SLOT(reader, 14))(reader) == false);

  /* READ_ONLY set before Open: writes deliver nothing. */
  ((setprop_fn)SLOT(reader, 21))(reader, u"READ_ONLY", u"1");
  CHECK(((bool_fn)SLOT(reader, 3))(reader) == true);
  /* Either zero or a negative result is accepted. */
  CHECK(((rw_fn)SLOT(reader, 6))(reader, text, 10) <= 0);

  /* Slot 0 with flags 0 destroys without freeing; the caller frees the memory. */
  CHECK(((destroy_fn)SLOT(reader, 0))(reader, 0) == reader);
  vxabi_free_raw(reader);
  CHECK(((destroy_fn)SLOT(factory, 0))(factory, 1) == factory);
}

static void test_handle_io(const char16_t* path) {
  CIOObject* io = (CIOObject*)vxabi_new_handle_file_io();
  CHECK(io->pending_seek_position == 0 && io->seek_origin == 0);
  CHECK(((io_name_fn)SLOT(io, 6))(io, path) == 0); /* Create */
  uint32_t count = 0;
  CHECK(((io_write_fn)SLOT(io, 4))(io, "abcdefgh", 8, &count) == 0 && count == 8);
  CHECK(((io_i64_fn)SLOT(io, 10))(io) == 8);
  io->pending_seek_position = -3;
  io->seek_origin = 2;
  /* Applies the two fields set above: 3 back from the end of 8 bytes is position 5, which slot 9
     confirms. */
  CHECK(((io_void_fn)SLOT(io, 5))(io) == 0);
  CHECK(((io_i64_fn)SLOT(io, 9))(io) == 5);
  char buf[8] = {0};
  /* Eight bytes are asked for and three remain. This object reports a short read as 1000, yet the
     count and the bytes delivered are valid; the reader adapter below returns 0 in the same case. */
  CHECK(((io_read_fn)SLOT(io, 3))(io, buf, 8, &count) == 1000 && count == 3);
  CHECK(memcmp(buf, "fgh", 3) == 0);
  io->pending_seek_position = 4;
  io->seek_origin = 0;
  ((io_void_fn)SLOT(io, 5))(io);
  CHECK(((io_void_fn)SLOT(io, 8))(io) == 0); /* SetEOF */
  CHECK(((io_i64_fn)SLOT(io, 10))(io) == 4);
  char16_t name[260];
  /* The callee is not told the buffer's size, so the buffer must be large enough for the whole
     path. */
  CHECK(((io_getname_fn)SLOT(io, 11))(io, name) == 0);
  CHECK(wide_same(name, path));
  CHECK(((io_void_fn)SLOT(io, 2))(io) == 0); /* Close */
  CHECK(((io_open_fn)SLOT(io, 1))(io, path, true) == 0);
  /* Still 4 after closing and opening again, so the cut reached the file and not just the object's
     state. */
  CHECK(((io_i64_fn)SLOT(io, 10))(io) == 4);
  CHECK(((io_void_fn)SLOT(io, 7))(io) == 0); /* Delete */
  /* Opening fails once the file is deleted, which is why main has to create it anew before the
     next test. */
  CHECK(((io_open_fn)SLOT(io, 1))(io, path, true) == -1);
  CHECK(((destroy_fn)SLOT(io, 0))(io, 1) == io);
}

static void test_reader_io(const char16_t* path) {
  /* The test keeps ownership of this reader; the adapter only borrows it, so the reader must
     outlive the adapter. */
  void* reader = vxabi_new_file_reader(path, 1);
  CHECK(((bool_fn)SLOT(reader, 3))(reader) == true);
  CIOObject* io = (CIOObject*)vxabi_new_reader_io(reader);
  uint32_t count = 0;
  /* The adapter leaves the file's life to the reader's owner: open, close, create and delete all
     answer -1. */
  CHECK(((io_open_fn)SLOT(io, 1))(io, path, false) == -1);
  CHECK(((io_void_fn)SLOT(io, 2))(io) == -1);
  CHECK(((io_write_fn)SLOT(io, 4))(io, "xyz", 3, &count) == 0 && count == 3);
  /* The count pointer may be null. With this byte the file holds "xyzw", the 4 bytes expected
     next. */
  CHECK(((io_write_fn)SLOT(io, 4))(io, "w", 1, NULL) == 0);
  CHECK(((io_i64_fn)SLOT(io, 10))(io) == 4);
  io->pending_seek_position = 1;
  io->seek_origin = 7; /* unknown origins count from the start */
  CHECK(((io_void_fn)SLOT(io, 5))(io) == 0);
  CHECK(((io_i64_fn)SLOT(io, 9))(io) == 1);
  char buf[8] = {0};
  CHECK(((io_read_fn)SLOT(io, 3))(io, buf, 8, &count) == 0 && count == 3);
  CHECK(memcmp(buf, "yzw", 3) == 0);
  char16_t name[260];
  CHECK(((io_getname_fn)SLOT(io, 11))(io, name) == 0 && wide_equals(name, "Zandrel Reader"));
  CHECK(((io_name_fn)SLOT(io, 6))(io, path) == -1);
  CHECK(((io_void_fn)SLOT(io, 7))(io) == -1);
  CHECK(((destroy_fn)SLOT(io, 0))(io, 1) == io);
  /* The adapter released nothing but itself: the reader still works. */
  CHECK(((seek_fn)SLOT(reader, 10))(reader, 0, 0) == 0);
  CHECK(((rw_fn)SLOT(reader, 5))(reader, buf, 8) == 4);
  ((destroy_fn)SLOT(reader, 0))(reader, 1);
}

typedef void (*set_i32_fn)(void*, int32_t);
typedef void (*set_ptr_i32_fn)(void*, void*, int32_t);
typedef void (*set_u8_fn)(void*, uint8_t);
typedef uint8_t (*u8_fn)(void*);
typedef void (*set_i64_fn)(void*, int64_t);
typedef void* (*ptr_fn)(void*);

/* The wrapper's 32 slots: forwarded ones reach the shared reader, local ones do not. */
static void test_wrapping_reader(void) {
  void* shared = vxabi_new_recording_reader();
  void* w = vxabi_new_wrapping_reader(shared);
  CHECK(w != NULL);
  if (!w) return;
  /* The wrapper's constructor already calls the shared reader. Reading the record also clears it,
     so the checks below start from zero. */
  CHECK(vxabi_recorded_slots(shared) == ((1u << 14) | (1u << 10))); /* open? moved to the start */
  char buffer[4];
  char16_t* text;
  const char16_t name[] = {'n', 0};
/* Compares the whole mask, so an extra call fails as well as a missing one: slot 5 must leave
   exactly 1 << 5, which is 32. Both macros use the local variable shared and are undefined at the
   end of the function. */
#define FORWARDED(slot, call)                              \
  do {                                                     \
    call;                                                  \
    CHECK(vxabi_recorded_slots(shared) == (1u << (slot))); \
  } while (0)
#define LOCAL(call)                           \
  do {                                        \
    call;                                     \
    CHECK(vxabi_recorded_slots(shared) == 0); \
  } while (0)
  FORWARDED(1, CHECK(((i32_fn)SLOT(w, 1))(w) == 7));
  FORWARDED(2, ((bool_fn)SLOT(w, 2))(w));
  FORWARDED(3, CHECK(((bool_fn)SLOT(w, 3))(w)));
  FORWARDED(4, ((void_fn)SLOT(w, 4))(w)); /* Close: the shared reader lets the file go */
  FORWARDED(5, ((rw_fn)SLOT(w, 5))(w, buffer, sizeof buffer));
  FORWARDED(6, ((rw_fn)SLOT(w, 6))(w, buffer, 1));
  FORWARDED(7, ((i64_fn)SLOT(w, 7))(w));
  /* The recording reader gives recognisable answers, such as 808 for slot 8 and 1313 for slot 13,
     which shows that the wrapper passes the result through unchanged. */
  FORWARDED(8, CHECK(((i64_fn)SLOT(w, 8))(w) == 808));
  FORWARDED(9, ((i64_fn)SLOT(w, 9))(w));
  FORWARDED(10, ((seek_fn)SLOT(w, 10))(w, 0, 0));
  FORWARDED(11, ((bool_fn)SLOT(w, 11))(w));
  FORWARDED(12, ((bool_fn)SLOT(w, 12))(w));
  FORWARDED(13, CHECK(((i32_fn)SLOT(w, 13))(w) == 1313));
  FORWARDED(14, CHECK(!((bool_fn)SLOT(w, 14))(w))); /* closed */
  FORWARDED(3, CHECK(((bool_fn)SLOT(w, 3))(w)));    /* open again */
  FORWARDED(14, CHECK(((bool_fn)SLOT(w, 14))(w)));
  FORWARDED(15, CHECK(((u8_fn)SLOT(w, 15))(w) == 15));
  FORWARDED(16, CHECK(((i32_fn)SLOT(w, 16))(w) == 1616));
  /* The shared reader's own answer comes back, so the pointer is the shared reader and not the
     wrapper. */
  FORWARDED(17, CHECK(((ptr_fn)SLOT(w, 17))(w) == shared));
  FORWARDED(18, ((set_i32_fn)SLOT(w, 18))(w, 1));
  FORWARDED(19, ((set_ptr_i32_fn)SLOT(w, 19))(w, NULL, 1));
  FORWARDED(20, ((setprops_fn)SLOT(w, 20))(w, name));
  FORWARDED(21, ((setprop_fn)SLOT(w, 21))(w, name, name));
  /* The assignment is part of the macro's argument, so the text can be checked and freed after the
     slots are compared. */
  FORWARDED(22, text = ((getprop_fn)SLOT(w, 22))(w, name));
  CHECK(wide_equals(text, "recorded"));
  vxabi_free_bstr(text);
  LOCAL(((set_u8_fn)SLOT(w, 23))(w, 1));
  LOCAL(CHECK(!((bool_fn)SLOT(w, 24))(w)));
  LOCAL(CHECK(!((bool_fn)SLOT(w, 25))(w)));
  /* The value stays in the wrapper; since no shared slot is touched, a helper has to read it back. */
  LOCAL(((set_i64_fn)SLOT(w, 26))(w, 2626));
  CHECK(vxabi_wrapper_stored_int64(w) == 2626);
  FORWARDED(27, CHECK(((bool_fn)SLOT(w, 27))(w)));
  FORWARDED(28, CHECK(((bool_fn)SLOT(w, 28))(w)));
  LOCAL(CHECK(((dbl_fn)SLOT(w, 29))(w) == -1.0));
  LOCAL(CHECK(((i32_fn)SLOT(w, 30))(w) == 0));
  /* Slot 31 asks the size (slot 7) for origin 2 only. */
  LOCAL(CHECK(((resolve_fn)SLOT(w, 31))(w, 100, -200, 1) == 0));
  /* 970 comes from a size of 1000 less 30. In the call before, 100 - 200 would be negative and is
     held at 0. */
  FORWARDED(7, CHECK(((resolve_fn)SLOT(w, 31))(w, 0, -30, 2) == 970));
  /* Destroying the wrapper calls nothing on the shared reader, which stays open and is freed
     separately. */
  LOCAL(((destroy_fn)SLOT(w, 0))(w, 1));
  FORWARDED(14, CHECK(((bool_fn)SLOT(shared, 14))(shared))); /* still there, still open */
#undef FORWARDED
#undef LOCAL
  vxabi_free_recording_reader(shared);
}

typedef void* (*startup_fn)(void*, int32_t, const char16_t*);
typedef bool (*start_fn)(void*, const char16_t*, char16_t**);
typedef void* (*ptr_i32_fn)(void*, int32_t);
typedef void* (*ptr_text_fn)(void*, const char16_t*);
typedef void* (*section_fn)(void*, const char16_t*, int32_t);
typedef const char16_t* (*name_fn)(void*);
typedef int32_t (*getint_fn)(void*, const char16_t*, int32_t);
typedef char16_t* (*gettext_fn)(void*, const char16_t*, const char16_t*);
typedef bool (*remove_fn)(void*, const char16_t*);
typedef int32_t (*find_fn)(void*, const char16_t*, const char16_t*, int32_t);
typedef void (*write_fn)(void*, const char16_t*, const char16_t*);

/* The tools object and what it hands out, at the slot numbers the plug-in calls. */
static void test_tools_object(const char* folder) {
  char settings[512];
  snprintf(settings, sizeof settings, "%s/abi-settings.ini", folder);
  FILE* f = fopen(settings, "wb");
  if (!f) {
    /* A string literal is never null, so its negation is 0: the check fails and prints this text. */
    CHECK(!"cannot write the settings file");
    return;
  }
  /* The values T and 42 are what the section object must return further down. */
  fputs("[Properties]\nFile Location - Temp Location=T\nCount=42\n", f);
  fclose(f);
  /* Set before the library is loaded, so the path is in place whenever the library first looks for
     it. */
  vxabi_set_environment("VODAZ_HOST_SETTINGS", settings);
  void* tools = vxabi_load_tools();
  CHECK(tools != NULL);
  if (!tools) return;
  char16_t empty[1] = {0}, name[64], value[64];

  void* startup = ((startup_fn)SLOT(tools, 9))(tools, 1, empty);
  CHECK(startup != NULL);
  char16_t* error = NULL;
  /* Slot 9 hands out a startup object, and slot 1 of that object does the starting. On success the
     error pointer must still be null. */
  CHECK(startup && ((start_fn)SLOT(startup, 1))(startup, empty, &error));
  CHECK(error == NULL);
  CHECK(((startup_fn)SLOT(tools, 9))(tools, 0, empty) != NULL); /* started now */
  CHECK(((ptr_text_fn)SLOT(tools, 22))(tools, empty) == NULL);  /* no cache asked for */

  widen("Properties", name, 64);
  void* section = ((section_fn)SLOT(tools, 24))(tools, name, 0);
  CHECK(section != NULL);
  if (section) {
    CHECK(wide_equals(((name_fn)SLOT(section, 1))(section), "Properties"));
    widen("Count", name, 64);
    CHECK(((getint_fn)SLOT(section, 2))(section, name, -1) == 42);
    widen("File Location - Temp Location", name, 64);
    char16_t* text = ((gettext_fn)SLOT(section, 3))(section, name, NULL);
    CHECK(wide_equals(text, "T"));
    vxabi_free_bstr(text);
    /* The first removal finds the entry and the second does not. After that, reading the entry
       returns the default passed in, "gone". */
    CHECK(((remove_fn)SLOT(section, 4))(section, name));
    CHECK(!((remove_fn)SLOT(section, 4))(section, name));
    widen("gone", value, 64);
    text = ((gettext_fn)SLOT(section, 3))(section, name, value);
    CHECK(wide_equals(text, "gone"));
    vxabi_free_bstr(text);
    ((destroy_fn)SLOT(section, 0))(section, 1);
  }
  void* search = ((ptr_fn)SLOT(tools, 11))(tools);
  CHECK(search != NULL);
  widen("Hello World", name, 64);
  widen("WORLD", value, 64);
  /* "WORLD" matches "World" at index 6 when the last argument is 3. With 0 the difference in case
     makes the search fail with -1. */
  CHECK(search && ((find_fn)SLOT(search, 1))(search, name, value, 3) == 6);
  CHECK(search && ((find_fn)SLOT(search, 1))(search, name, value, 0) == -1);
  void* log = ((ptr_i32_fn)SLOT(tools, 10))(tools, 0);
  CHECK(log != NULL);
  /* Returns nothing to compare; the check is that the call through the slot comes back. */
  if (log) ((write_fn)SLOT(log, 1))(log, name, value);
  ((void_fn)SLOT(tools, 33))(tools);
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s SCRATCH_FOLDER\n", argv[0]);
    return 2;
  }
  char narrow[512];
  char16_t path[260];
  snprintf(narrow, sizeof narrow, "%s/abi-slots.bin", argv[1]);
  widen(narrow, path, 260);

  /* The file must exist before test_reader, since opening through slot 3 does not create it. */
  void* io = vxabi_new_handle_file_io();
  ((io_name_fn)SLOT(io, 6))(io, path);
  ((destroy_fn)SLOT(io, 0))(io, 1);

  test_reader(path);
  test_handle_io(path);
  {
    /* Gives test_reader_io an empty file again; its expected size of 4 counts only the bytes it
       writes itself. */
    void* make = vxabi_new_handle_file_io();
    ((io_name_fn)SLOT(make, 6))(make, path);
    ((destroy_fn)SLOT(make, 0))(make, 1);
  }
  test_reader_io(path);
  test_wrapping_reader();
  test_tools_object(argv[1]);
  printf("%d passed, %d failed\n", passed, failed);
  /* The exit status is 0 only if no check failed; 2 is kept for a missing argument. */
  return failed ? 1 : 0;
}
