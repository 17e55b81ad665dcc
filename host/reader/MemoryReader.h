// A reader over bytes held in memory: what the stand-in reader library makes when the host
// plays files from memory. Read-only; it keeps no link to the reader it was copied from.
#pragma once

#include <vector>

#include "host/reader/HostReader.h"

namespace vxhost {

class CMemoryReader final : public CHostReader {
 public:
  explicit CMemoryReader(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}
  // Every byte of source from its start; null when a read fails. source keeps its position
  // at the end.
  static CMemoryReader* CopyOf(IVXReader* source);
  VX_IMPLEMENT_DESTROY(CMemoryReader)

  std::int32_t GetReaderKind() override { return 2; }
  bool Open() override { return open_ = true; }
  void Close() override { open_ = false; }
  std::int32_t Read(void* buffer, std::uint32_t bytes) override;
  std::int32_t Write(const void*, std::uint32_t) override { return 0; }
  std::int64_t GetSize() override { return static_cast<std::int64_t>(bytes_.size()); }
  std::int64_t GetSizeOrZero() override { return GetSize(); }
  std::int64_t GetPosition() override { return position_; }
  std::int64_t Seek(std::int64_t position, std::int32_t origin) override;
  bool SetEOF() override { return false; }
  bool IsOpen() override { return open_; }

 private:
  std::vector<unsigned char> bytes_;
  std::int64_t position_ = 0;
  bool open_ = false;
};

}  // namespace vxhost
