// The string receiver through which text answers cross a module boundary. The module that
// owns the string implements it, so all allocation happens there; the other side only
// reads and fills the text through these slots. The table has no destroy slot: the
// receiver belongs to the caller, usually on its stack, and is never released across modules.
#pragma once

#include <cstdint>

class IVXDllString {
 public:
  // The text (zero-terminated, read-only, valid until the next call).
  virtual const char16_t* GetText() = 0;
  // Replaces the text with count units; a negative count measures to the terminator;
  // null text counts 0 (the string becomes empty).
  virtual void SetText(const char16_t* units, std::int32_t count) = 0;
  virtual void Empty() = 0;
  // Writable room for at least n + 1 units (n = -1: the current length), grown by powers
  // of two; keepContent keeps the current text in it.
  virtual char16_t* GetBuffer(std::int32_t n, bool keepContent) = 0;
  // Ends writing: n = -1 measures to the first 0. Returns the reference count as it stood.
  virtual std::int32_t ReleaseBuffer(std::int32_t n) = 0;

 protected:
  ~IVXDllString() = default;
};
