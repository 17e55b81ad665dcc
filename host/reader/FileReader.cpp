/*
 * Passes each reader operation to one platform file handle. The reader starts without a handle:
 * Open must succeed before reads, writes or seeks, and Close puts back kInvalidFile, which IsOpen
 * tests. The file position lives in the handle, so Read, Write and Seek all move the same one. The
 * factory only constructs readers; opening is left to its caller.
 */
#include "host/reader/FileReader.h"

#include <new>

namespace vxhost {

CFileReader::CFileReader(const char16_t* path, bool writable) : path_(path ? path : u""), writable_(writable) {}

CFileReader::~CFileReader() { Close(); }

bool CFileReader::Open() {
  // Lets Open be called again without leaking the earlier handle; the new one starts at the
  // beginning of the file.
  Close();
  // The property is looked at only here, so it has to be set before Open; setting it later leaves
  // an open handle as it is.
  const bool write = writable_ && !properties_.Is(u"READ_ONLY", u"1");
  if (write)
    file_ = vxplat::FileOpen(path_.c_str(), vxplat::kAccessRead | vxplat::kAccessWrite,
                             vxplat::kShareRead | vxplat::kShareWrite, vxplat::FileDisposition::kOpenExisting);
  else
    file_ = vxplat::FileOpen(path_.c_str(), vxplat::kAccessRead, vxplat::kShareRead | vxplat::kShareWrite,
                             vxplat::FileDisposition::kOpenExisting);
  return file_ != vxplat::kInvalidFile;
}

void CFileReader::Close() {
  if (file_ != vxplat::kInvalidFile) vxplat::FileClose(file_);
  file_ = vxplat::kInvalidFile;
}

std::int32_t CFileReader::Read(void* buffer, std::uint32_t bytes) {
  if (bytes > 0x7FFFFFFFu) bytes = 0x7FFFFFFFu;  // the count is answered in 32 signed bits
  auto* out = static_cast<unsigned char*>(buffer);
  std::uint32_t total = 0;
  while (total < bytes) {
    std::uint32_t got = 0;
    // One platform read may give less than was asked, so the loop goes on until the buffer is
    // full. A failure or the end of the file stops it, and the bytes gathered so far are still
    // answered.
    if (!vxplat::FileRead(file_, out + total, bytes - total, &got) || got == 0) break;
    total += got;
  }
  return static_cast<std::int32_t>(total);
}

std::int32_t CFileReader::Write(const void* buffer, std::uint32_t bytes) {
  if (bytes > 0x7FFFFFFFu) bytes = 0x7FFFFFFFu;
  std::uint32_t written = 0;
  vxplat::FileWrite(file_, buffer, bytes, &written);
  return static_cast<std::int32_t>(written);
}

std::int64_t CFileReader::GetSize() { return vxplat::FileGetSize(file_); }

std::int64_t CFileReader::GetSizeOrZero() {
  const std::int64_t size = GetSize();
  return size > 0 ? size : 0;
}

std::int64_t CFileReader::GetPosition() { return vxplat::FileSeek(file_, 0, vxplat::SeekOrigin::kCurrent); }

std::int64_t CFileReader::Seek(std::int64_t position, std::int32_t origin) {
  const auto o = origin == 1   ? vxplat::SeekOrigin::kCurrent
                 : origin == 2 ? vxplat::SeekOrigin::kEnd
                               : vxplat::SeekOrigin::kBegin;
  return vxplat::FileSeek(file_, position, o);
}

bool CFileReader::SetEOF() { return vxplat::FileSetEnd(file_); }

IVXReader* CFileReaderFactory::CreateReader(const char16_t* path, bool writable, std::int32_t reader_option) {
  // Recorded before the null check, so a refused call shows up here too.
  last_writable = writable;
  last_option = reader_option;
  if (!path) return nullptr;
  return new (std::nothrow) CFileReader(path, writable);
}

}  // namespace vxhost
