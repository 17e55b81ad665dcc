// CIO over a host reader, so that files, URLs and memory images reach the codec alike.
#pragma once

#include "codec/CIO.h"
#include "vo_daz/IVXReader.h"

namespace APE {

class CAPEReaderIO final : public CIO {
 public:
  // The reader is borrowed: the creator keeps it alive longer than the adapter.
  explicit CAPEReaderIO(IVXReader* reader) : reader_(reader) {}
  VX_IMPLEMENT_DESTROY(CAPEReaderIO)

  int Open(const char16_t* name, bool read_only) override;
  int Close() override;
  // Never fails: at the end of the data the count is short.
  int Read(void* buffer, std::uint32_t bytes, std::uint32_t* bytes_read) override;
  int Write(const void* buffer, std::uint32_t bytes, std::uint32_t* bytes_written) override;
  int Seek() override;
  int Create(const char16_t* name) override;
  int Delete() override;
  int SetEOF() override;
  std::int64_t GetPosition() override;
  std::int64_t GetSize() override;
  // Always "Zandrel Reader".
  int GetName(char16_t* buffer) override;

  IVXReader* reader() const { return reader_; }

 private:
  IVXReader* reader_;
};

}  // namespace APE
