// Slot 0 of the toolkit's containers. They are used by value and derived from, so their
// destructors are not virtual; every class that can be created overrides slot 0 with this,
// which runs exactly its own destructor.
#pragma once

#include <cstdint>
#include <new>

#include "vo_daz/VXInterface.h"

#define VX_IMPLEMENT_CLASS_DESTROY(T)                                        \
  void* Destroy(std::uint32_t flags) override {                              \
    this->T::~T();                                                           \
    if (flags & kVXDestroyFree) ::operator delete(static_cast<void*>(this)); \
    return this;                                                             \
  }
