/* Calls the arrays, the string map and the property map the way another module's C code
 * would: through the raw slot tables and fields. A wrong slot order or layout fails a step.
 * Each check returns 0, or the number of the step that failed. */
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "tests/toolkit/abi_support.h"

/* A VXString is the pointer to its units. */
typedef struct String {
  uint16_t* units;
} String;

/* Releases a string this side received by value. */
void vx_abi_release_string(String* string);

typedef struct ArrayFields {
  const void* const* slots;
  int32_t count;
  int32_t capacity;
  int32_t growBy;
  void* data;
} ArrayFields;

typedef void* (*DestroyFn)(void* self, uint32_t flags);
typedef void (*ArraySetAtFn)(void* self, int32_t index, const void* element, bool destroyOld);
typedef void (*ArrayDestroyElementFn)(void* self, int32_t index);

/* array: a string array of three elements; value: a string not yet in it. The array is
 * destroyed and freed at the end. */
int vx_abi_string_array_check(void* array, const String* value) {
  ArrayFields* fields = (ArrayFields*)array;
  const ArraySetAtFn setAt = (ArraySetAtFn)fields->slots[1];
  const ArrayDestroyElementFn destroyElement = (ArrayDestroyElementFn)fields->slots[2];
  const DestroyFn destroy = (DestroyFn)fields->slots[0];
  String* elements;
  const int32_t refs = BlockOf(value->units)->refs;

  if (fields->count != 3 || fields->capacity != 4 || fields->growBy != -1 || !fields->data) return 1;
  elements = (String*)fields->data;
  if (!Same(elements[1].units, "second")) return 2;
  setAt(array, 1, value, true);
  if (elements[1].units != value->units || BlockOf(value->units)->refs != refs + 1) return 3; /* shared */
  destroyElement(array, 1);
  if (BlockOf(value->units)->refs != refs) return 4;
  setAt(array, 1, value, false);
  if (!Same(elements[1].units, "value") || BlockOf(value->units)->refs != refs + 1) return 5;
  destroy(array, 1);
  if (BlockOf(value->units)->refs != refs) return 6; /* the element was released */
  return 0;
}

/* array: an empty number array of 64-bit integers, destroyed and freed at the end. */
int vx_abi_number_array_check(void* array) {
  ArrayFields* fields = (ArrayFields*)array;
  const int64_t value = -1234567890123LL;
  if (fields->count != 2 || !fields->data) return 1;
  ((ArraySetAtFn)fields->slots[1])(array, 1, &value, true);
  if (((int64_t*)fields->data)[1] != value) return 2;
  ((ArrayDestroyElementFn)fields->slots[2])(array, 1);
  if (((int64_t*)fields->data)[1] != value) return 3; /* numbers hold nothing to release */
  ((DestroyFn)fields->slots[0])(array, 1);
  return 0;
}

typedef struct MapNode {
  struct MapNode* next;
  String key;
  String value;
} MapNode;

typedef struct MapFields {
  const void* const* slots;
  int32_t count;
  int32_t bucketCount;
  void* pool;
  MapNode** buckets;
} MapFields;

typedef void (*MapDestroyNodeFn)(void* self, MapNode* node);
typedef uint32_t (*MapBucketOfFn)(const void* self, const MapNode* node);
typedef int32_t (*MapNodeSizeFn)(const void* self);
typedef uint32_t (*MapHashKeyFn)(const void* self, const void* key);
typedef bool (*MapKeysEqualFn)(const void* self, const void* a, const void* b);
typedef void (*MapFreeNodeFn)(void* self, MapNode* node, bool freeMemory);
typedef MapNode* (*MapCreateNodeFn)(void* self, const void* key);

