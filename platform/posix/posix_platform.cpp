// POSIX backend of the platform layer.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "../cp1252.h"
#include "../platform.h"
#include "../utf.h"

namespace vxplat {
namespace {

// Files, signals, text conversion and clocks on top of POSIX calls. A file handle is the
// descriptor number itself, names become UTF-8 just before a system call, and a failing call
// leaves its reason in errno, which LastError hands on. Reads, writes and other calls that may
// block are repeated after EINTR, so a caught signal does not surface as a file error; it is kept
// in g_interrupt for InterruptCaught and ExitInterrupted. TestHook lets a test stop the program at
// a named point, such as a contended FileLock.
int Fd(FileHandle file) { return static_cast<int>(file); }

// True only when nobody may write: mode 0444 is protected, 0464 is not, whoever is asking.
bool WriteProtected(const struct stat& st) { return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// Zero means no signal so far. The handler writes it, hence the volatile sig_atomic_t.
volatile sig_atomic_t g_interrupt = 0;

// The first signal wins: SIGINT followed by SIGTERM stays SIGINT, the one ExitInterrupted then
// dies by.
void OnInterrupt(int signal_number) {
  if (g_interrupt == 0) g_interrupt = signal_number;
}

}  // namespace

// The share mode has no effect here; exclusion between openers is up to FileLock.
FileHandle FileOpen(const char16_t* name, std::uint32_t access, std::uint32_t /*share*/, FileDisposition disposition) {
  if (!name || !*name) return kInvalidFile;
  const std::string path = WideToUtf8(name);
  const bool write = (access & kAccessWrite) != 0;
  int flags = O_CLOEXEC | (write ? ((access & kAccessRead) ? O_RDWR : O_WRONLY) : O_RDONLY);
  if (disposition == FileDisposition::kCreateAlways) flags |= O_CREAT | O_TRUNC;
  if (disposition == FileDisposition::kCreateNew) flags |= O_CREAT | O_EXCL;

  // Looked at before opening, because O_TRUNC empties a file at once and opening a FIFO can block.
  // When stat fails, open itself creates the file or reports the error.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    // A folder is not a file, as on Windows.
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return kInvalidFile;
    }
    // Reading a FIFO or socket would wait for a writer, maybe for ever, and cannot seek; a FIFO
    // may still be written to (a decode into a pipe).
    if ((access & kAccessRead) && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
      errno = ESPIPE;
      return kInvalidFile;
    }
    // A file without any write permission is write-protected, like a Windows file with
    // the read-only attribute: even a privileged user cannot open it for writing.
    if (write && WriteProtected(st)) {
      errno = EACCES;
      return kInvalidFile;
    }
  }
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? kInvalidFile : static_cast<FileHandle>(fd);
}

void FileClose(FileHandle file) {
  if (file != kInvalidFile) ::close(Fd(file));
}

