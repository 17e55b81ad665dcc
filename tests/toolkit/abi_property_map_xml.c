/* Calls the property map's XML slots (16 to 19) the way another module's C code would:
 * through the raw slot table. A wrong slot order or signature fails a step.
 * Returns 0, or the number of the step that failed. */
#include <stdbool.h>
#include <stdint.h>

#include "tests/toolkit/abi_support.h"

/* A VXString is the pointer to its units. */
typedef struct XmlString {
  uint16_t* units;
} XmlString;

void vx_abi_release_string(XmlString* string);

/* A string result is built in the caller's slot, whose address follows the object. */
typedef XmlString* (*SaveToXMLFn)(const void* self, XmlString* result, const XmlString* root, bool onlyIfNotEmpty,
                                  double version);
typedef bool (*LoadFromXMLFn)(void* self, const XmlString* text, const XmlString* root, double version);
typedef void (*WriteItemsFn)(const void* self, void* document);
typedef void (*ReadItemsFn)(void* self, void* document);

static int SameUnits(const uint16_t* a, const uint16_t* b) {
  for (; *a && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

/* full: a map with entries; empty: an empty map; expected: what full saves under root at
 * version 1; written: an empty document; toRead: a document positioned inside its root. */
int vx_abi_property_map_xml_check(void* full, void* empty, const XmlString* root, const XmlString* expected,
                                  void* written, void* toRead) {
  const void* const* slots = *(const void* const* const*)full;
  XmlString out;
  int result = 0;

  if (((SaveToXMLFn)slots[16])(full, &out, root, false, 1.0) != &out) return 1;
  if (!SameUnits(out.units, expected->units)) result = 1;
  vx_abi_release_string(&out);
  if (result) return result;
  ((SaveToXMLFn)slots[16])(empty, &out, root, true, 1.0);
  if (!Same(out.units, "") || BlockOf(out.units)->length != 0) result = 2;
  vx_abi_release_string(&out);
  if (result) return result;

  if (((LoadFromXMLFn)slots[17])(empty, expected, root, 2.0)) return 3;
  if (!((LoadFromXMLFn)slots[17])(empty, expected, root, 1.0)) return 4;
  ((WriteItemsFn)slots[18])(full, written);
  ((ReadItemsFn)slots[19])(full, toRead);
  return 0;
}
