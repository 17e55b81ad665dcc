/* Calls the file information provider through its raw slot table, slot by slot, as a host
 * built by another compiler does. argv[1]: a folder for scratch files. */
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <uchar.h>

#include "abi_check.h"

void* vxfi_new_file_info(void);
void* vxfi_new_receiver(void);
void vxfi_free_receiver(void* receiver);
const char* vxfi_receiver_text(void* receiver);
const char16_t* vxfi_write_fixture(const char* folder);

typedef void* (*destroy_fn)(void*, uint32_t);
typedef bool (*get_property_fn)(void*, const char16_t*, void*);
typedef bool (*set_property_fn)(void*, const char16_t*, const char16_t*);
typedef bool (*info_text_fn)(void*, void*);
typedef bool (*open_fn)(void*, const char16_t*);
typedef int32_t (*close_fn)(void*);
typedef int32_t (*control_fn)(void*, int32_t);

#define EXPECT(ok, what) check((ok) ? 1 : 0, what, __LINE__)

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  /* The path lives in a static buffer on the C++ side, so this pointer stays usable for the second
     Open below as long as no other fixture is written. */
  const char16_t* path = vxfi_write_fixture(argv[1]);
  void* receiver = vxfi_new_receiver();
  void* info = vxfi_new_file_info();

  EXPECT(!((get_property_fn)SLOT(info, 1))(info, u"Sample Rate", receiver), "slot 1 before Open");
  EXPECT(((open_fn)SLOT(info, 4))(info, path), "slot 4 Open");
  /* The fixture is encoded at 44100 Hz, and properties come back as text; && keeps a failed call
     from being judged by old receiver text. */
  EXPECT(((get_property_fn)SLOT(info, 1))(info, u"Sample Rate", receiver) &&
             strcmp(vxfi_receiver_text(receiver), "44100") == 0,
         "slot 1 GetProperty");
  EXPECT(((set_property_fn)SLOT(info, 2))(info, u"Name", u"Slot two"), "slot 2 SetProperty");
  /* The 30 characters compared are the first line with its CR and LF; later lines are left
     unchecked. */
  EXPECT(((info_text_fn)SLOT(info, 3))(info, receiver) &&
             strncmp(vxfi_receiver_text(receiver), "Monkey's Audio 3.99 (normal)\r\n", 30) == 0,
         "slot 3 GetInfoText");
  EXPECT(((control_fn)SLOT(info, 6))(info, 1) == 1, "slot 6 Control(1)");
  /* The edit made through slot 2 is still unsaved here, so Close answers 1; the next call answers
     0 because nothing is left to close or save. */
  EXPECT(((close_fn)SLOT(info, 5))(info) == 1, "slot 5 Close saves");
  EXPECT(((close_fn)SLOT(info, 5))(info) == 0, "slot 5 Close again");
  /* Opening the path again makes the provider read the name from the file and not from the edit
     held before Close. */
  EXPECT(((open_fn)SLOT(info, 4))(info, path), "slot 4 Open again");
  EXPECT(((get_property_fn)SLOT(info, 1))(info, u"Name", receiver) &&
             strcmp(vxfi_receiver_text(receiver), "Slot two") == 0,
         "the edit came back");
  ((destroy_fn)SLOT(info, 0))(info, 1);
  vxfi_free_receiver(receiver);
  if (failed) return 1;
  printf("%d passed, %d failed\n", passed, failed);
  return 0;
}
