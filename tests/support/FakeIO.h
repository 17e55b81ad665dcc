// The tests' I/O source: a file held in memory whose faults are switched on one by one, and
// which records what the code under test did with it.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/CIO.h"

namespace vxtest {

// Seeks past the end are allowed and before the start fail, as with a real file. Reads at the
// end give 1000 with the short count, as files do.
class CFakeIO final : public APE::CIO {
 public:
  explicit CFakeIO(std::vector<std::uint8_t> bytes = {}) : data(std::move(bytes)) {}
  ~CFakeIO() = default;
  VX_IMPLEMENT_DESTROY(CFakeIO)

  int Open(const char16_t*, bool) override { return APE::kIOSuccess; }
  int Close() override { return APE::kIOSuccess; }
  int Read(void* buffer, std::uint32_t bytes, std::uint32_t* bytes_read) override;
  int Write(const void* buffer, std::uint32_t bytes, std::uint32_t* bytes_written) override;
  int Seek() override;
  int Create(const char16_t*) override { return APE::kIOSuccess; }
  int Delete() override { return APE::kIOSuccess; }
  int SetEOF() override;
  std::int64_t GetPosition() override { return position; }
  std::int64_t GetSize() override { return static_cast<std::int64_t>(data.size()); }
  int GetName(char16_t* buffer) override {
    buffer[0] = 0;
    return APE::kIOSuccess;
  }

  std::vector<std::uint8_t> data;
  std::int64_t position = 0;

  // Faults.
  std::uint32_t max_read = 0;     // > 0: a read delivers at most this many bytes
  bool fail_reads = false;        // every read fails and reads nothing
  int reads_before_failure = -1;  // >= 0: reads after that many succeed fail
  bool fail_seeks = false;
  bool fail_writes = false;      // every write fails and writes nothing
  std::int64_t size_limit = -1;  // "disk full": writes stop at this file size
  bool fail_set_eof = false;
  int fail_set_eof_at = 0;           // > 0: only that SetEOF call (counting from 1) fails
  int set_eofs_before_failure = -1;  // >= 0: SetEOF calls after that many succeed fail

  // What happened.
  int reads = 0;
  int writes = 0;
  int set_eofs = 0;
  std::vector<std::int64_t> seeks;  // the position after each successful seek
};

}  // namespace vxtest
