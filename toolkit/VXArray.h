// Growable arrays. Elements move bytewise when the storage grows or shrinks, so an array
// holds only types that survive a bytewise move: numbers, pointers, plain records and
// VXString (one pointer to a reference-counted block).
//
// The first three virtual slots are fixed: other modules call them (see VXInterface.h for
// why slot 0 is an explicit destroy function).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "toolkit/VXDestroy.h"
#include "toolkit/VXString.h"

// Growth step of the stepped sizes: 4, 64, 256, 1,024, 4,096, 16,384, 65,536, then +65,536.
inline constexpr std::int32_t kVXSteppedGrowth = -1;

// No single block of the toolkit's containers is larger: past this a request cannot be met
// on any machine this runs on, so it raises std::bad_alloc before reaching the allocator.
inline constexpr std::uint64_t kVXMaxAllocation = std::uint64_t{1} << 40;

// Bytes for count elements of elementSize each; std::bad_alloc when that cannot exist.
std::size_t VXCheckedBytes(std::size_t elementSize, std::int64_t count);

class VXArrayBase {
 public:
  virtual void* Destroy(std::uint32_t flags) = 0;  // 0
  // element points at a value of the array's element type; with destroyOld, slot 2 runs
  // on the old element first.
  virtual void SetAt(std::int32_t index, const void* element, bool destroyOld) = 0;  // 1
  virtual void DestroyElement(std::int32_t index) = 0;                               // 2

  std::int32_t GetCount() const { return count_; }
  bool IsEmpty() const { return count_ == 0; }
  std::int32_t GetCapacity() const { return capacity_; }
  std::int32_t GetGrowBy() const { return growBy_; }
  // A step of 0 or below means the stepped sizes.
  void SetGrowBy(std::int32_t step) { growBy_ = step; }

  // The capacity a non-exact Reserve of n elements chooses with the given growth step.
  static std::int32_t GrownCapacity(std::int32_t n, std::int32_t step);

 protected:
  VXArrayBase() = default;
  explicit VXArrayBase(std::int32_t step) : growBy_(step) {}
  ~VXArrayBase() { ::operator delete(data_); }
  VXArrayBase(const VXArrayBase&) = delete;
  VXArrayBase& operator=(const VXArrayBase&) = delete;

  void Reserve(std::size_t elementSize, std::int32_t n, bool exact, bool zeroNew, bool keepContent);
  void RemoveRange(std::size_t elementSize, std::int32_t index, std::int32_t n);
  // Slot 2 on every element, then the storage is freed.
  void Release();
  // The count is published after the elements it covers are in place.
  void StoreCount(std::int32_t n) { std::atomic_ref<std::int32_t>(count_).exchange(n); }
  std::int32_t NextCount() const;

  std::int32_t count_ = 0;
  std::int32_t capacity_ = 0;
  std::int32_t growBy_ = kVXSteppedGrowth;
  void* data_ = nullptr;
};

template <class T>
class VXCoreArray : public VXArrayBase {
  static_assert(std::is_trivially_copyable_v<T> || std::is_same_v<T, VXString>, "array elements are moved bytewise");

 public:
  VXCoreArray() = default;
  explicit VXCoreArray(std::int32_t step) : VXArrayBase(step) {}
  VXCoreArray(const VXCoreArray& other) : VXArrayBase(other.growBy_) { Append(other); }
  VXCoreArray& operator=(const VXCoreArray& other) {
    if (this != &other) {
      RemoveAll();
      Append(other);
    }
    return *this;
  }
  ~VXCoreArray() { RemoveAll(); }

  VX_IMPLEMENT_CLASS_DESTROY(VXCoreArray)

  void SetAt(std::int32_t index, const void* element, bool destroyOld) override {
    if (index < 0 || index >= count_ || !element) return;
    if constexpr (kIsString) {
      const VXString value = *static_cast<const VXString*>(element);  // the element may be the slot itself
      if (destroyOld) DestroyElement(index);
      Store(index, value);
    } else {
      if (destroyOld) DestroyElement(index);
      Store(index, *static_cast<const T*>(element));
    }
  }

  // Releases a string element (its slot is left vacant); nothing to do for other types.
  void DestroyElement(std::int32_t index) override {
    if constexpr (kIsString) {
      if (index < 0 || index >= count_ || IsVacant(index)) return;
      Slot(index)->~VXString();
      std::memset(static_cast<void*>(Slot(index)), 0, sizeof(T));
    } else {
      (void)index;
    }
  }

  std::int32_t Add(const T& value) {
    const std::int32_t index = count_;
    const T copy = value;  // the value may live in this array's storage, which may move
    VXArrayBase::Reserve(sizeof(T), NextCount(), false, true, true);
    Store(index, copy);
    StoreCount(index + 1);
    return index;
  }

  // Out-of-range indexes (and a string slot emptied through slot 2) give a default value.
  T GetAt(std::int32_t index) const {
    if (index < 0 || index >= count_) return T{};
    if constexpr (kIsString) {
      if (IsVacant(index)) return T{};
    }
    return *Slot(index);
  }
  T* GetData() { return Slot(0); }
  const T* GetData() const { return Slot(0); }
  const T* begin() const { return Slot(0); }
  const T* end() const { return Slot(0) + count_; }

  // Elements behind move down; the vacated slots are zeroed.
  void RemoveAt(std::int32_t index, std::int32_t n = 1) { RemoveRange(sizeof(T), index, n); }

  void SetSize(std::int32_t n) {
    if (n < count_) {
      RemoveAt(n, count_ - n);
      return;
    }
    VXArrayBase::Reserve(sizeof(T), n, false, true, true);
    if constexpr (kIsString) {
      for (std::int32_t i = count_; i < n; ++i)
        if (IsVacant(i)) new (Slot(i)) VXString();
    }
    StoreCount(n);
  }

  void Reserve(std::int32_t n, bool exact = false) { VXArrayBase::Reserve(sizeof(T), n, exact, true, true); }

  void RemoveAll() { Release(); }

  void Append(const VXCoreArray& other) {
    if (&other == this) {
      const VXCoreArray copy(other);
      Append(copy);
      return;
    }
    for (const T& value : other) Add(value);
  }

 protected:
  static constexpr bool kIsString = std::is_same_v<T, VXString>;

  T* Slot(std::int32_t index) const { return static_cast<T*>(data_) + index; }
  // Strings are assigned with the sharing rules; a vacant string slot is constructed.
  void Store(std::int32_t index, const T& value) {
    if constexpr (kIsString) {
      if (IsVacant(index)) {
        new (Slot(index)) VXString(value);
      } else {
        *Slot(index) = value;
      }
    } else {
      std::memcpy(static_cast<void*>(Slot(index)), &value, sizeof(T));
    }
  }
  // A string slot that holds no block (zeroed storage).
  bool IsVacant(std::int32_t index) const {
    void* units;
    std::memcpy(&units, static_cast<const void*>(Slot(index)), sizeof units);
    return units == nullptr;
  }
};

// Elements of one plain type.
template <class T>
class VXArray : public VXCoreArray<T> {
 public:
  using VXCoreArray<T>::VXCoreArray;
  VX_IMPLEMENT_CLASS_DESTROY(VXArray)
};

// Numbers or pointers.
template <class T>
class VXNumberArray final : public VXArray<T> {
  static_assert(std::is_arithmetic_v<T> || std::is_pointer_v<T>);

 public:
  using VXArray<T>::VXArray;
  VX_IMPLEMENT_CLASS_DESTROY(VXNumberArray)
};
