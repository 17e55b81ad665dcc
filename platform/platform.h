// The one interface through which the system reaches the operating system.
// Backends: platform/posix (Linux) and platform/win32 (Windows), chosen at build time.
// Nothing outside platform/ includes an OS header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
  kCreateNew,     // create; fail when the name exists (a file, a folder or a dangling link)
};

enum class SeekOrigin { kBegin = 0, kCurrent = 1, kEnd = 2 };

// name: zero-terminated UTF-16. Returns kInvalidFile on failure.
FileHandle FileOpen(const char16_t* name, std::uint32_t access, std::uint32_t share, FileDisposition disposition);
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
// Writes the file's data and size through to the disk before returning (fdatasync;
// FlushFileBuffers, which needs write access on Windows): the barrier between writes whose
// order must survive a power loss.
bool FileFlush(FileHandle file);
// Takes the exclusive save lock of the file, waiting while another process (or another handle
// of this one) holds it: an advisory lock on the file on POSIX (flock); on Windows a lock on one
// byte far beyond any data, which keeps the file's own bytes writable through every handle.
// Before waiting, the test hook "tag-lock-wait" runs (see TestHook). False when the file
// cannot be locked (a file system without locks); LastError() says why.
bool FileLock(FileHandle file);
void FileUnlock(FileHandle file);
bool FileDelete(const char16_t* name);
// Whether a file (or folder) exists under the name.
bool FileExists(const char16_t* name);

// What a name refers to, following links.
enum class FileKind {
  kMissing,  // nothing under the name
  kRegular,  // a disk file
  kDirectory,
  kPipe,    // a FIFO or named pipe
  kDevice,  // a character device (a terminal, the null device)
  kOther,
};

// Identity of a file: two names with the same kind, device and index are the same file
// (a hard or symbolic link to it counts as the same; on Windows the volume serial number and
// the file index).
struct FileIdentity {
  FileKind kind = FileKind::kMissing;
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  std::int64_t size = -1;  // bytes, for a regular file
};

// Fills `identity`; true also for a missing name (kind kMissing). False when the name cannot
// be examined (no permission on a folder in the path, for example); LastError() says why.
bool FileIdentify(const char16_t* name, FileIdentity* identity);
// Whether both identities name one existing file.
inline bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.kind != FileKind::kMissing && a.kind == b.kind && a.device == b.device && a.index == b.index;
}

// A file's last access and last modification times, in nanoseconds since 1970-01-01 UTC
// (Windows keeps them in steps of 100 ns).
struct FileTimes {
  std::int64_t access_ns = 0;
  std::int64_t modification_ns = 0;
};
bool FileGetTimes(const char16_t* name, FileTimes* times);
// Sets both times of the file (following links), as an editor that keeps them does.
bool FileSetTimes(const char16_t* name, const FileTimes& times);

// Renames `from` to `to` (both in one folder or on one volume). Without `replace` an existing
// `to` makes it fail, atomically where the file system allows; with it, `to` is replaced in
// one step unless it is write-protected (as FileOpen refuses to write such a file).
bool FileRename(const char16_t* from, const char16_t* to, bool replace);

// The folder separator of this system's paths, and whether the system opens the names it
// reserves for devices (CON, AUX, COM1, also aux.ape in any folder) as those devices.
#if defined(_WIN32)
inline constexpr char16_t kPathSeparator = u'\\';
inline constexpr bool kReservedDeviceNames = true;
#else
inline constexpr char16_t kPathSeparator = u'/';
inline constexpr bool kReservedDeviceNames = false;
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
// What the stream is connected to (a file redirected into it, a pipe, a terminal).
bool StdStreamIdentify(StdStream stream, FileIdentity* identity);
// Puts the stream into binary mode (no newline translation); a no-op on POSIX.
bool SetBinaryMode(StdStream stream);
// Whether the stream is a Windows console, which shows bytes in its own code page (always
// false on POSIX, whose terminals take UTF-8 as it is).
bool IsConsole(StdStream stream);
// Writes UTF-8 text to a console through its UTF-16 interface; false (nothing written) when
// the stream is no console or the write failed.
bool WriteConsoleUtf8(StdStream stream, const char* text, std::size_t length);

