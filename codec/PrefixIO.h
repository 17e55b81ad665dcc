// The bytes of a source up to a size of its own: what a file cut there would hold.
#pragma once

#include <algorithm>
#include <cstdint>

#include "codec/CIO.h"

namespace APE {

// Reads the borrowed source as if it ended at `size`; writes and cuts fail.
class CPrefixIO final : public CIO {
 public:
  CPrefixIO(CIO* io, std::int64_t size) : io_(io), size_(size) {}
  ~CPrefixIO() = default;
  VX_IMPLEMENT_DESTROY(CPrefixIO)
  int Open(const char16_t*, bool) override { return kIOFailure; }
  int Close() override { return kIOFailure; }
  int Read(void* buffer, std::uint32_t bytes, std::uint32_t* bytes_read) override {
    const std::int64_t at = io_->GetPosition();
    const auto room = static_cast<std::uint32_t>(std::clamp<std::int64_t>(size_ - at, 0, bytes));
    std::uint32_t got = 0;
    const int result = room > 0 ? io_->Read(buffer, room, &got) : kIOSuccess;
    if (bytes_read) *bytes_read = got;
    return result == kIOSuccess && got == bytes ? kIOSuccess : kIOReadError;
  }
  int Write(const void*, std::uint32_t, std::uint32_t* written) override {
    if (written) *written = 0;
    return kIOWriteError;
  }
  int Seek() override {
    const std::int64_t base = seek_origin == kSeekEnd ? size_ : seek_origin == kSeekCurrent ? io_->GetPosition() : 0;
    return io_->SeekTo(base + pending_seek_position, kSeekBegin);
  }
  int Create(const char16_t*) override { return kIOFailure; }
  int Delete() override { return kIOFailure; }
  int SetEOF() override { return kIOFailure; }
  std::int64_t GetPosition() override { return io_->GetPosition(); }
  std::int64_t GetSize() override { return size_; }
  int GetName(char16_t* buffer) override { return io_->GetName(buffer); }

 private:
  CIO* io_;
  std::int64_t size_;
};

}  // namespace APE