/* map: a string map holding the keys "one", "two" and "three", destroyed and freed at the end. */
int vx_abi_string_map_check(void* map) {
  MapFields* fields = (MapFields*)map;
  static const uint16_t ab[] = {'a', 'b', 0}, upperAb[] = {'A', 'B', 0}, ac[] = {'a', 'c', 0};
  static const uint16_t keyText[] = {'K', 'e', 'y', 0};
  const uint16_t* key;
  const uint16_t* other;
  MapNode* node;
  int32_t b, nodes = 0;

  if (fields->count != 3 || fields->bucketCount != 7 || fields->pool || !fields->buckets) return 1;
  for (b = 0; b < fields->bucketCount; ++b)
    for (node = fields->buckets[b]; node; node = node->next) ++nodes;
  if (nodes != 3) return 2;
  if (((MapNodeSizeFn)fields->slots[3])(map) != (int32_t)sizeof(MapNode)) return 3;
  key = ab;
  if (((MapHashKeyFn)fields->slots[4])(map, &key) != 97u * 65599u + 98u) return 4;
  other = upperAb;
  if (!((MapKeysEqualFn)fields->slots[5])(map, &key, &other)) return 5;
  other = ac;
  if (((MapKeysEqualFn)fields->slots[5])(map, &key, &other)) return 6;

  key = keyText;
  node = ((MapCreateNodeFn)fields->slots[7])(map, &key);
  if (!node || !Same(node->key.units, "Key") || !Same(node->value.units, "")) return 7;
  if (((MapBucketOfFn)fields->slots[2])(map, node) !=
      ((MapHashKeyFn)fields->slots[4])(map, &key) % (uint32_t)fields->bucketCount)
    return 8;
  ((MapFreeNodeFn)fields->slots[6])(map, node, true);
  node = ((MapCreateNodeFn)fields->slots[7])(map, &key);
  ((MapDestroyNodeFn)fields->slots[1])(map, node);
  if (fields->count != 3) return 9; /* unlinked nodes never counted */
  ((DestroyFn)fields->slots[0])(map, 1);
  return 0;
}

/* The property map's slots. A VXString result comes back through a pointer passed after
 * the object, as the host's compiler does it. */
#define RESULT_ARGS(self, out) self, out
#define RESULT_PARAMS void *self, String *out

typedef bool (*PmContainsFn)(const void* self, const uint16_t* key);
typedef String* (*PmGetFn)(RESULT_PARAMS, const uint16_t* key, const uint16_t* defaultText);
typedef int32_t (*PmGetIntFn)(const void* self, const uint16_t* key, int32_t defaultValue);
typedef double (*PmGetDoubleFn)(const void* self, const uint16_t* key, double defaultValue);
typedef uint64_t (*PmGetPointerFn)(const void* self, const uint16_t* key, uint64_t defaultValue);
typedef bool (*PmSetFn)(void* self, const uint16_t* key, const String* value, bool removeIfEmpty);
typedef bool (*PmSetIntFn)(void* self, const uint16_t* key, int32_t value);
typedef bool (*PmSetPointerFn)(void* self, const uint16_t* key, uint64_t value);
typedef bool (*PmSetDoubleFn)(void* self, const uint16_t* key, double value);
typedef void (*PmClearFn)(void* self);
typedef bool (*PmRemoveFn)(void* self, const uint16_t* key);
typedef bool (*PmAssignFn)(void* self, const void* other);
typedef bool (*PmIsSameAsFn)(const void* self, const void* other);
typedef void (*PmSaveTokensFn)(const void* self, String* out, bool includeEntries);
typedef void (*PmLoadTokensAtFn)(void* self, const String* text, int32_t* position);
typedef void (*PmLoadTokensFn)(void* self, const String* text);
typedef String* (*PmDumpFn)(RESULT_PARAMS, const uint16_t* lineStart, const uint16_t* lineEnd);

typedef struct PropertyMapFields {
  const void* const* slots;
  void* map;
} PropertyMapFields;

