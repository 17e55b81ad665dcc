// The stand-in host's local-file reader and reader factory, behaving like a real host's:
// Open fails for a missing file, reads are short at the end, failed seeks answer negative,
// and the file is writable when the factory was asked for a writable reader.
#pragma once

#include <string>

#include "host/reader/ReaderProperties.h"
#include "platform/platform.h"
#include "vo_daz/IVXReader.h"

namespace vxhost {

class CFileReader final : public IVXReader {
 public:
  CFileReader(const char16_t* path, bool writable);
  ~CFileReader();
  VX_IMPLEMENT_DESTROY(CFileReader)

  std::int32_t GetReaderKind() override { return -1; }
  bool IsStreaming() override { return false; }
  bool Open() override;
  void Close() override;
  std::int32_t Read(void* buffer, std::uint32_t bytes) override;
  std::int32_t Write(const void* buffer, std::uint32_t bytes) override;
  std::int64_t GetSize() override;
  std::int64_t GetSizeOrZero() override;
  std::int64_t GetPosition() override;
  std::int64_t Seek(std::int64_t position, std::int32_t origin) override;
  bool SetEOF() override;
  bool IsRemote() override { return false; }
  std::int32_t GetStatus() override { return 0; }
  bool IsOpen() override { return file_ != vxplat::kInvalidFile; }
  std::uint8_t GetByteFlag() override { return 0; }
  std::int32_t GetLastError() override { return 0; }
  void* GetValueObject() override { return nullptr; }
  void SetInt32(std::int32_t) override {}
  void SetPointerAndInt(void*, std::int32_t) override {}
  void SetProperties(const char16_t* list) override;
  void SetProperty(const char16_t* name, const char16_t* value) override;
  // The value stored under name (empty when none), as a new system string.
  VXBStr GetProperty(const char16_t* name) override;
  void SetByteFlag(std::uint8_t) override {}
  bool QueryFlag24() override { return false; }
  bool QueryFlag25() override { return false; }
  void SetInt64(std::int64_t) override {}
  bool QueryFlag27() override { return false; }
  bool QueryFlag28() override { return false; }
  double QueryDouble() override { return -1.0; }
  std::int32_t QueryInt30() override { return 0; }

  static void FreeBStr(VXBStr text) { vxplat::SysStringFree(text); }

 private:
  std::u16string path_;
  bool writable_;
  vxplat::FileHandle file_ = vxplat::kInvalidFile;
  CReaderProperties properties_;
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
