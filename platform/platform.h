// The one interface through which the system reaches the operating system.
// Backends: platform/posix (Linux) and platform/win32 (Windows), chosen at build time.
// Nothing outside platform/ includes an OS header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vxplat {

// ---- Files ---------------------------------------------------------------

// An opened file; kInvalidFile when closed. The value is the backend's own handle.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kInvalidFile = -1;

enum FileAccess : std::uint32_t {
  kAccessRead = 1,
  kAccessWrite = 2,
};

// Which access other openers may have while we hold the file (Windows share modes;
// the POSIX backend has no mandatory locking and accepts them as given).
enum FileShare : std::uint32_t {
  kShareNone = 0,
  kShareRead = 1,
  kShareWrite = 2,
};

enum class FileDisposition {
  kOpenExisting,  // fail when the file does not exist
  kCreateAlways,  // create, or truncate an existing file
};

enum class SeekOrigin { kBegin = 0, kCurrent = 1, kEnd = 2 };

// name: zero-terminated UTF-16. Returns kInvalidFile on failure.
FileHandle FileOpen(const char16_t* name, std::uint32_t access, std::uint32_t share,
                    FileDisposition disposition);
void FileClose(FileHandle file);
// One read call: false on failure; *got = 0 with true at the end of the file.
bool FileRead(FileHandle file, void* buffer, std::uint32_t bytes, std::uint32_t* got);
// One write call: false on failure; *written may be short.
bool FileWrite(FileHandle file, const void* buffer, std::uint32_t bytes, std::uint32_t* written);
// Moves the file position; returns the new position, or -1 on failure (position unchanged).
std::int64_t FileSeek(FileHandle file, std::int64_t offset, SeekOrigin origin);
// Cuts (or extends) the file at the current position.
bool FileSetEnd(FileHandle file);
// Size in bytes, or -1 on failure.
std::int64_t FileGetSize(FileHandle file);
bool FileDelete(const char16_t* name);
// Whether a file (or folder) exists under the name.
bool FileExists(const char16_t* name);
// What the name stands for: a FIFO, socket or device is kOther. FileOpen refuses to read
// those on POSIX (they cannot seek, and opening or reading one may wait for ever).
enum class FileKind { kNone, kRegular, kFolder, kOther };
FileKind FileKindOf(const char16_t* name);

// The folder separator of this system's paths.
#if defined(_WIN32)
inline constexpr char16_t kPathSeparator = u'\\';
#else
inline constexpr char16_t kPathSeparator = u'/';
#endif

// ---- The system ANSI code page ------------------------------------------
// Windows uses the process's ANSI code page; the POSIX backend uses Windows-1252
// (the usual Western code page) with its complete table: the five unassigned bytes
// 0x81 0x8D 0x8F 0x90 0x9D map to the C1 controls of the same value, as Windows does.
// Units without a byte in the code page become '?'.

// Converts `length` bytes (no terminator needed) into at most `capacity` units.
// Returns the units written. With capacity 0, returns the units needed.
std::size_t AnsiToUtf16(const char* text, std::size_t length, char16_t* out, std::size_t capacity);
// Converts `length` units into at most `capacity` bytes; returns the bytes written
// (with capacity 0, the bytes needed).
std::size_t Utf16ToAnsi(const char16_t* text, std::size_t length, char* out, std::size_t capacity);
// The code page number in use (1252 on POSIX).
std::uint32_t AnsiCodePage();

// ---- Standard streams ---------------------------------------------------

enum class StdStream { kIn = 0, kOut = 1, kErr = 2 };
// Whether the stream is an interactive terminal (progress is shown only there).
bool IsTerminal(StdStream stream);
// Puts the stream into binary mode (no newline translation); a no-op on POSIX.
bool SetBinaryMode(StdStream stream);

// ---- Time ----------------------------------------------------------------

// Milliseconds since an arbitrary start; wraps at 2^32 like the Windows tick count.
std::uint32_t TickCount();

}  // namespace vxplat
