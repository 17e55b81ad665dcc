// A reader over bytes in memory that records which of its slots were called, for tests of
// the objects that forward to a reader or take one over.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "vo_daz/IVXReader.h"

namespace vxtest {

// Every override ends in Call(), which logs the slot number and passes the answer through. Answers
// such as 808, 1313 and 29.5 are distinctive, so a test can tell that a forwarder reached the
// right slot and returned its result unchanged.
class RecordingReader final : public IVXReader {
 public:
  // `destroyed` may be null; otherwise it must outlive the reader, because the destructor writes
  // through it. It is only ever set to true, so start it at false.
  explicit RecordingReader(std::string bytes = {}, bool* destroyed = nullptr)
      : bytes_(std::move(bytes)), destroyed_(destroyed) {}
  ~RecordingReader() {
    if (destroyed_) *destroyed_ = true;
  }
  VX_IMPLEMENT_DESTROY(RecordingReader)

  std::vector<int> calls;  // slot numbers, in call order
  bool fail_seek = false;
  bool open = true;
  bool fail_open = false;  // Open answers false and leaves the reader closed

  std::int32_t GetReaderKind() override { return Call(1, 7); }
  bool IsStreaming() override { return Call(2, true); }
  // The argument is an assignment: `open` changes first and its new value is the answer. The read
  // position is kept.
  bool Open() override { return Call(3, open = !fail_open); }
  void Close() override { Call(4, open = false); }
  std::int32_t Read(void* buffer, std::uint32_t bytes) override {
    // The position is compared first because a seek may leave it past the end, where the
    // subtraction would wrap. With 10 bytes and position 8, a request for 4 delivers 2 and the
    // next one 0.
    const std::size_t n = position_ >= bytes_.size() ? 0 : std::min<std::size_t>(bytes, bytes_.size() - position_);
    if (n) std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return Call(5, static_cast<std::int32_t>(n));
  }
  // Reports every byte as written but stores nothing and does not move the position.
  std::int32_t Write(const void*, std::uint32_t bytes) override { return Call(6, static_cast<std::int32_t>(bytes)); }
  std::int64_t GetSize() override { return Call(7, static_cast<std::int64_t>(bytes_.size())); }
  std::int64_t GetSizeOrZero() override { return Call(8, std::int64_t{808}); }
  std::int64_t GetPosition() override { return Call(9, static_cast<std::int64_t>(position_)); }
  std::int64_t Seek(std::int64_t position, std::int32_t origin) override {
    if (fail_seek) return Call(10, std::int64_t{-1});
    // With 10 bytes, origin 2 and position -3 lead to 7; an origin other than 1 or 2 counts from
    // the start.
    const std::int64_t base = origin == 1   ? static_cast<std::int64_t>(position_)
                              : origin == 2 ? static_cast<std::int64_t>(bytes_.size())
                                            : 0;
    // A refused seek is still logged and leaves the position as it was.
    if (base + position < 0) return Call(10, std::int64_t{-1});
    position_ = static_cast<std::size_t>(base + position);
    return Call(10, base + position);
  }
  bool SetEOF() override { return Call(11, true); }
  bool IsRemote() override { return Call(12, true); }
  std::int32_t GetStatus() override { return Call(13, 1313); }
  bool IsOpen() override { return Call(14, open); }
  std::uint8_t GetByteFlag() override { return Call(15, std::uint8_t{15}); }
  std::int32_t GetLastError() override { return Call(16, 1616); }
  void* GetValueObject() override { return Call(17, static_cast<void*>(this)); }
  // The setters drop their arguments; the 0 only gives Call() a value to return.
  void SetInt32(std::int32_t) override { Call(18, 0); }
  void SetPointerAndInt(void*, std::int32_t) override { Call(19, 0); }
  void SetProperties(const char16_t*) override { Call(20, 0); }
  void SetProperty(const char16_t*, const char16_t*) override { Call(21, 0); }
  VXBStr GetProperty(const char16_t*) override { return Call(22, vxplat::SysStringAlloc(u"recorded")); }
  void SetByteFlag(std::uint8_t) override { Call(23, 0); }
  bool QueryFlag24() override { return Call(24, true); }
  bool QueryFlag25() override { return Call(25, true); }
  void SetInt64(std::int64_t) override { Call(26, 0); }
  bool QueryFlag27() override { return Call(27, true); }
  bool QueryFlag28() override { return Call(28, true); }
  double QueryDouble() override { return Call(29, 29.5); }
  std::int32_t QueryInt30() override { return Call(30, 3030); }

 private:
  template <class T>
  T Call(int slot, T result) {
    calls.push_back(slot);
    return result;
  }

  std::string bytes_;
  std::size_t position_ = 0;
  bool* destroyed_;
};

}  // namespace vxtest