// ---- Errors --------------------------------------------------------------

// The calling thread's last error of a call of this layer (errno, or GetLastError on Windows).
std::uint32_t LastError();
// The system's text for an error code, UTF-8 and zero-terminated, in at most `capacity`
// bytes (cut at a character boundary); returns its length.
std::size_t ErrorText(std::uint32_t code, char* buffer, std::size_t capacity);
// The code of "the file exists", for callers that tell that case apart.
bool IsExistsError(std::uint32_t code);

// ---- The process -----------------------------------------------------------

std::uint32_t ProcessId();

// From this call on, an interrupt (Ctrl+C), a termination request or a hang-up (the terminal
// closed; on Windows the console's close, logoff and shutdown events) no longer ends the
// process at once: it is recorded, for the program to clean up and then call ExitInterrupted.
void CatchInterrupts();
// The first request caught (a signal number on POSIX, the control event plus 1 on Windows),
// or 0.
int InterruptCaught();
// Ends the process as the caught request would have ended it (the shell sees the signal).
[[noreturn]] void ExitInterrupted();

// A write past the process's file-size limit fails (and is reported) instead of ending the
// process; tools call this first so that a failed write is handled like any other. A no-op
// where no such signal exists.
void IgnoreFileSizeLimitSignal();

// ---- Test hooks ------------------------------------------------------------

// A named point of a long operation that a test can stop at or hear about, so that two
// processes meet there in a known order without timing. When the point is listed (comma-
// separated) in VODAZ_TEST_NOTIFY, the line "vodaz-test-hook: POINT" goes to the standard
// error; when it is listed in VODAZ_TEST_HOLD, that line is written and the process then
// waits for a line (or the end) on its standard input. Without either variable: nothing.
void TestHook(const char* point);

// ---- Time ----------------------------------------------------------------

// Milliseconds since an arbitrary start; wraps at 2^32 like the Windows tick count.
std::uint32_t TickCount();
// The time of day, in nanoseconds since 1970-01-01 UTC (the unit of FileTimes).
std::int64_t CurrentTimeNs();

// ==== The process and the modules in it ==================================
// What a library needs inside a host process: loading other modules, the process's
// identity and command line, the named shared-memory block all modules of a process
// share, the installation records, diagnostics, and system strings.

// A loaded module (HMODULE; a dlopen handle on POSIX).
using ModuleHandle = void*;

// The LoadLibraryExW flag that searches a module's own folder for its dependencies.
inline constexpr std::uint32_t kLoadWithAlteredSearchPath = 8;

// Why a load failed: the system's error code (GetLastError; errno on POSIX, 0 when the
// loader set none) and its text (FormatMessage; dlerror).
struct ModuleError {
  std::uint32_t code = 0;
  std::u16string text;
};

// Loads the module at path. flags: LoadLibraryExW flags (ignored on POSIX, where the
// file's extension does not matter either). error may be null; on a failure its code is the
// system's, never 0 (POSIX: an errno value), and its text the system's reason.
ModuleHandle ModuleLoad(const char16_t* path, std::uint32_t flags, ModuleError* error);
void* ModuleSymbol(ModuleHandle module, const char* name);
void ModuleFree(ModuleHandle module);
// The module that holds the address (its load count unchanged), or null; a null address
// gives the process's main module.
ModuleHandle ModuleOfAddress(const void* address);
// The module's file path; with a null module, the process's executable. Empty on failure.
std::u16string ModulePath(ModuleHandle module);

std::uint32_t ThreadId();
// The command line as one text (GetCommandLineW; on POSIX the arguments re-joined with
// the quoting that splitting undoes).
std::u16string CommandLine();