/* a, b, c: three empty property maps. */
int vx_abi_property_map_check(void* a, void* b, void* c) {
  const void* const* slots = ((PropertyMapFields*)a)->slots;
  static const uint16_t k[] = {'k', 0}, n[] = {'n', 0}, d[] = {'d', 0}, p[] = {'p', 0};
  static const uint16_t upperK[] = {'K', 0}, v[] = {'v', 0}, open[] = {'[', 0}, close[] = {']', 0};
  String value, text, tokens, dump;
  int32_t position = 0, i;

  if (((PropertyMapFields*)a)->map) return 1;
  ((PmGetFn)slots[1])(RESULT_ARGS(a, &value), k, v); /* missing: the default */
  if (!Same(value.units, "v")) return 2;
  if (!((PmSetFn)slots[5])(a, k, &value, false) || !((PmContainsFn)slots[0])(a, upperK)) return 3;
  if (!((PropertyMapFields*)a)->map) return 4;
  ((PmSetIntFn)slots[6])(a, n, 42);
  if (((PmGetIntFn)slots[2])(a, n, 0) != 42 || ((PmGetIntFn)slots[2])(a, d, 7) != 7) return 5;
  ((PmSetDoubleFn)slots[8])(a, d, 2.5);
  if (((PmGetDoubleFn)slots[3])(a, d, 0.0) != 2.5) return 6;
  ((PmSetPointerFn)slots[7])(a, p, 255);
  if (((PmGetPointerFn)slots[4])(a, p, 0) != 255) return 7;
  ((PmGetFn)slots[1])(RESULT_ARGS(a, &text), p, NULL);
  if (!Same(text.units, "00000000000000FF")) return 8;
  vx_abi_release_string(&text);

  ((PmGetFn)slots[1])(RESULT_ARGS(a, &tokens), d, NULL); /* any string to append to */
  ((PmSaveTokensFn)slots[13])(a, &tokens, true);
  /* appended after the three units of 2.5: the count, then four keys and values */
  if (tokens.units[0] != '2' || tokens.units[2] != '5' || tokens.units[3] != '(' || tokens.units[4] != '1' ||
      tokens.units[5] != ':' || tokens.units[6] != '4' || tokens.units[7] != ')' ||
      BlockOf(tokens.units)->length <= 8 + 8 * 5)
    return 9;
  vx_abi_release_string(&tokens);
  ((PmGetFn)slots[1])(RESULT_ARGS(a, &tokens), v, NULL); /* a missing key: an empty string */
  ((PmSaveTokensFn)slots[13])(a, &tokens, true);
  ((PmLoadTokensFn)slots[15])(b, &tokens);
  if (!((PmIsSameAsFn)slots[12])(a, b) || !((PmIsSameAsFn)slots[12])(b, a)) return 11;
  ((PmSetIntFn)slots[6])(b, n, 43);
  if (((PmIsSameAsFn)slots[12])(a, b)) return 12;
  ((PmLoadTokensAtFn)slots[14])(b, &tokens, &position);
  if (position != BlockOf(tokens.units)->length || !((PmIsSameAsFn)slots[12])(a, b)) return 13;
  vx_abi_release_string(&tokens);

  if (!((PmAssignFn)slots[11])(c, a) || !((PmIsSameAsFn)slots[12])(c, a)) return 14;
  if (!((PmRemoveFn)slots[10])(c, upperK) || ((PmContainsFn)slots[0])(c, k) || !((PmContainsFn)slots[0])(a, k))
    return 15;

  ((PmDumpFn)slots[20])(RESULT_ARGS(a, &dump), open, close);
  if (dump.units[0] != '[' || BlockOf(dump.units)->length < 4 * 5) return 16;
  for (i = 0; dump.units[i] && dump.units[i] != ':'; ++i) {
  }
  if (dump.units[i] != ':' || dump.units[i + 1] != ' ') return 17;
  vx_abi_release_string(&dump);

  ((PmClearFn)slots[9])(a);
  if (((PmContainsFn)slots[0])(a, n) || ((PropertyMapFields*)a)->map) return 18;
  vx_abi_release_string(&value);
  ((PmGetFn)slots[1])(RESULT_ARGS(a, &value), k, NULL); /* empty now */
  ((PmSetFn)slots[5])(b, k, &value, true);              /* removes */
  vx_abi_release_string(&value);
  return 0;
}
