// Win32 backend of the platform layer.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "../platform.h"
#include "../utf.h"

// The system's text is UTF-16 in wchar_t; ours is the same units in char16_t.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t is a UTF-16 unit on Windows");
// Handle() and FileOpen cast between the two types, so neither may drop bits of the other.
static_assert(sizeof(HANDLE) == sizeof(vxplat::FileHandle), "a file handle fits a FileHandle");

namespace vxplat {
namespace {

HANDLE Handle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// Converts nothing: it is a view of the same units, which holds because of the size check above.
const wchar_t* WinText(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

// The code-page functions take int counts.
constexpr std::size_t kMaxCount = INT_MAX;

// One UTF-16 character (a surrogate pair when there is one) starting at text[i].
std::size_t CharUnits(const char16_t* text, std::size_t length, std::size_t i) {
  // The bound is tested before text[i + 1] is read, so a high surrogate at the very end counts as
  // one unit.
  if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
    return 2;
  return 1;
}

// With capacity 0 the system writes nothing and returns the bytes needed, which is how Utf16ToAnsi
// measures. length must be from 1 to kMaxCount, since it is narrowed to int.
int ToAnsi(const char16_t* text, std::size_t length, char* out, std::size_t capacity) {
  // No best-fit: a unit the code page lacks becomes '?', never a look-alike ('/' for a
  // full-width solidus would change what a file name means).
  return ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, WinText(text), static_cast<int>(length), out,
                               static_cast<int>(capacity), nullptr, nullptr);
}

// Zero while nothing has happened, otherwise the console event plus 1, because CTRL_C_EVENT is
// itself 0. The exchange stores a value only over 0, so the first event is kept and later ones do
// not replace it.
volatile LONG g_interrupt = 0;

// The system runs this on a thread of its own, beside the main thread, so it does no more than
// record the event and, for the closing events, hold that thread.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  ::InterlockedCompareExchange(&g_interrupt, static_cast<LONG>(event) + 1, 0);
  // After a close, logoff or shutdown event the system ends the process as soon as the
  // handler returns: wait here while the main thread cleans up and exits.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) ::Sleep(10000);
  // TRUE stops the default handler, which would end the process on Ctrl+C.
  return TRUE;
}

// A missing name is not protected, and neither is a folder: there the read-only attribute does not
// forbid changes.
bool WriteProtected(const char16_t* name) {
  const DWORD attributes = ::GetFileAttributesW(WinText(name));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
         !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The result can be null, when the process has no such stream, as well as INVALID_HANDLE_VALUE, so
// callers that need a real handle test for both.
HANDLE StdHandle(StdStream stream) {
  switch (stream) {
    case StdStream::kIn:
      return ::GetStdHandle(STD_INPUT_HANDLE);
    case StdStream::kOut:
      return ::GetStdHandle(STD_OUTPUT_HANDLE);
    case StdStream::kErr:
      return ::GetStdHandle(STD_ERROR_HANDLE);
  }
  // Reached for a value outside the enumeration.
  return INVALID_HANDLE_VALUE;
}

}  // namespace

// Turns the portable flags into those of CreateFileW. Sharing for deletion is not requested, so
// while the handle is open others cannot delete or rename the file. After a failure in the system
// the reason is in LastError().
FileHandle FileOpen(const char16_t* name, std::uint32_t access, std::uint32_t share, FileDisposition disposition) {
  if (!name || !*name) return kInvalidFile;
  DWORD desired = 0;
  if (access & kAccessRead) desired |= GENERIC_READ;
  if (access & kAccessWrite) desired |= GENERIC_WRITE;
  DWORD share_mode = 0;
  if (share & kShareRead) share_mode |= FILE_SHARE_READ;
  if (share & kShareWrite) share_mode |= FILE_SHARE_WRITE;
  // CREATE_ALWAYS empties an existing file, CREATE_NEW fails on one, and OPEN_EXISTING fails when
  // there is none.
  const DWORD how = disposition == FileDisposition::kCreateAlways ? CREATE_ALWAYS
                    : disposition == FileDisposition::kCreateNew  ? CREATE_NEW
                                                                  : OPEN_EXISTING;
  if (access & kAccessWrite) {
    // Windows refuses to write a file with the read-only attribute (or to replace one),
    // whoever asks. Wine run by root would open it all the same, so say no here too.
    const DWORD attributes = ::GetFileAttributesW(WinText(name));
    // kCreateNew would fail on an existing file in any case, so it reports the code that
    // IsExistsError recognises rather than a refusal of access.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
      ::SetLastError(disposition == FileDisposition::kCreateNew ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED);
      return kInvalidFile;
    }
  }
  HANDLE h = ::CreateFileW(WinText(name), desired, share_mode, nullptr, how, FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? kInvalidFile : reinterpret_cast<FileHandle>(h);
}

// Accepts kInvalidFile, so the result of a failed FileOpen can be passed here without a test.
void FileClose(FileHandle file) {
  if (file != kInvalidFile) ::CloseHandle(Handle(file));
}

// At the end of a disk file ReadFile succeeds with no bytes, so true with *got at 0 means the end,
// while false means an error.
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
  // A short write returns false, yet *written still says how many bytes went out.
  const BOOL ok = ::WriteFile(Handle(file), buffer, bytes, &n, nullptr);
  *written = n;
  return ok && n == bytes;
}

