// The host's reader factory and readers: the host hands these to the plug-in, which
// reads every local file, URL and memory image through them. Slot order is fixed.
#pragma once

#include <cstdint>

#include "vo_daz/VXInterface.h"

// A BSTR handed out by slot 22: UTF-16 units, allocated by the answering module.
using VXBStr = char16_t*;

// A pure vtable contract between separately built modules: a call compiles to an index, so the
// trailing numbers are part of the binary interface. Inserting, removing or reordering a slot
// makes the other side call the wrong function without any compile error. Method names stay
// distinct, because some compilers regroup overloaded virtuals in the table.
class IVXReader {
 public:
  // Ends the reader's life inside the module that implements it. With VX_IMPLEMENT_DESTROY, flags
  // 1 runs the destructor and frees the memory, while flags 0 runs only the destructor and leaves
  // the storage to the caller. After flags 1 the returned address is dangling.
  virtual void* Destroy(std::uint32_t flags) = 0;                             // 0
  virtual std::int32_t GetReaderKind() = 0;                                   // 1
  virtual bool IsStreaming() = 0;                                             // 2
  virtual bool Open() = 0;                                                    // 3
  virtual void Close() = 0;                                                   // 4
  // The count is unsigned but the result is signed, so a request above 2147483647 bytes could not
  // be reported back in full.
  virtual std::int32_t Read(void* buffer, std::uint32_t bytes) = 0;           // 5
  virtual std::int32_t Write(const void* buffer, std::uint32_t bytes) = 0;    // 6
  virtual std::int64_t GetSize() = 0;                                         // 7
  virtual std::int64_t GetSizeOrZero() = 0;                                   // 8
  virtual std::int64_t GetPosition() = 0;                                     // 9
  virtual std::int64_t Seek(std::int64_t position, std::int32_t origin) = 0;  // 10
  virtual bool SetEOF() = 0;                                                  // 11
  virtual bool IsRemote() = 0;                                                // 12
  virtual std::int32_t GetStatus() = 0;                                       // 13
  virtual bool IsOpen() = 0;                                                  // 14
  virtual std::uint8_t GetByteFlag() = 0;                                     // 15
  virtual std::int32_t GetLastError() = 0;                                    // 16
  virtual void* GetValueObject() = 0;                                         // 17
  virtual void SetInt32(std::int32_t value) = 0;                              // 18
  virtual void SetPointerAndInt(void* pointer, std::int32_t value) = 0;       // 19
  virtual void SetProperties(const char16_t* list) = 0;                       // 20
  virtual void SetProperty(const char16_t* name, const char16_t* value) = 0;  // 21
  virtual VXBStr GetProperty(const char16_t* name) = 0;                       // 22
  virtual void SetByteFlag(std::uint8_t value) = 0;                           // 23
  // From here on, the number in a Query name is its slot index, so it must match the position.
  virtual bool QueryFlag24() = 0;                                             // 24
  virtual bool QueryFlag25() = 0;                                             // 25
  virtual void SetInt64(std::int64_t value) = 0;                              // 26
  virtual bool QueryFlag27() = 0;                                             // 27
  virtual bool QueryFlag28() = 0;                                             // 28
  virtual double QueryDouble() = 0;                                           // 29
  virtual std::int32_t QueryInt30() = 0;                                      // 30

 protected:
  // Protected, so delete on an IVXReader pointer does not compile and owners go through VXRelease;
  // non-virtual, so it takes no slot.
  ~IVXReader() = default;
};

// VXAudioInputBase keeps its factory pointer without owning it, so the factory has to outlive the
// inputs that create readers through it.
class IVXReaderFactory {
 public:
  virtual void* Destroy(std::uint32_t flags) = 0;  // 0
  // The caller owns the reader. reader_option: -1 unless the host set one.
  virtual IVXReader* CreateReader(const char16_t* path, bool writable, std::int32_t reader_option) = 0;  // 1

 protected:
  ~IVXReaderFactory() = default;
};
