// A reader over bytes held in memory: what the stand-in reader library makes when the host
// plays files from memory. Read-only; it keeps no link to the reader it was copied from.
#pragma once

#include <vector>

#include "host/reader/ReaderProperties.h"
#include "vo_daz/IVXReader.h"

namespace vxhost {

class CMemoryReader final : public IVXReader {
 public:
  explicit CMemoryReader(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}
  // Every byte of source from its start; null when a read fails. source keeps its position
  // at the end.
  static CMemoryReader* CopyOf(IVXReader* source);
  VX_IMPLEMENT_DESTROY(CMemoryReader)

  std::int32_t GetReaderKind() override { return 2; }
  bool IsStreaming() override { return false; }
  bool Open() override { return open_ = true; }
  void Close() override { open_ = false; }
  std::int32_t Read(void* buffer, std::uint32_t bytes) override;
  std::int32_t Write(const void*, std::uint32_t) override { return 0; }
  std::int64_t GetSize() override { return static_cast<std::int64_t>(bytes_.size()); }
  std::int64_t GetSizeOrZero() override { return GetSize(); }
  std::int64_t GetPosition() override { return position_; }
  std::int64_t Seek(std::int64_t position, std::int32_t origin) override;
  bool SetEOF() override { return false; }
  bool IsRemote() override { return false; }
  std::int32_t GetStatus() override { return 0; }
  bool IsOpen() override { return open_; }
  std::uint8_t GetByteFlag() override { return 0; }
  std::int32_t GetLastError() override { return 0; }
  void* GetValueObject() override { return nullptr; }
  void SetInt32(std::int32_t) override {}
  void SetPointerAndInt(void*, std::int32_t) override {}
  void SetProperties(const char16_t* list) override { properties_.SetList(list); }
  void SetProperty(const char16_t* name, const char16_t* value) override { properties_.Set(name, value); }
  VXBStr GetProperty(const char16_t* name) override { return properties_.Get(name); }
  void SetByteFlag(std::uint8_t) override {}
  bool QueryFlag24() override { return false; }
  bool QueryFlag25() override { return false; }
  void SetInt64(std::int64_t) override {}
  bool QueryFlag27() override { return false; }
  bool QueryFlag28() override { return false; }
  double QueryDouble() override { return -1.0; }
  std::int32_t QueryInt30() override { return 0; }

 private:
  std::vector<unsigned char> bytes_;
  std::int64_t position_ = 0;
  bool open_ = false;
  CReaderProperties properties_;
};

}  // namespace vxhost
