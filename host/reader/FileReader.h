// The stand-in host's local-file reader and reader factory, behaving like a real host's:
// Open fails for a missing file, reads are short at the end, failed seeks answer negative,
// and the file is writable when the factory was asked for a writable reader.
#pragma once

#include <string>

#include "host/reader/HostReader.h"
#include "platform/platform.h"
#include "vo_daz/IVXReader.h"

namespace vxhost {

class CFileReader final : public CHostReader {
 public:
  CFileReader(const char16_t* path, bool writable);
  ~CFileReader();
  VX_IMPLEMENT_DESTROY(CFileReader)

  std::int32_t GetReaderKind() override { return -1; }
  bool Open() override;
  void Close() override;
  std::int32_t Read(void* buffer, std::uint32_t bytes) override;
  std::int32_t Write(const void* buffer, std::uint32_t bytes) override;
  std::int64_t GetSize() override;
  std::int64_t GetSizeOrZero() override;
  std::int64_t GetPosition() override;
  std::int64_t Seek(std::int64_t position, std::int32_t origin) override;
  bool SetEOF() override;
  bool IsOpen() override { return file_ != vxplat::kInvalidFile; }

  static void FreeBStr(VXBStr text) { vxplat::SysStringFree(text); }

 private:
  std::u16string path_;
  bool writable_;
  vxplat::FileHandle file_ = vxplat::kInvalidFile;
};

class CFileReaderFactory final : public IVXReaderFactory {
 public:
  VX_IMPLEMENT_DESTROY(CFileReaderFactory)
  IVXReader* CreateReader(const char16_t* path, bool writable, std::int32_t reader_option) override;

  // What the last CreateReader call was given, for tests of callers.
  bool last_writable = false;
  std::int32_t last_option = 0;
};

}  // namespace vxhost
