// CIO over bytes held in memory: used for fuzzing, tests and in-memory images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/CIO.h"

namespace APE {

class CMemoryIO final : public CIO {
 public:
  CMemoryIO() = default;
  explicit CMemoryIO(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  CMemoryIO(const void* data, std::size_t size);
  ~CMemoryIO() = default;
  VX_IMPLEMENT_DESTROY(CMemoryIO)

  // Name-based operations do nothing here.
  int Open(const char16_t* name, bool read_only) override;
  int Close() override;
  // Reads what is there: a short count at the end of the data, with 1000 as a file would give.
  int Read(void* buffer, std::uint32_t bytes, std::uint32_t* bytes_read) override;
  // Writes at the position, growing the data (a gap left by a seek past the end is zero-filled).
  int Write(const void* buffer, std::uint32_t bytes, std::uint32_t* bytes_written) override;
  // Positions are clamped at 0; positions past the end are allowed, as for a file.
  int Seek() override;
  int Create(const char16_t* name) override;
  int Delete() override;
  int SetEOF() override;
  std::int64_t GetPosition() override;
  std::int64_t GetSize() override;
  int GetName(char16_t* buffer) override;

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::int64_t position_ = 0;
};

}  // namespace APE
