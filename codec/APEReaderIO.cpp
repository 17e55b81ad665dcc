/*
 * Forwards the codec's transfers, seeks and size queries to a borrowed host reader and turns its
 * signed results into status codes and byte counts. Seek takes its target from the position and
 * origin fields, which have to be set before the call. Opening, closing, creating and deleting
 * fail, as the adapter works on a reader it was handed.
 */
#include "codec/APEReaderIO.h"

#include <cstdint>

namespace APE {

int CAPEReaderIO::Open(const char16_t*, bool) { return kIOFailure; }
int CAPEReaderIO::Close() { return kIOFailure; }
int CAPEReaderIO::Create(const char16_t*) { return kIOFailure; }
int CAPEReaderIO::Delete() { return kIOFailure; }

int CAPEReaderIO::Read(void* buffer, std::uint32_t bytes, std::uint32_t* bytes_read) {
  // Network readers hand out what has arrived: read on until the count is met or the reader
  // delivers nothing more (a negative count delivered nothing).
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::uint32_t total = 0;
  while (total < bytes) {
    // The reader counts in signed 32 bits, so 3 GiB takes at least two passes.
    const std::uint32_t want = bytes - total > 0x7FFFFFFFu ? 0x7FFFFFFFu : bytes - total;
    const std::int32_t got = reader_->Read(out + total, want);
    if (got <= 0) break;
    // Capping keeps total from passing bytes, so the subtraction above cannot wrap.
    total += static_cast<std::uint32_t>(got) > want ? want : static_cast<std::uint32_t>(got);
  }
  if (bytes_read) *bytes_read = total;
  return kIOSuccess;
}

int CAPEReaderIO::Write(const void* buffer, std::uint32_t bytes, std::uint32_t* bytes_written) {
  // One attempt, unlike Read: a partial write reports its count but fails.
  std::int32_t written = reader_->Write(buffer, bytes);
  std::uint32_t count = written < 0 ? 0u : static_cast<std::uint32_t>(written);
  if (bytes_written) *bytes_written = count;
  return count == bytes ? kIOSuccess : kIOFailure;
}

int CAPEReaderIO::Seek() {
  std::int32_t origin = (seek_origin == kSeekCurrent || seek_origin == kSeekEnd) ? seek_origin : kSeekBegin;
  return reader_->Seek(pending_seek_position, origin) < 0 ? kIOFailure : kIOSuccess;
}

int CAPEReaderIO::SetEOF() { return reader_->SetEOF() ? kIOSuccess : kIOFailure; }
std::int64_t CAPEReaderIO::GetPosition() { return reader_->GetPosition(); }
std::int64_t CAPEReaderIO::GetSize() { return reader_->GetSize(); }

int CAPEReaderIO::GetName(char16_t* buffer) {
  static constexpr char16_t kName[] = u"Zandrel Reader";
  // The bound includes the terminating zero: buffer needs 15 characters.
  for (std::size_t i = 0; i < sizeof(kName) / sizeof(kName[0]); ++i) buffer[i] = kName[i];
  return kIOSuccess;
}

}  // namespace APE
