// The codec's only way to read and write bytes. Its slot order is fixed: see VXInterface.h
// for why slot 0 is an explicit destroy function.
#pragma once

#include <cstdint>
#include <memory>

#include "codec/CodecErrors.h"
#include "vo_daz/VXInterface.h"

namespace APE {

// Result codes of the I/O layer: the codec's error codes under the names the I/O code uses.
inline constexpr int kIOSuccess = kErrorSuccess;
inline constexpr int kIOFailure = kErrorUndefined;
inline constexpr int kIOReadError = kErrorIORead;
inline constexpr int kIOWriteError = kErrorIOWrite;

// Longest name the file I/O takes, terminator included, in UTF-16 units.
inline constexpr int kMaxIOName = 260;

enum SeekOrigin : std::int32_t { kSeekBegin = 0, kSeekCurrent = 1, kSeekEnd = 2 };

class CIO {
 public:
  virtual void* Destroy(std::uint32_t flags) = 0;                                      // 0
  virtual int Open(const char16_t* name, bool read_only) = 0;                          // 1
  virtual int Close() = 0;                                                             // 2
  virtual int Read(void* buffer, std::uint32_t bytes, std::uint32_t* bytes_read) = 0;  // 3
  // bytes_written may be null.
  virtual int Write(const void* buffer, std::uint32_t bytes, std::uint32_t* bytes_written) = 0;  // 4
  // Moves to pending_seek_position relative to seek_origin.
  virtual int Seek() = 0;                        // 5
  virtual int Create(const char16_t* name) = 0;  // 6
  virtual int Delete() = 0;                      // 7
  virtual int SetEOF() = 0;                      // 8
  virtual std::int64_t GetPosition() = 0;        // 9
  virtual std::int64_t GetSize() = 0;            // 10
  // buffer: at least kMaxIOName units.
  virtual int GetName(char16_t* buffer) = 0;  // 11

  // Stores the pending seek and carries it out: the one way the codec moves.
  int SeekTo(std::int64_t position, std::int32_t origin) {
    pending_seek_position = position;
    seek_origin = origin;
    return Seek();
  }

  std::int64_t pending_seek_position = 0;
  std::int32_t seek_origin = kSeekBegin;

 protected:
  CIO() = default;
  ~CIO() = default;
  CIO(const CIO&) = delete;
  CIO& operator=(const CIO&) = delete;
};

// Owning pointer to an I/O object, released through slot 0.
using CIOPtr = std::unique_ptr<CIO, VXReleaser>;

}  // namespace APE