// A short read is a success, and at the end of the file the result is true with *got zero.
bool FileRead(FileHandle file, void* buffer, std::uint32_t bytes, std::uint32_t* got) {
  *got = 0;
  if (file == kInvalidFile) return false;
  ssize_t n;
  do {
    n = ::read(Fd(file), buffer, bytes);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return false;
  *got = static_cast<std::uint32_t>(n);
  return true;
}

bool FileWrite(FileHandle file, const void* buffer, std::uint32_t bytes, std::uint32_t* written) {
  *written = 0;
  if (file == kInvalidFile) return false;
  const char* p = static_cast<const char*>(buffer);
  std::uint32_t done = 0;
  // One logical write, as WriteFile on a disk file: retried only for partial progress.
  while (done < bytes) {
    // If 10 bytes are asked for and 6 taken, the next round writes 4 from p + 6. An error ends the
    // loop, and *written still tells how much went out.
    ssize_t n = ::write(Fd(file), p + done, bytes - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::uint32_t>(n);
  }
  *written = done;
  return done == bytes;
}

std::int64_t FileSeek(FileHandle file, std::int64_t offset, SeekOrigin origin) {
  if (file == kInvalidFile) return -1;
  int whence = origin == SeekOrigin::kCurrent ? SEEK_CUR : origin == SeekOrigin::kEnd ? SEEK_END : SEEK_SET;
  off_t r = ::lseek(Fd(file), static_cast<off_t>(offset), whence);
  return r < 0 ? -1 : static_cast<std::int64_t>(r);
}

// Cuts or extends the file at the current position, so seek there first; bytes added this way read
// as zeros.
bool FileSetEnd(FileHandle file) {
  if (file == kInvalidFile) return false;
  off_t pos = ::lseek(Fd(file), 0, SEEK_CUR);
  if (pos < 0) return false;
  int r;
  do {
    r = ::ftruncate(Fd(file), pos);
  } while (r < 0 && errno == EINTR);
  return r == 0;
}

bool FileFlush(FileHandle file) {
  if (file == kInvalidFile) return false;
  int r;
  do {
    // fdatasync waits for the data and the metadata needed to read it back, such as the size, but
    // not for the timestamps.
    r = ::fdatasync(Fd(file));
  } while (r < 0 && errno == EINTR);
  return r == 0;
}

// Tries without waiting first, so that the hook fires only when the lock is really contended.
// flock ties the lock to the open file, so a second FileOpen of the same file competes even within
// this process.
bool FileLock(FileHandle file) {
  if (file == kInvalidFile) {
    errno = EBADF;
    return false;
  }
  if (::flock(Fd(file), LOCK_EX | LOCK_NB) == 0) return true;
  if (errno != EWOULDBLOCK && errno != EINTR) return false;
  TestHook("tag-lock-wait");
  int r;
  do {
    r = ::flock(Fd(file), LOCK_EX);
  } while (r < 0 && errno == EINTR);
  return r == 0;
}

void FileUnlock(FileHandle file) {
  if (file != kInvalidFile) ::flock(Fd(file), LOCK_UN);
}

std::int64_t FileGetSize(FileHandle file) {
  if (file == kInvalidFile) return -1;
  struct stat st {};
  if (::fstat(Fd(file), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

bool FileDelete(const char16_t* name) {
  if (!name || !*name) return false;
  return ::unlink(WideToUtf8(name).c_str()) == 0;
}

bool FileExists(const char16_t* name) {
  if (!name || !*name) return false;
  struct stat st {};
  return ::stat(WideToUtf8(name).c_str(), &st) == 0;
}

static void Describe(const struct stat& st, FileIdentity* identity) {
  identity->kind = S_ISREG(st.st_mode)    ? FileKind::kRegular
                   : S_ISDIR(st.st_mode)  ? FileKind::kDirectory
                   : S_ISFIFO(st.st_mode) ? FileKind::kPipe
                   : S_ISCHR(st.st_mode)  ? FileKind::kDevice
                                          : FileKind::kOther;
  identity->device = static_cast<std::uint64_t>(st.st_dev);
  identity->index = static_cast<std::uint64_t>(st.st_ino);
  // For other kinds st_size is not a content length, so the caller's reset value stays.
  if (S_ISREG(st.st_mode)) identity->size = static_cast<std::int64_t>(st.st_size);
}

// A name that does not exist is an answer, not a failure: true, with the identity left at its
// defaults. False means that the look itself failed, for example on a folder that may not be
// searched.
bool FileIdentify(const char16_t* name, FileIdentity* identity) {
  *identity = FileIdentity{};
  if (!name || !*name) {
    errno = ENOENT;
    return false;
  }
  struct stat st {};
  if (::stat(WideToUtf8(name).c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  Describe(st, identity);
  return true;
}

bool StdStreamIdentify(StdStream stream, FileIdentity* identity) {
  *identity = FileIdentity{};
  struct stat st {};
  if (::fstat(static_cast<int>(stream), &st) != 0) return false;
  Describe(st, identity);
  return true;
}

bool FileGetTimes(const char16_t* name, FileTimes* times) {
  *times = FileTimes{};
  if (!name || !*name) {
    errno = ENOENT;
    return false;
  }
  struct stat st {};
  if (::stat(WideToUtf8(name).c_str(), &st) != 0) return false;
  // Nanoseconds since 1970: 1 s and 500000000 ns give 1500000000.
  times->access_ns = static_cast<std::int64_t>(st.st_atim.tv_sec) * 1000000000 + st.st_atim.tv_nsec;
  times->modification_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

bool FileSetTimes(const char16_t* name, const FileTimes& times) {
  if (!name || !*name) {
    errno = ENOENT;
    return false;
  }
  const auto split = [](std::int64_t ns) {
    struct timespec ts {};
    ts.tv_sec = static_cast<time_t>(ns / 1000000000);
    ts.tv_nsec = static_cast<long>(ns % 1000000000);
    // Division rounds towards zero, but tv_nsec must lie in 0 to 999999999: -1 ns splits into 0 s
    // and -1 ns, which becomes -1 s and 999999999 ns.
    if (ts.tv_nsec < 0) {  // before 1970
      ts.tv_nsec += 1000000000;
      --ts.tv_sec;
    }
    return ts;
  };
  const struct timespec both[2] = {split(times.access_ns), split(times.modification_ns)};
  return ::utimensat(AT_FDCWD, WideToUtf8(name).c_str(), both, 0) == 0;
}

bool FileRename(const char16_t* from, const char16_t* to, bool replace) {
  if (!from || !*from || !to || !*to) {
    errno = ENOENT;
    return false;
  }
  const std::string source = WideToUtf8(from);
  const std::string target = WideToUtf8(to);
  struct stat st {};
  // lstat sees a link itself, so even a dangling link counts as an existing target.
  const bool exists = ::lstat(target.c_str(), &st) == 0;
  if (exists && !replace) {
    errno = EEXIST;
    return false;
  }
  // rename asks for permission on the folder, not on the target, so without this check it would
  // replace a write-protected file.
  if (exists && WriteProtected(st) && !S_ISLNK(st.st_mode)) {
    errno = EACCES;
    return false;
  }
  if (!replace) {
    // A hard link fails when the target appeared since the look above; where the file system
    // has no hard links, the look above has to do.
    if (::link(source.c_str(), target.c_str()) == 0) {
      ::unlink(source.c_str());  // the file is in place either way
      return true;
    }
    if (errno == EEXIST) return false;
  }
  return ::rename(source.c_str(), target.c_str()) == 0;
}

// Call it straight after the failure, before another library call changes errno.
std::uint32_t LastError() { return static_cast<std::uint32_t>(errno); }

std::size_t ErrorText(std::uint32_t code, char* buffer, std::size_t capacity) {
  if (capacity == 0) return 0;
  const char* text = ::strerror(static_cast<int>(code));
  std::size_t length = text ? std::strlen(text) : 0;
  if (length >= capacity) {
    // Cuts before a whole UTF-8 character, leaving room for the final zero. With capacity 4, "ab"
    // plus a two-byte character starts at length 3, steps back from the continuation byte to 2 and
    // yields "ab".
    length = capacity - 1;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  if (length) std::memcpy(buffer, text, length);
  buffer[length] = 0;
  return length;
}

bool IsExistsError(std::uint32_t code) { return code == EEXIST; }

std::uint32_t ProcessId() { return static_cast<std::uint32_t>(::getpid()); }

void CatchInterrupts() {
  struct sigaction action {};
  // Without SA_RESTART a blocked call returns EINTR, and the loops above simply call again;
  // callers learn of the signal from InterruptCaught.
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal the caller ignores stays ignored (nohup, a background job of a script).
    struct sigaction previous {};
    if (::sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    ::sigaction(signal_number, &action, nullptr);
  }
}

int InterruptCaught() { return g_interrupt; }

// Dies by the signal itself, so that the parent sees a signal death and not a plain exit code. The
// default action has to be back and the signal unblocked before raise; _exit is the fallback, 130
// for SIGINT.
void ExitInterrupted() {
  const int signal_number = g_interrupt ? g_interrupt : SIGINT;
  ::signal(signal_number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal_number);
  ::_exit(128 + signal_number);
}

// Capacity 0 asks for the length needed, which equals the input length as each byte gives one
// unit. Otherwise what does not fit is dropped, and no final zero is written.
std::size_t AnsiToUtf16(const char* text, std::size_t length, char16_t* out, std::size_t capacity) {
  if (capacity == 0) return length;
  std::size_t n = length < capacity ? length : capacity;
  for (std::size_t i = 0; i < n; ++i) out[i] = cp1252::ByteToUnit(static_cast<unsigned char>(text[i]));
  return n;
}

std::size_t Utf16ToAnsi(const char16_t* text, std::size_t length, char* out, std::size_t capacity) {
  if (capacity == 0) return length;
  std::size_t n = length < capacity ? length : capacity;
  for (std::size_t i = 0; i < n; ++i) {
    int b = cp1252::UnitToByte(text[i]);
    // A unit without a cp1252 byte becomes '?', which keeps the output as long as the input.
    out[i] = static_cast<char>(b < 0 ? '?' : b);
  }
  return n;
}

std::uint32_t AnsiCodePage() { return 1252; }

bool IsTerminal(StdStream stream) { return ::isatty(static_cast<int>(stream)) == 1; }

bool SetBinaryMode(StdStream) { return true; }

bool IsConsole(StdStream) { return false; }

bool WriteConsoleUtf8(StdStream, const char*, std::size_t) { return false; }

// With the signal ignored, a write past the limit fails with EFBIG and FileWrite returns false; by
// default the signal would end the process.
void IgnoreFileSizeLimitSignal() { ::signal(SIGXFSZ, SIG_IGN); }

std::int64_t CurrentTimeNs() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Wraps after 2^32 ms, about 49.7 days, so compare two values by unsigned subtraction. The
// monotonic clock is not moved by setting the time.
std::uint32_t TickCount() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  std::uint64_t ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<std::uint32_t>(ms);
}

namespace {

bool Listed(const char16_t* variable, const char* point) {
  std::u16string list;
  if (!GetEnvironment(variable, &list)) return false;
  const std::string names = WideToUtf8(list.c_str());
  const std::string wanted = point;
  std::size_t begin = 0;
  while (begin <= names.size()) {
    std::size_t end = names.find(',', begin);
    if (end == std::string::npos) end = names.size();
    // Whole items must match, spaces included: "a,b" is compared as "a", then "b". At the last
    // item end is the size, so begin passes it and the loop stops.
    if (names.compare(begin, end - begin, wanted) == 0) return true;
    begin = end + 1;
  }
  return false;
}

}  // namespace

// Does nothing unless one of the two variables lists the point. Both announce it on stderr; hold
// also waits for a newline or the end of stdin.
void TestHook(const char* point) {
  const bool hold = Listed(u"VODAZ_TEST_HOLD", point);
  if (!hold && !Listed(u"VODAZ_TEST_NOTIFY", point)) return;
  const std::string line = std::string("vodaz-test-hook: ") + point + "\n";
  for (std::size_t done = 0; done < line.size();) {
    const ssize_t n = ::write(2, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (!hold) return;
  for (char c = 0; c != '\n';) {
    // One byte at a time, so that input after the newline stays unread for the program.
    const ssize_t n = ::read(0, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
  }
}

}  // namespace vxplat
