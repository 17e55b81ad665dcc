/*
 * Carries out reads, writes, seeks and truncation on a byte vector and one shared position. Each
 * call first counts itself or tests its fault switches, then clips the request to what the file or
 * the limit allows, and moves the position by what was really transferred.
 */
#include "tests/support/FakeIO.h"

#include <algorithm>
#include <cstring>

namespace vxtest {

int CFakeIO::Read(void* buffer, std::uint32_t bytes, std::uint32_t* bytes_read) {
  ++reads;
  *bytes_read = 0;
  // With 2, two reads pass and lower the count to 0; the third sets fail_reads, which then stays
  // set. A negative count never triggers this.
  if (reads_before_failure == 0) fail_reads = true;
  if (reads_before_failure > 0) --reads_before_failure;
  if (fail_reads) return APE::kIOReadError;
  std::int64_t n = bytes;
  if (max_read != 0) n = std::min<std::int64_t>(n, max_read);
  // A position past the end makes the remainder negative; the clamp turns it into a read of 0
  // bytes.
  n = std::max<std::int64_t>(0, std::min<std::int64_t>(n, GetSize() - position));
  if (n > 0) std::memcpy(buffer, data.data() + position, static_cast<std::size_t>(n));
  position += n;
  *bytes_read = static_cast<std::uint32_t>(n);
  // A read shortened by max_read also returns the error, although its bytes were delivered.
  return n == bytes ? APE::kIOSuccess : APE::kIOReadError;
}

int CFakeIO::Write(const void* buffer, std::uint32_t bytes, std::uint32_t* bytes_written) {
  ++writes;
  if (bytes_written) *bytes_written = 0;
  if (fail_writes) return APE::kIOWriteError;
  std::int64_t n = bytes;
  // With a limit of 100 and the position at 90, a write of 20 stores 10 bytes and returns the
  // write error.
  if (size_limit >= 0) n = std::max<std::int64_t>(0, std::min<std::int64_t>(n, size_limit - position));
  if (GetSize() < position + n) data.resize(static_cast<std::size_t>(position + n), 0);
  if (n > 0) std::memcpy(data.data() + position, buffer, static_cast<std::size_t>(n));
  position += n;
  if (bytes_written) *bytes_written = static_cast<std::uint32_t>(n);
  return n == bytes ? APE::kIOSuccess : APE::kIOWriteError;
}

int CFakeIO::Seek() {
  if (fail_seeks) return APE::kIOFailure;
  std::int64_t base = 0;
  if (seek_origin == APE::kSeekCurrent) base = position;
  if (seek_origin == APE::kSeekEnd) base = GetSize();
  const std::int64_t target = base + pending_seek_position;
  // A refused seek leaves the position as it was and records nothing.
  if (target < 0) return APE::kIOFailure;
  position = target;
  seeks.push_back(position);
  return APE::kIOSuccess;
}

int CFakeIO::SetEOF() {
  ++set_eofs;
  if (fail_set_eof || set_eofs == fail_set_eof_at ||
      (set_eofs_before_failure >= 0 && set_eofs > set_eofs_before_failure))
    return APE::kIOFailure;
  // Cuts the file at the position, or extends it with zeros when the position lies past the end.
  data.resize(static_cast<std::size_t>(position), 0);
  return APE::kIOSuccess;
}

}  // namespace vxtest