// Returns the new position from the start of the file, or -1. The offset may be negative for
// kCurrent and kEnd.
std::int64_t FileSeek(FileHandle file, std::int64_t offset, SeekOrigin origin) {
  if (file == kInvalidFile) return -1;
  const DWORD method = origin == SeekOrigin::kCurrent ? FILE_CURRENT
                       : origin == SeekOrigin::kEnd   ? FILE_END
                                                      : FILE_BEGIN;
  // Split through unsigned so that the sign survives in the high half: -1 gives high = -1 and low
  // = -1, which the system joins to -1 again.
  const std::uint64_t bits = static_cast<std::uint64_t>(offset);
  LONG high = static_cast<LONG>(static_cast<std::uint32_t>(bits >> 32));
  const LONG low = static_cast<LONG>(static_cast<std::uint32_t>(bits));
  // All ones in the low half is also a valid position: only the error code tells.
  ::SetLastError(NO_ERROR);
  const DWORD new_low = ::SetFilePointer(Handle(file), low, &high, method);
  if (new_low == INVALID_SET_FILE_POINTER && ::GetLastError() != NO_ERROR) return -1;
  // The call has replaced high with the upper half of the new position. With high = 1 and new_low
  // = 5 the result is 4294967301. It goes through uint32_t so that no sign bits spread into the
  // sum.
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32) | new_low);
}

// Cuts or extends the file at the current position, so FileSeek to the wanted length comes first.
bool FileSetEnd(FileHandle file) {
  if (file == kInvalidFile) return false;
  return ::SetEndOfFile(Handle(file)) != 0;
}

// Asks the system to write its buffers for this file to the device; the handle needs write access.
bool FileFlush(FileHandle file) {
  if (file == kInvalidFile) return false;
  return ::FlushFileBuffers(Handle(file)) != 0;
}

namespace {

// The save lock covers one byte at the top of the offset range, which no file reaches: a lock
// on the file's own bytes would make every other handle's writes to them fail, ours included.
void SaveLockRange(OVERLAPPED* overlapped) {
  *overlapped = OVERLAPPED{};
  // Together the halves make offset 0x7FFFFFFFFFFFFFFE, so the single locked byte ends within the
  // signed 64-bit range. Locking beyond the end of a file is allowed and does not make it longer.
  overlapped->Offset = 0xFFFFFFFEu;
  overlapped->OffsetHigh = 0x7FFFFFFFu;
}

}  // namespace

