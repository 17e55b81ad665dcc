/*
 * Serves reads and seeks from a byte vector it owns, filled by CopyOf from another reader, with
 * position_ kept between 0 and the size.
 */
#include "host/reader/MemoryReader.h"

#include <cstring>
#include <new>

namespace vxhost {

CMemoryReader* CMemoryReader::CopyOf(IVXReader* source) {
  // The source must already be open and able to seek, since copying starts by rewinding it.
  if (!source || source->Seek(0, 0) < 0) return nullptr;
  std::vector<unsigned char> bytes;
  unsigned char chunk[65536];
  for (;;) {
    const std::int32_t got = source->Read(chunk, sizeof chunk);
    if (got < 0) return nullptr;
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  return new (std::nothrow) CMemoryReader(std::move(bytes));
}

std::int32_t CMemoryReader::Read(void* buffer, std::uint32_t bytes) {
  const std::int64_t size = GetSize();
  if (!buffer || position_ >= size) return 0;
  std::int64_t n = size - position_;
  if (n > bytes) n = bytes;
  if (n > 0x7FFFFFFF) n = 0x7FFFFFFF;
  std::memcpy(buffer, bytes_.data() + position_, static_cast<std::size_t>(n));
  position_ += n;
  return static_cast<std::int32_t>(n);
}

std::int64_t CMemoryReader::Seek(std::int64_t position, std::int32_t origin) {
  const std::int64_t size = GetSize();
  // With size 10 and position_ 4, moving by 6 from the current place lands on 10, the end, which
  // is allowed. Moving by 7 answers -1 and leaves position_ alone.
  const std::int64_t base = origin == 1 ? position_ : origin == 2 ? size : 0;
  // Checked before adding: the sum must not overflow.
  if ((position > 0 && base > size - position) || (position < 0 && base + position < 0)) return -1;
  position_ = base + position;
  return position_;
}

}  // namespace vxhost
