// Every operator new of the program (the codec and the tool are linked in statically) counts
// its bytes; each block carries its size in front of it.
#include "AllocationCounter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// The size itself needs only sizeof(std::size_t) bytes, but the header takes a whole alignment
// step, so that block + kHeader is still aligned for std::max_align_t.
constexpr std::size_t kHeader = alignof(std::max_align_t) > 16 ? alignof(std::max_align_t) : 16;
std::atomic<std::int64_t> g_held{0};
std::atomic<std::int64_t> g_peak{0};

void* Allocate(std::size_t bytes) noexcept {
  auto* block = static_cast<unsigned char*>(std::malloc(bytes + kHeader));
  if (!block) return nullptr;
  *reinterpret_cast<std::size_t*>(block) = bytes;
  // fetch_add returns the total from before the call, so bytes is added once more: with 100 held
  // and 24 asked for, held is 124. The header's own bytes are not counted.
  const std::int64_t held = g_held.fetch_add(static_cast<std::int64_t>(bytes)) + static_cast<std::int64_t>(bytes);
  std::int64_t peak = g_peak.load();
  // The peak only rises here. A failed exchange loads the current value into peak, so the loop
  // ends once another thread has stored a total at least as high.
  while (held > peak && !g_peak.compare_exchange_weak(peak, held)) {
  }
  return block + kHeader;
}

void Release(void* pointer) noexcept {
  if (!pointer) return;
  // Steps back to the address malloc gave. The size has to be read before free.
  unsigned char* block = static_cast<unsigned char*>(pointer) - kHeader;
  g_held.fetch_sub(static_cast<std::int64_t>(*reinterpret_cast<std::size_t*>(block)));
  std::free(block);
}

void* AllocateOrThrow(std::size_t bytes) {
  if (void* pointer = Allocate(bytes)) return pointer;
  throw std::bad_alloc();
}

}  // namespace

namespace vxtest {

std::int64_t HeldBytes() { return g_held.load(); }
std::int64_t PeakBytes() { return g_peak.load(); }
void ResetPeak() { g_peak.store(g_held.load()); }

}  // namespace vxtest

void* operator new(std::size_t bytes) { return AllocateOrThrow(bytes); }
void* operator new[](std::size_t bytes) { return AllocateOrThrow(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return Allocate(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return Allocate(bytes); }
void operator delete(void* pointer) noexcept { Release(pointer); }
void operator delete[](void* pointer) noexcept { Release(pointer); }
// The sized forms ignore the size they are given, because the header holds it.
void operator delete(void* pointer, std::size_t) noexcept { Release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { Release(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { Release(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { Release(pointer); }
