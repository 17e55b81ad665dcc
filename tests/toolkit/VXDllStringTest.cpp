/*
 * Checks that a receiver built on a caller's string passes slot calls through to that string. C
 * code first drives the slots of the receiver and of a string manager; the C++ tests then set,
 * edit, empty and over-allocate through the same interface. An edit in place goes in order:
 * GetBuffer, the writes, then ReleaseBuffer.
 */
#include <gtest/gtest.h>

#include <limits>

#include "tests/toolkit/StringTestSupport.h"
#include "toolkit/VXDllString.h"

extern "C" int vx_abi_dll_string_check(void* object);
extern "C" int vx_abi_string_manager_check(void* manager);

namespace {

using vxtest::Text;

TEST(VXDllStringTest, SlotsCalledFromCFollowTheOrder) {
  VXString target(u"before");
  VXDllString receiver(target);
  EXPECT_EQ(vx_abi_dll_string_check(static_cast<IVXDllString*>(&receiver)), 0);
  EXPECT_EQ(Text(target), u"abc");
  EXPECT_EQ(target.GetBlock()->manager, GetStringManager());
}

TEST(VXDllStringTest, ManagerSlotsCalledFromCFollowTheOrder) {
  vxtest::ForeignManager m;
  EXPECT_EQ(vx_abi_string_manager_check(static_cast<IVXStringManager*>(m.get())), 0);
}

TEST(VXDllStringTest, FillsTheCallersString) {
  VXString target(u"x");
  VXDllString receiver(target);
  IVXDllString& slots = receiver;
  slots.SetText(u"measured", -1);
  EXPECT_EQ(Text(target), u"measured");
  EXPECT_EQ(slots.GetText(), target.c_str());
  slots.SetText(nullptr, 4);
  EXPECT_TRUE(target.IsEmpty());
  const VXString other(u"shared");
  // The assignment lets both strings share one block, so without a copy before the write below,
  // other would read "Shared" too.
  target = other;
  char16_t* buffer = slots.GetBuffer(-1, true);  // copy-on-write inside the owning module
  buffer[0] = u'S';
  slots.ReleaseBuffer(-1);
  EXPECT_EQ(Text(target), u"Shared");
  EXPECT_EQ(Text(other), u"shared");
  slots.Empty();
  EXPECT_TRUE(target.IsEmpty());
}

TEST(VXDllStringTest, AFailedAllocationDoesNotThrowThroughTheSlots) {
  VXString target(u"kept");
  VXDllString receiver(target);
  IVXDllString& slots = receiver;
  // The largest 32-bit length cannot be allocated; the failure comes back as a null pointer, and
  // target keeps its text.
  EXPECT_EQ(slots.GetBuffer(std::numeric_limits<std::int32_t>::max(), false), nullptr);
  EXPECT_EQ(Text(target), u"kept");
  EXPECT_EQ(vxtest::Refs(target), 1);
}

}  // namespace
