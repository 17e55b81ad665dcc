/*
 * Implements the CIO calls over one platform file handle, which at most one open or created file
 * occupies at a time. Opening and creating both close the previous file first, then record the
 * handle, the read-only flag and the name. Reading, writing and seeking then work on that handle,
 * and closing gives up any held lock before the handle goes. The stored name outlives closing,
 * which deletion depends on.
 */
#include "codec/HandleFileIO.h"

#include <cstring>

namespace APE {
namespace {

vxplat::SeekOrigin MapOrigin(std::int32_t origin) {
  switch (origin) {
    case kSeekCurrent:
      return vxplat::SeekOrigin::kCurrent;
    case kSeekEnd:
      return vxplat::SeekOrigin::kEnd;
    default:
      return vxplat::SeekOrigin::kBegin;  // unknown origins count from the start
  }
}

// Looks at no more than kMaxIOName units, so an unterminated name is refused rather than read
// past; null is refused too.
bool NameFits(const char16_t* name) {
  if (!name) return false;
  for (int i = 0; i < kMaxIOName; ++i)
    if (name[i] == 0) return true;
  return false;
}

}  // namespace

CHandleFileIO::~CHandleFileIO() { Close(); }

bool CHandleFileIO::StoreName(const char16_t* name) {
  // Clearing the whole array keeps the name terminated and leaves nothing of a longer earlier name
  // behind, since GetName copies every unit.
  std::memset(name_, 0, sizeof(name_));
  for (int i = 0; i < kMaxIOName - 1 && name[i]; ++i) name_[i] = name[i];
  return true;
}

int CHandleFileIO::Open(const char16_t* name, bool read_only) {
  // Runs before the name is checked, so even a refused name leaves the object closed.
  Close();
  if (!NameFits(name)) return kIOFailure;
  if (!read_only) {
    file_ = vxplat::FileOpen(name, vxplat::kAccessRead | vxplat::kAccessWrite, vxplat::kShareRead | vxplat::kShareWrite,
                             vxplat::FileDisposition::kOpenExisting);
    if (file_ != vxplat::kInvalidFile) {
      read_only_ = false;
      StoreName(name);
      return kIOSuccess;
    }
  }
  file_ = vxplat::FileOpen(name, vxplat::kAccessRead, vxplat::kShareRead, vxplat::FileDisposition::kOpenExisting);
  if (file_ == vxplat::kInvalidFile) return kIOFailure;
  read_only_ = true;
  StoreName(name);
  return kIOSuccess;
}

int CHandleFileIO::Close() {
  if (file_ != vxplat::kInvalidFile) {
    // The lock is released through the handle, so this has to come before FileClose.
    Unlock();
    vxplat::FileClose(file_);
    file_ = vxplat::kInvalidFile;
  }
  return kIOSuccess;
}

int CHandleFileIO::Read(void* buffer, std::uint32_t bytes, std::uint32_t* bytes_read) {
  std::uint32_t total = 0;
  bool ok = true;
  auto* out = static_cast<unsigned char*>(buffer);
  while (total < bytes) {
    std::uint32_t got = 0;
    ok = vxplat::FileRead(file_, out + total, bytes - total, &got);
    // A read that succeeds with no bytes is the end of the data; treating it as a failure also
    // keeps the loop from spinning.
    if (!ok || got == 0) {
      ok = false;
      break;
    }
    total += got;
  }
  // Set on failure as well, so a caller can use the part that arrived.
  if (bytes_read) *bytes_read = total;
  return ok ? kIOSuccess : kIOReadError;
}

int CHandleFileIO::Write(const void* buffer, std::uint32_t bytes, std::uint32_t* bytes_written) {
  std::uint32_t written = 0;
  bool ok = vxplat::FileWrite(file_, buffer, bytes, &written);
  if (bytes_written) *bytes_written = written;
  // Unlike Read, a short write is not continued: it counts as an error, with the partial count
  // reported.
  return ok && written == bytes ? kIOSuccess : kIOWriteError;
}

int CHandleFileIO::Seek() {
  vxplat::FileSeek(file_, pending_seek_position, MapOrigin(seek_origin));
  return kIOSuccess;  // a failed move is not reported; no caller relies on it
}

int CHandleFileIO::Create(const char16_t* name) {
  Close();
  if (!NameFits(name)) return kIOFailure;
  file_ = vxplat::FileOpen(name, vxplat::kAccessRead | vxplat::kAccessWrite, vxplat::kShareNone,
                           vxplat::FileDisposition::kCreateAlways);
  if (file_ == vxplat::kInvalidFile) return kIOFailure;
  read_only_ = false;
  StoreName(name);
  return kIOSuccess;
}

int CHandleFileIO::Delete() {
  // Closing leaves name_ intact, so the file can still be named in the next call.
  Close();
  return vxplat::FileDelete(name_) ? kIOSuccess : kIOFailure;
}

int CHandleFileIO::Lock() {
  if (locked_) return kIOSuccess;
  locked_ = vxplat::FileLock(file_);
  return locked_ ? kIOSuccess : kIOFailure;
}

void CHandleFileIO::Unlock() {
  if (!locked_) return;
  vxplat::FileUnlock(file_);
  locked_ = false;
}

int CHandleFileIO::Flush() { return vxplat::FileFlush(file_) ? kIOSuccess : kIOWriteError; }

int CHandleFileIO::SetEOF() { return vxplat::FileSetEnd(file_) ? kIOSuccess : kIOFailure; }

std::int64_t CHandleFileIO::GetPosition() { return vxplat::FileSeek(file_, 0, vxplat::SeekOrigin::kCurrent); }

std::int64_t CHandleFileIO::GetSize() { return vxplat::FileGetSize(file_); }

int CHandleFileIO::GetName(char16_t* buffer) {
  // Copies the full array whatever the name's length, so the buffer must hold kMaxIOName units.
  std::memcpy(buffer, name_, sizeof(name_));
  return kIOSuccess;
}

}  // namespace APE
