// The fixed slot orders of the containers and the property map, called from C.
#include <gtest/gtest.h>

#include "toolkit/VXPropertyMap.h"
#include "toolkit/VXStringArray.h"
#include "toolkit/VXStringMap.h"

extern "C" int vx_abi_string_array_check(void* array, const VXString* value);
extern "C" int vx_abi_number_array_check(void* array);
extern "C" int vx_abi_string_map_check(void* map);
extern "C" int vx_abi_property_map_check(void* a, void* b, void* c);

// Runs the destructor in place and frees no memory, so the C side, which has no destructors, can
// end a string held in storage of its own.
extern "C" void vx_abi_release_string(VXString* string) { string->~VXString(); }

namespace {

TEST(VXContainerSlotsTest, ArraySlotsCalledFromCFollowTheOrder) {
  auto* strings = new VXStringArray;
  strings->Add(u"first");
  strings->Add(u"second");
  strings->Add(u"third");
  const VXString value(u"value");
  // The cast comes before the conversion to void*, which drops the type: C reads the slots through
  // the address of the base part, which need not equal that of the whole object.
  EXPECT_EQ(vx_abi_string_array_check(static_cast<VXArrayBase*>(strings), &value), 0);
  // A count of 1 means only this local still holds the block, so the C calls gave back each
  // reference they took.
  EXPECT_EQ(value.GetBlock()->refs.load(), 1);

  auto* numbers = new VXNumberArray<std::int64_t>;
  numbers->Add(1);
  numbers->Add(2);
  EXPECT_EQ(vx_abi_number_array_check(static_cast<VXArrayBase*>(numbers)), 0);
}

TEST(VXContainerSlotsTest, MapSlotsCalledFromCFollowTheOrder) {
  auto* map = new VXStringMap;
  for (const char16_t* key : {u"one", u"two", u"three"}) map->SetAt(key, VXString(u"x"));
  EXPECT_EQ(vx_abi_string_map_check(static_cast<VXMapBase*>(map)), 0);
}

TEST(VXContainerSlotsTest, PropertyMapSlotsCalledFromCFollowTheOrder) {
  VXPropertyMap a, b, c;
  EXPECT_EQ(vx_abi_property_map_check(&a, &b, &c), 0);
  EXPECT_TRUE(b.Contains(u"n"));
  EXPECT_FALSE(b.Contains(u"k"));  // set empty with removal
}

}  // namespace
