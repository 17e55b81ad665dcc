/*
 * Holds the type-independent half of the growable arrays: it picks capacities, moves storage and
 * closes gaps bytewise, and reaches typed elements through DestroyElement. Growth reserves first
 * and publishes the count last, after the elements are in place.
 */
#include "toolkit/VXArray.h"

#include <limits>

namespace {

constexpr std::int32_t kMaxCount = std::numeric_limits<std::int32_t>::max();

}  // namespace

std::size_t VXCheckedBytes(std::size_t elementSize, std::int64_t count) {
  if (count < 0) throw std::bad_alloc();
  const auto n = static_cast<std::uint64_t>(count);
  // Dividing the limit keeps the test itself from overflowing.
  if (elementSize != 0 && n > kVXMaxAllocation / elementSize) throw std::bad_alloc();
  return static_cast<std::size_t>(n * elementSize);
}

std::int32_t VXArrayBase::GrownCapacity(std::int32_t n, std::int32_t step) {
  std::int64_t capacity;
  if (step > 0) {
    // Lands strictly above n: step 10 gives 10 for n = 9 and 20 for n = 10.
    capacity = static_cast<std::int64_t>(step) * (n / step + 1);
  } else if (n > 65536) {
    capacity = static_cast<std::int64_t>(n) + 65536;
  } else {
    static constexpr std::int32_t kSteps[] = {4, 64, 256, 1024, 4096, 16384, 65536};
    capacity = 65536;
    for (const std::int32_t size : kSteps) {
      if (n <= size) {
        capacity = size;
        break;
      }
    }
  }
  // Near the top of the index range the next step is cut to what an index can reach.
  return capacity > kMaxCount ? kMaxCount : static_cast<std::int32_t>(capacity);
}

std::int32_t VXArrayBase::NextCount() const {
  if (count_ == kMaxCount) throw std::bad_alloc();
  return count_ + 1;
}

void VXArrayBase::Reserve(std::size_t elementSize, std::int32_t n, bool exact, bool zeroNew, bool keepContent) {
  if (capacity_ >= n) return;
  const std::int32_t capacity = exact ? n : GrownCapacity(n, growBy_);
  const std::size_t bytes = VXCheckedBytes(elementSize, capacity);
  // No member has changed yet, so a throw leaves the array as it was.
  void* storage = ::operator new(bytes);
  const std::size_t used = static_cast<std::size_t>(count_) * elementSize;
  if (keepContent && used) std::memcpy(storage, data_, used);
  // Without keepContent the first used bytes stay uninitialised; zeroing starts behind them.
  if (zeroNew) std::memset(static_cast<char*>(storage) + used, 0, bytes - used);
  ::operator delete(data_);
  data_ = storage;
  capacity_ = capacity;
}

void VXArrayBase::RemoveRange(std::size_t elementSize, std::int32_t index, std::int32_t n) {
  if (index < 0 || n <= 0 || index >= count_) return;
  if (n > count_ - index) n = count_ - index;
  // Runs while count_ still covers the elements, because string arrays ignore indexes outside it.
  for (std::int32_t i = index; i < index + n; ++i) DestroyElement(i);
  char* bytes = static_cast<char*>(data_);
  const std::size_t behind = static_cast<std::size_t>(count_ - index - n) * elementSize;
  std::memmove(bytes + static_cast<std::size_t>(index) * elementSize,
               bytes + static_cast<std::size_t>(index + n) * elementSize, behind);
  // Zeroed slots count as vacant, so a later string Store constructs there instead of assigning
  // over a stale handle.
  std::memset(bytes + static_cast<std::size_t>(count_ - n) * elementSize, 0, static_cast<std::size_t>(n) * elementSize);
  StoreCount(count_ - n);
}

void VXArrayBase::Release() {
  for (std::int32_t i = 0; i < count_; ++i) DestroyElement(i);
  ::operator delete(data_);
  data_ = nullptr;
  capacity_ = 0;
  StoreCount(0);
}
