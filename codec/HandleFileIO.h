// CIO over a file of the operating system, opened by name.
#pragma once

#include "codec/CIO.h"
#include "platform/platform.h"

namespace APE {

class CHandleFileIO final : public CIO {
 public:
  CHandleFileIO() = default;
  ~CHandleFileIO();
  VX_IMPLEMENT_DESTROY(CHandleFileIO)

  // Tries read-write first (sharing read and write); falls back to read-only (sharing
  // read) and then sets the read-only flag. Names of kMaxIOName units or more fail.
  int Open(const char16_t* name, bool read_only) override;
  int Close() override;
  // Repeats reads until all bytes arrive: 1000 when the data ends first, with the count.
  int Read(void* buffer, std::uint32_t bytes, std::uint32_t* bytes_read) override;
  int Write(const void* buffer, std::uint32_t bytes, std::uint32_t* bytes_written) override;
  int Seek() override;
  int Create(const char16_t* name) override;
  int Delete() override;
  int SetEOF() override;
  std::int64_t GetPosition() override;
  std::int64_t GetSize() override;
  int GetName(char16_t* buffer) override;

  // The save lock of the file (see vxplat::FileLock): kIOFailure when it cannot be taken.
  // Taking it again while held does nothing; Close lets it go.
  int Lock();
  void Unlock();
  bool IsLocked() const { return locked_; }
  // Data and size through to the disk: kIOWriteError when that fails.
  int Flush();

  bool IsReadOnly() const { return read_only_; }
  bool IsOpen() const { return file_ != vxplat::kInvalidFile; }

 private:
  bool StoreName(const char16_t* name);

  vxplat::FileHandle file_ = vxplat::kInvalidFile;
  char16_t name_[kMaxIOName] = {};
  bool read_only_ = false;
  bool locked_ = false;
};

}  // namespace APE
