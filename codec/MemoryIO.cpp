/*
 * Serves the CIO interface from a byte vector and a 64-bit position. Reads, writes and seeks share
 * that position, which may lie beyond the data: a read there yields nothing, and a write there
 * grows the vector first.
 */
#include "codec/MemoryIO.h"

#include <algorithm>
#include <cstring>

namespace APE {

CMemoryIO::CMemoryIO(const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  if (p && size) bytes_.assign(p, p + size);
}

// Close leaves the bytes and the position as they are, so the object stays readable afterwards.
int CMemoryIO::Open(const char16_t*, bool) { return kIOFailure; }
int CMemoryIO::Close() { return kIOSuccess; }
int CMemoryIO::Create(const char16_t*) { return kIOFailure; }
int CMemoryIO::Delete() { return kIOFailure; }

int CMemoryIO::Read(void* buffer, std::uint32_t bytes, std::uint32_t* bytes_read) {
  std::uint32_t count = 0;
  const auto size = static_cast<std::int64_t>(bytes_.size());
  if (position_ < size) {
    // With 10 bytes held and the position at 8, a request for 4 copies 2, moves to 10 and returns
    // kIOReadError with a count of 2.
    count = static_cast<std::uint32_t>(std::min<std::int64_t>(bytes, size - position_));
    if (count) std::memcpy(buffer, bytes_.data() + position_, count);
    position_ += count;
  }
  if (bytes_read) *bytes_read = count;
  return count == bytes ? kIOSuccess : kIOReadError;
}

int CMemoryIO::Write(const void* buffer, std::uint32_t bytes, std::uint32_t* bytes_written) {
  // Writing more than 4 GiB into memory is refused rather than attempted.
  if (position_ + static_cast<std::int64_t>(bytes) > (std::int64_t{1} << 32)) {
    if (bytes_written) *bytes_written = 0;
    return kIOWriteError;
  }
  const auto end = static_cast<std::size_t>(position_) + bytes;
  // Only growth resizes; a write inside the data overwrites and keeps the tail.
  if (end > bytes_.size()) bytes_.resize(end, 0);
  if (bytes) std::memcpy(bytes_.data() + position_, buffer, bytes);
  position_ = static_cast<std::int64_t>(end);
  if (bytes_written) *bytes_written = bytes;
  return kIOSuccess;
}

int CMemoryIO::Seek() {
  std::int64_t base = 0;
  if (seek_origin == kSeekCurrent)
    base = position_;
  else if (seek_origin == kSeekEnd)
    base = static_cast<std::int64_t>(bytes_.size());
  // Huge offsets from hostile input must not overflow.
  const std::int64_t limit = std::int64_t{1} << 40;
  // Seeking -4 from the end of 10 bytes gives 6; -20 gives 0.
  const std::int64_t offset = std::clamp<std::int64_t>(pending_seek_position, -limit, limit);
  position_ = std::max<std::int64_t>(0, base + offset);
  return kIOSuccess;
}

int CMemoryIO::SetEOF() {
  bytes_.resize(static_cast<std::size_t>(position_), 0);
  return kIOSuccess;
}

std::int64_t CMemoryIO::GetPosition() { return position_; }
std::int64_t CMemoryIO::GetSize() { return static_cast<std::int64_t>(bytes_.size()); }

int CMemoryIO::GetName(char16_t* buffer) {
  static constexpr char16_t kName[] = u"Memory";
  // Copies seven char16_t units, terminator included; the caller's buffer must hold them.
  std::memcpy(buffer, kName, sizeof(kName));
  return kIOSuccess;
}

}  // namespace APE