// The program's arguments in UTF-8. POSIX: argv as it is (the shell expanded wildcards).
// Windows, where argv holds the ANSI code page (which cannot spell every name): the wide
// command line, split as the C runtime splits it, with each unquoted argument that holds * or ?
// in its last part replaced by the names it matches (in the order of the names; kept as it is
// when nothing matches), as Windows programs are expected to expand them.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Those arguments as a command-line parser takes them (argc, argv), held for the program's run.
class CUtf8Arguments {
 public:
  CUtf8Arguments(int argc, char** argv) : strings_(Utf8Arguments(argc, argv)) {
    for (std::string& argument : strings_) pointers_.push_back(argument.data());
  }
  int argc() const { return static_cast<int>(pointers_.size()); }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

// One argument of a command line, and whether any part of it was quoted.
struct CommandLineArgument {
  std::u16string text;
  bool quoted = false;
};
// Splits a command line as the C runtime does: the program's name first (quotes only delimit
// it), then arguments separated by blanks, where 2n backslashes and a quote give n backslashes
// and a delimiting quote, 2n + 1 give n and a quote, and "" inside quotes gives a quote.
std::vector<CommandLineArgument> SplitCommandLine(const std::u16string& line);

// Arguments joined into one command line with the quoting that splitting undoes (blanks
// and quotes inside quotes, backslashes before a quote doubled, the quote escaped).
std::u16string JoinCommandLine(const std::u16string* arguments, std::size_t count);

// name=value of the process environment; false when the name is not set.
bool GetEnvironment(const char16_t* name, std::u16string* value);
// A null value removes the name.
bool SetEnvironment(const char16_t* name, const char16_t* value);

// A named block of shared memory, visible to every module of this process that opens the
// same name. POSIX: created exclusively with mode 0600, an existing one accepted only when
// it belongs to this user with that mode; the process that made it removes the name when
// it unloads. Blocks of different processes never meet (the name carries the process id).
struct SharedMemory {
  std::intptr_t handle = -1;
  void* address = nullptr;
  std::size_t size = 0;
  bool created = false;  // this call made the block (its bytes are all 0)
};
bool SharedMemoryOpen(const char16_t* name, std::size_t size, SharedMemory* memory);
void SharedMemoryClose(SharedMemory* memory);
// Removes the blocks left behind by processes that are gone: blocks of this user named
// `prefix` followed by a process id and ")" whose process has ended (a kill that cannot be
// caught leaves them on POSIX). Windows removes a block with its last handle: nothing to do.
void SharedMemoryRemoveStale(const char16_t* prefix);

// The installation records under the local machine hive: the real registry on Windows;
// on POSIX a text file named by VODAZ_REGISTRY (see the README). value_name null or
// empty reads the key's default value.
bool RegistryReadText(const char16_t* key, const char16_t* value_name, std::u16string* value);
// The name of the index-th subkey of key; false past the last one or without the key.
bool RegistryEnumSubkey(const char16_t* key, std::uint32_t index, std::u16string* name);

// A line for a debugger (OutputDebugStringW). POSIX has none: the text goes to the
// standard error when VODAZ_DEBUG_OUTPUT is set to 1.
void DebugOutput(const char16_t* text);
// A modal message box without owner with an OK button. POSIX: written to the standard
// error. Windows: VODAZ_MESSAGE_BOX=stderr writes it there instead (for unattended runs).
void ShowMessageBox(const char16_t* title, const char16_t* text);
// Unregisters a window class the module registered (POSIX has no window classes).
void UnregisterWindowClass(const char16_t* name, ModuleHandle module);
// UTF-16 text to the standard error (UTF-8 there).
void WriteStdErr(const char16_t* text);

// The per-user application-data folder (the shell's; $XDG_CONFIG_HOME or ~/.config).
std::u16string AppDataFolder();
// Creates the folder and every missing parent; true when the folder exists afterwards.
bool CreateFolderTree(const char16_t* path);
// Removes the folder with everything in it; true when nothing is left.
bool RemoveFolderTree(const char16_t* path);
// Makes an existing folder (not a link to one) accessible to this user only: mode 0700 on
// POSIX, where it must belong to this user. Windows: the per-user folders are private by
// their inherited access list, so this only checks that the name is a folder.
bool MakeFolderPrivate(const char16_t* path);

// System strings (BSTR): a 32-bit byte count in front of the units and a 0 after them,
// allocated so that any module of the process can free them (SysAllocStringLen and
// SysFreeString on Windows).
using SysString = char16_t*;
SysString SysStringAlloc(const char16_t* text, std::uint32_t length);
SysString SysStringAlloc(const char16_t* text);  // up to its terminator; null text: empty
void SysStringFree(SysString text);
std::uint32_t SysStringLength(SysString text);  // in units

}  // namespace vxplat
