// Conventions shared by every interface that crosses a module boundary.
//
// Slot 0 of such an interface is an explicit destroy function taking flags (bit 0: free
// the memory), never a C++ virtual destructor: GCC gives a virtual destructor two vtable
// slots while the host's compiler gives it one, which would shift every later slot.
// Interfaces therefore have a protected non-virtual destructor, and each concrete class
// (declared final) implements slot 0 with VX_IMPLEMENT_DESTROY.
#pragma once

#include <cstdint>
#include <new>

inline constexpr std::uint32_t kVXDestroyFree = 1;  // slot 0 flag: release the memory too

template <class T>
inline void* VXDestroySelf(T* self, std::uint32_t flags) {
  self->~T();
  if (flags & kVXDestroyFree) ::operator delete(static_cast<void*>(self));
  return self;
}

// Destroys a heap object through its slot 0, as a host does.
template <class I>
inline void VXRelease(I* object) {
  if (object) object->Destroy(kVXDestroyFree);
}

// A deleter for std::unique_ptr over an interface pointer.
struct VXReleaser {
  template <class I>
  void operator()(I* object) const {
    VXRelease(object);
  }
};

#define VX_IMPLEMENT_DESTROY(T) \
  void* Destroy(std::uint32_t flags) override { return VXDestroySelf<T>(this, flags); }