// Tries once without waiting, and if another handle holds the byte, announces the wait through
// TestHook and then blocks until it is free, with no time limit. The lock belongs to this handle,
// so release it with FileUnlock on the same one.
bool FileLock(FileHandle file) {
  if (file == kInvalidFile) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  OVERLAPPED range;
  SaveLockRange(&range);
  if (::LockFileEx(Handle(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) return true;
  // Both codes mean that the lock is held elsewhere; anything else is a real failure, for which
  // waiting would not help.
  if (::GetLastError() != ERROR_LOCK_VIOLATION && ::GetLastError() != ERROR_IO_PENDING) return false;
  TestHook("tag-lock-wait");
  // OVERLAPPED also has status fields that the system may have written in the first attempt, so it
  // is built anew.
  SaveLockRange(&range);
  return ::LockFileEx(Handle(file), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &range) != 0;
}

void FileUnlock(FileHandle file) {
  if (file == kInvalidFile) return;
  OVERLAPPED range;
  // The unlock must name exactly the range that was locked, hence the shared helper.
  SaveLockRange(&range);
  ::UnlockFileEx(Handle(file), 0, 1, 0, &range);
}

std::int64_t FileGetSize(FileHandle file) {
  if (file == kInvalidFile) return -1;
  DWORD high = 0;
  ::SetLastError(NO_ERROR);
  // As in FileSeek, a low half of all ones can be a real size, such as 4294967295 bytes, so the
  // error code cleared beforehand decides.
  const DWORD low = ::GetFileSize(Handle(file), &high);
  if (low == INVALID_FILE_SIZE && ::GetLastError() != NO_ERROR) return -1;
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
}

// Fails for a folder and for a file with the read-only attribute.
bool FileDelete(const char16_t* name) {
  if (!name || !*name) return false;
  return ::DeleteFileW(WinText(name)) != 0;
}

// True for folders too. A name whose attributes cannot be read counts as absent, whatever the
// reason.
bool FileExists(const char16_t* name) {
  if (!name || !*name) return false;
  return ::GetFileAttributesW(WinText(name)) != INVALID_FILE_ATTRIBUTES;
}

// Fills in a FileIdentity the caller has already reset: pipes, devices and kOther get just a kind,
// and a folder gets no size. device and index together tell whether two names or handles lead to
// the same file.
static void DescribeHandle(HANDLE h, FileIdentity* identity) {
  const DWORD type = ::GetFileType(h);
  BY_HANDLE_FILE_INFORMATION info{};
  // File information is asked for disk handles alone; a disk handle for which it fails ends up as
  // kOther.
  const bool have_info = type == FILE_TYPE_DISK && ::GetFileInformationByHandle(h, &info) != 0;
  if (type == FILE_TYPE_PIPE) {
    identity->kind = FileKind::kPipe;
  } else if (type == FILE_TYPE_CHAR) {
    identity->kind = FileKind::kDevice;
  } else if (have_info) {
    identity->kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::kDirectory : FileKind::kRegular;
    identity->device = info.dwVolumeSerialNumber;
    identity->index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    if (identity->kind == FileKind::kRegular)
      identity->size =
          static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  } else {
    identity->kind = FileKind::kOther;
  }
}

// True means the question was answered, and that includes a name that does not exist: identity
// then keeps its default values. False means an empty name or an error such as refused access.
// FILE_FLAG_BACKUP_SEMANTICS is there because a folder cannot be opened without it.
bool FileIdentify(const char16_t* name, FileIdentity* identity) {
  *identity = FileIdentity{};
  if (!name || !*name) {
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  // No access asked: enough to learn what the name is, even for a file another program holds.
  HANDLE h = ::CreateFileW(WinText(name), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  DescribeHandle(h, identity);
  ::CloseHandle(h);
  return true;
}

// The handle belongs to the process, so unlike the one in FileIdentify it is not closed here.
bool StdStreamIdentify(StdStream stream, FileIdentity* identity) {
  *identity = FileIdentity{};
  HANDLE h = StdHandle(stream);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
  DescribeHandle(h, identity);
  return true;
}

namespace {

// FILETIME counts 100 ns from 1601; FileTimes nanoseconds from 1970.
constexpr std::int64_t kUnixEpochIn100ns = 116444736000000000;

// One second after the start of 1970 is 116444736010000000 ticks; less the epoch that leaves
// 10000000, times 100 is 1000000000 ns.
std::int64_t ToNs(const FILETIME& time) {
  const std::int64_t ticks =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  return (ticks - kUnixEpochIn100ns) * 100;
}

// Division drops what is below 100 ns, towards zero: 199 becomes 1 tick. Values from ToNs are
// multiples of 100, so they come back unchanged.
FILETIME FromNs(std::int64_t ns) {
  const auto ticks = static_cast<std::uint64_t>(ns / 100 + kUnixEpochIn100ns);
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return time;
}

}  // namespace

// Works for folders as well. On failure both times keep their default values.
bool FileGetTimes(const char16_t* name, FileTimes* times) {
  *times = FileTimes{};
  if (!name || !*name) {
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  // Asking for attributes rather than data lets this work while another program has the file open.
  HANDLE h = ::CreateFileW(WinText(name), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILETIME access, modification;
  const bool ok = ::GetFileTime(h, nullptr, &access, &modification) != 0;
  ::CloseHandle(h);
  if (!ok) return false;
  times->access_ns = ToNs(access);
  times->modification_ns = ToNs(modification);
  return true;
}

// The null passed to SetFileTime leaves the creation time as it is; access and modification times
// are both set.
bool FileSetTimes(const char16_t* name, const FileTimes& times) {
  if (!name || !*name) {
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  HANDLE h = ::CreateFileW(WinText(name), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const FILETIME access = FromNs(times.access_ns), modification = FromNs(times.modification_ns);
  const bool ok = ::SetFileTime(h, nullptr, &access, &modification) != 0;
  // Saved first, as closing the handle could change the code that the caller reads through
  // LastError().
  const DWORD error = ::GetLastError();
  ::CloseHandle(h);
  ::SetLastError(error);
  return ok;
}

// Without replace an existing target makes the call fail with a code that IsExistsError accepts.
// Copying is not allowed to the system, so moving a file to another volume fails instead of
// turning into a copy and a delete.
bool FileRename(const char16_t* from, const char16_t* to, bool replace) {
  if (!from || !*from || !to || !*to) {
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  // Checked here so that replacing a read-only file is refused in the same way as in FileOpen.
  if (replace && WriteProtected(to)) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  if (::MoveFileExW(WinText(from), WinText(to), replace ? MOVEFILE_REPLACE_EXISTING : 0)) return true;
  // Not every version says "exists" for an existing target (some say "access denied").
  if (!replace && ::GetFileAttributesW(WinText(to)) != INVALID_FILE_ATTRIBUTES) ::SetLastError(ERROR_ALREADY_EXISTS);
  return false;
}

// Read it straight after the failed call: a later system call may overwrite it.
std::uint32_t LastError() { return ::GetLastError(); }

// Writes the system's message for code as UTF-8, or "error N" when there is none or it does not
// fit. With a capacity above 0 the buffer ends in a zero, which the returned length leaves out.
std::size_t ErrorText(std::uint32_t code, char* buffer, std::size_t capacity) {
  if (capacity == 0) return 0;
  wchar_t wide[512];
  // Inserts are ignored because there are no arguments to fill places such as %1 in a message.
  DWORD units = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, wide,
                                 static_cast<DWORD>(sizeof wide / sizeof wide[0]), nullptr);
  // The system's texts end in a full stop and a line break; ours are parts of a sentence.
  while (units > 0 &&
         (wide[units - 1] == L'\r' || wide[units - 1] == L'\n' || wide[units - 1] == L' ' || wide[units - 1] == L'.'))
    --units;
  int bytes = 0;
  if (units > 0) {
    bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(units), buffer, static_cast<int>(capacity - 1),
                                  nullptr, nullptr);
    if (bytes <= 0) bytes = 0;
  }
  if (bytes == 0) bytes = std::snprintf(buffer, capacity, "error %lu", static_cast<unsigned long>(code));
  if (bytes < 0) bytes = 0;
  // snprintf returns the length it wanted, not what it stored: "error 1234" in a buffer of 6
  // returns 10, which is cut to 5, the index of the zero. With a capacity of 1 the converter above
  // likewise just measures.
  if (static_cast<std::size_t>(bytes) >= capacity) bytes = static_cast<int>(capacity - 1);
  buffer[bytes] = 0;
  return static_cast<std::size_t>(bytes);
}

// Creating a new file reports the first code, FileRename the second.
bool IsExistsError(std::uint32_t code) { return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS; }

std::uint32_t ProcessId() { return ::GetCurrentProcessId(); }

// From here on Ctrl+C no longer ends the process by itself; the program has to look at
// InterruptCaught() and stop.
void CatchInterrupts() { ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

// 0 for none, 1 for Ctrl+C, 2 for Ctrl+Break, 3 for closing the console window.
int InterruptCaught() { return static_cast<int>(g_interrupt); }

bool IsConsole(StdStream stream) {
  DWORD mode = 0;
  return ::GetConsoleMode(StdHandle(stream), &mode) != 0;
}

// Returns false with nothing written when the stream is redirected, so the caller can write the
// bytes another way. A false from a failed write can follow text already shown.
bool WriteConsoleUtf8(StdStream stream, const char* text, std::size_t length) {
  if (!IsConsole(stream)) return false;
  const std::u16string wide = Utf8ToWide(std::string(text, length));
  std::size_t done = 0;
  while (done < wide.size()) {
    // Long text goes out in pieces: 40000 units as 16384, 16384 and 7232 when each write is
    // complete. The position moves by what was really written.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 16384));
    DWORD written = 0;
    if (!::WriteConsoleW(StdHandle(stream), wide.data() + done, chunk, &written, nullptr) || written == 0) return false;
    done += written;
  }
  return true;
}

void ExitInterrupted() {
  // The status a process ended by Ctrl+C reports.
  ::ExitProcess(static_cast<UINT>(0xC000013AL));
}

// Capacity 0 asks for the number of units needed. Otherwise the result is the number stored, with
// no terminating zero added; 0 stands for empty, too long or failed input.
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

// Follows the same measuring convention as AnsiToUtf16, counting bytes.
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
    // With capacity 3 and two double-byte characters, the first fills 2 bytes and the second would
    // reach 4, so the loop stops and 2 is returned.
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

// Stops the C library from turning line feeds into CR LF on output and from taking Ctrl+Z as the
// end of input. It affects the stdio stream, not direct writes to the handle.
bool SetBinaryMode(StdStream stream) {
  FILE* f = stream == StdStream::kIn ? stdin : stream == StdStream::kOut ? stdout : stderr;
  return ::_setmode(::_fileno(f), _O_BINARY) != -1;
}

// Windows sends no signal for a file size limit, so there is nothing to do.
void IgnoreFileSizeLimitSignal() {}

// Milliseconds since the system started, wrapping to 0 after about 49.7 days. Subtract two values
// as unsigned 32-bit numbers and the difference survives one wrap.
std::uint32_t TickCount() { return ::GetTickCount(); }

namespace {

// Looks for point as a whole entry in a comma-separated list. In "a,bc" the entries are [0,1) and
// [2,4), so "b" does not match. Spaces are not trimmed, and an unset variable lists nothing.
bool Listed(const char16_t* variable, const char* point) {
  std::u16string list;
  if (!GetEnvironment(variable, &list)) return false;
  const std::string wanted(point);
  std::size_t begin = 0;
  while (begin <= list.size()) {
    std::size_t end = list.find(u',', begin);
    if (end == std::u16string::npos) end = list.size();
    bool same = end - begin == wanted.size();
    for (std::size_t i = 0; same && i < wanted.size(); ++i) same = list[begin + i] == char16_t(wanted[i]);
    if (same) return true;
    begin = end + 1;
  }
  return false;
}

}  // namespace

// Does nothing unless one of the two variables lists the point. Notify prints a line and goes on;
// hold prints the same line and then waits for a line on standard input.
void TestHook(const char* point) {
  const bool hold = Listed(u"VODAZ_TEST_HOLD", point);
  if (!hold && !Listed(u"VODAZ_TEST_NOTIFY", point)) return;
  // Written directly to the handle, past any stdio buffer, so a watching process gets the line
  // before the wait begins.
  const std::string line = std::string("vodaz-test-hook: ") + point + "\n";
  DWORD n = 0;
  ::WriteFile(StdHandle(StdStream::kErr), line.data(), static_cast<DWORD>(line.size()), &n, nullptr);
  if (!hold) return;
  // Reads byte by byte so that input after the line break stays for later readers. End of input or
  // an error also ends the wait.
  for (char c = 0; c != '\n';) {
    if (!::ReadFile(StdHandle(StdStream::kIn), &c, 1, &n, nullptr) || n == 0) break;
  }
}

// Uses the same scale as FileTimes, so the two can be compared directly.
std::int64_t CurrentTimeNs() {
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  // 100 ns steps since 1601.
  const std::int64_t ticks =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
  return (ticks - 116444736000000000) * 100;
}

}  // namespace vxplat
