// Win32 backend of the platform layer.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include <climits>
#include <vector>

#include "../platform.h"

// The system's text is UTF-16 in wchar_t; ours is the same units in char16_t.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t is a UTF-16 unit on Windows");
static_assert(sizeof(HANDLE) == sizeof(vxplat::FileHandle), "a file handle fits a FileHandle");

namespace vxplat {
namespace {

HANDLE Handle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

const wchar_t* WinText(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

// The code-page functions take int counts.
constexpr std::size_t kMaxCount = INT_MAX;

// One UTF-16 character (a surrogate pair when there is one) starting at text[i].
std::size_t CharUnits(const char16_t* text, std::size_t length, std::size_t i) {
  if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
    return 2;
  return 1;
}

int ToAnsi(const char16_t* text, std::size_t length, char* out, std::size_t capacity) {
  // No best-fit: a unit the code page lacks becomes '?', never a look-alike ('/' for a
  // full-width solidus would change what a file name means).
  return ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, WinText(text), static_cast<int>(length), out,
                               static_cast<int>(capacity), nullptr, nullptr);
}

HANDLE StdHandle(StdStream stream) {
  switch (stream) {
    case StdStream::kIn: return ::GetStdHandle(STD_INPUT_HANDLE);
    case StdStream::kOut: return ::GetStdHandle(STD_OUTPUT_HANDLE);
    case StdStream::kErr: return ::GetStdHandle(STD_ERROR_HANDLE);
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

FileHandle FileOpen(const char16_t* name, std::uint32_t access, std::uint32_t share,
                    FileDisposition disposition) {
  if (!name || !*name) return kInvalidFile;
  DWORD desired = 0;
  if (access & kAccessRead) desired |= GENERIC_READ;
  if (access & kAccessWrite) desired |= GENERIC_WRITE;
  DWORD share_mode = 0;
  if (share & kShareRead) share_mode |= FILE_SHARE_READ;
  if (share & kShareWrite) share_mode |= FILE_SHARE_WRITE;
  const DWORD how = disposition == FileDisposition::kCreateAlways ? CREATE_ALWAYS : OPEN_EXISTING;
  if (access & kAccessWrite) {
    // Windows refuses to write a file with the read-only attribute (or to replace one),
    // whoever asks. Wine run by root would open it all the same, so say no here too.
    const DWORD attributes = ::GetFileAttributesW(WinText(name));
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) return kInvalidFile;
  }
  HANDLE h = ::CreateFileW(WinText(name), desired, share_mode, nullptr, how, FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? kInvalidFile : reinterpret_cast<FileHandle>(h);
}

void FileClose(FileHandle file) {
  if (file != kInvalidFile) ::CloseHandle(Handle(file));
}

bool FileRead(FileHandle file, void* buffer, std::uint32_t bytes, std::uint32_t* got) {
  *got = 0;
  if (file == kInvalidFile) return false;
  DWORD n = 0;
  if (!::ReadFile(Handle(file), buffer, bytes, &n, nullptr)) return false;
  *got = n;
  return true;
}

bool FileWrite(FileHandle file, const void* buffer, std::uint32_t bytes, std::uint32_t* written) {
  *written = 0;
  if (file == kInvalidFile) return false;
  DWORD n = 0;
  const BOOL ok = ::WriteFile(Handle(file), buffer, bytes, &n, nullptr);
  *written = n;
  return ok && n == bytes;
}

std::int64_t FileSeek(FileHandle file, std::int64_t offset, SeekOrigin origin) {
  if (file == kInvalidFile) return -1;
  const DWORD method = origin == SeekOrigin::kCurrent ? FILE_CURRENT : origin == SeekOrigin::kEnd ? FILE_END : FILE_BEGIN;
  const std::uint64_t bits = static_cast<std::uint64_t>(offset);
  LONG high = static_cast<LONG>(static_cast<std::uint32_t>(bits >> 32));
  const LONG low = static_cast<LONG>(static_cast<std::uint32_t>(bits));
  // All ones in the low half is also a valid position: only the error code tells.
  ::SetLastError(NO_ERROR);
  const DWORD new_low = ::SetFilePointer(Handle(file), low, &high, method);
  if (new_low == INVALID_SET_FILE_POINTER && ::GetLastError() != NO_ERROR) return -1;
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32) | new_low);
}

bool FileSetEnd(FileHandle file) {
  if (file == kInvalidFile) return false;
  return ::SetEndOfFile(Handle(file)) != 0;
}

std::int64_t FileGetSize(FileHandle file) {
  if (file == kInvalidFile) return -1;
  DWORD high = 0;
  ::SetLastError(NO_ERROR);
  const DWORD low = ::GetFileSize(Handle(file), &high);
  if (low == INVALID_FILE_SIZE && ::GetLastError() != NO_ERROR) return -1;
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
}

bool FileDelete(const char16_t* name) {
  if (!name || !*name) return false;
  return ::DeleteFileW(WinText(name)) != 0;
}

bool FileExists(const char16_t* name) {
  if (!name || !*name) return false;
  return ::GetFileAttributesW(WinText(name)) != INVALID_FILE_ATTRIBUTES;
}

FileKind FileKindOf(const char16_t* name) {
  if (!name || !*name) return FileKind::kNone;
  const DWORD attributes = ::GetFileAttributesW(WinText(name));
  if (attributes == INVALID_FILE_ATTRIBUTES) return FileKind::kNone;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::kFolder;
  return (attributes & FILE_ATTRIBUTE_DEVICE) ? FileKind::kOther : FileKind::kRegular;
}

std::size_t AnsiToUtf16(const char* text, std::size_t length, char16_t* out, std::size_t capacity) {
  if (length == 0 || length > kMaxCount) return 0;
  const int n = static_cast<int>(length);
  const int needed = ::MultiByteToWideChar(CP_ACP, 0, text, n, nullptr, 0);
  if (needed <= 0) return 0;
  if (capacity == 0) return static_cast<std::size_t>(needed);
  auto* wide = reinterpret_cast<wchar_t*>(out);
  if (static_cast<std::size_t>(needed) <= capacity)
    return static_cast<std::size_t>(::MultiByteToWideChar(CP_ACP, 0, text, n, wide, needed));
  // The system refuses a buffer that is too small; we hand out what fits.
  std::vector<wchar_t> all(static_cast<std::size_t>(needed));
  ::MultiByteToWideChar(CP_ACP, 0, text, n, all.data(), needed);
  for (std::size_t i = 0; i < capacity; ++i) wide[i] = all[i];
  return capacity;
}

std::size_t Utf16ToAnsi(const char16_t* text, std::size_t length, char* out, std::size_t capacity) {
  if (length == 0 || length > kMaxCount) return 0;
  const int needed = ToAnsi(text, length, nullptr, 0);
  if (needed <= 0) return 0;
  if (capacity == 0) return static_cast<std::size_t>(needed);
  if (static_cast<std::size_t>(needed) <= capacity)
    return static_cast<std::size_t>(ToAnsi(text, length, out, static_cast<std::size_t>(needed)));
  // The system refuses a buffer that is too small. Hand out the whole characters that fit,
  // so a double-byte code page never leaves half a character at the end.
  std::size_t done = 0;
  char piece[8];
  for (std::size_t i = 0; i < length;) {
    const std::size_t units = CharUnits(text, length, i);
    const int bytes = ToAnsi(text + i, units, piece, sizeof piece);
    if (bytes <= 0 || done + static_cast<std::size_t>(bytes) > capacity) break;
    for (int b = 0; b < bytes; ++b) out[done++] = piece[b];
    i += units;
  }
  return done;
}

std::uint32_t AnsiCodePage() { return ::GetACP(); }

bool IsTerminal(StdStream stream) {
  HANDLE h = StdHandle(stream);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
  // A console is a character device with a console mode (the NUL device has none).
  DWORD mode = 0;
  return ::GetFileType(h) == FILE_TYPE_CHAR && ::GetConsoleMode(h, &mode) != 0;
}

bool SetBinaryMode(StdStream stream) {
  FILE* f = stream == StdStream::kIn ? stdin : stream == StdStream::kOut ? stdout : stderr;
  return ::_setmode(::_fileno(f), _O_BINARY) != -1;
}

std::uint32_t TickCount() { return ::GetTickCount(); }

}  // namespace vxplat
