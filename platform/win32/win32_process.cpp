// Win32 backend: modules, the process, shared memory, the registry, diagnostics and
// system strings.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// clang-format off
#include <windows.h>  // first: the other system headers need it
#include <oleauto.h>
#include <shellapi.h>
#include <shlobj.h>
// clang-format on

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "../diagnostics.h"
#include "../platform.h"
#include "../utf.h"

namespace vxplat {
namespace {

// Both character types are 16 bits wide on Windows, so the cast only changes the type. The result
// points into the caller's text and lasts no longer than it does.
const wchar_t* Win(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
// Copies up to the first zero, so text with a zero inside is cut there; null gives an empty
// string.
std::u16string Ours(const wchar_t* text) {
  return text ? std::u16string(reinterpret_cast<const char16_t*>(text)) : u"";
}

// A 64-bit process's view of the local machine hive (WOW6432Node is then a plain subkey).
HKEY OpenKey(const char16_t* key) {
  HKEY handle = nullptr;
  // Every failure, a missing key as much as a refused one, comes back as null. A handle that is
  // returned belongs to the caller, who must end it with RegCloseKey.
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, Win(key), 0, KEY_READ, &handle) != ERROR_SUCCESS) return nullptr;
  return handle;
}

}  // namespace

// ---- Modules ----

ModuleHandle ModuleLoad(const char16_t* path, std::uint32_t flags, ModuleError* error) {
  // Cleared before anything can fail, so that a struct reused after an earlier failure does not
  // keep its old code and text.
  if (error) *error = {};
  if (!path || !*path) {
    if (error) error->code = ERROR_INVALID_PARAMETER;
    return nullptr;
  }
  HMODULE module = ::LoadLibraryExW(Win(path), nullptr, flags);
  if (!module && error) {
    // Taken before ErrorText runs, since any further system call may replace the thread's last
    // error.
    error->code = ::GetLastError();
    char text[512];
    ErrorText(error->code, text, sizeof text);
    error->text = Utf8ToWide(text);
  }
  return reinterpret_cast<ModuleHandle>(module);
}

void* ModuleSymbol(ModuleHandle module, const char* name) {
  if (!module || !name) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

// Gives back one reference. The module stays mapped while other loads of it are still counted.
void ModuleFree(ModuleHandle module) {
  if (module) ::FreeLibrary(static_cast<HMODULE>(module));
}

// Null stands for the program's own executable. The handle is borrowed, because neither branch
// adds a reference; passing it to ModuleFree would take away a reference someone else holds.
ModuleHandle ModuleOfAddress(const void* address) {
  if (!address) return ::GetModuleHandleW(nullptr);
  HMODULE module = nullptr;
  // With the from-address flag the name parameter carries an address instead of text, hence the
  // cast to a wide string.
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<const wchar_t*>(address), &module))
    return nullptr;
  return module;
}

// A null module gives the path of the executable. The buffer starts at 2080 characters and doubles
// while the path does not fit: 4160, 8320, 16640, 33280. The next step, 66560, is past the limit
// and ends in an empty string.
std::u16string ModulePath(ModuleHandle module) {
  std::vector<wchar_t> buffer(2080);
  for (;;) {
    const DWORD n =
        ::GetModuleFileNameW(static_cast<HMODULE>(module), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    // A result equal to the buffer size means the path was cut, so only a smaller one is complete.
    if (n < buffer.size()) return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()), n);
    buffer.resize(buffer.size() * 2);  // cut short: try a larger buffer
    if (buffer.size() > 65536) return {};
  }
}

// ---- The process ----

std::uint32_t ThreadId() { return ::GetCurrentThreadId(); }

std::u16string CommandLine() { return Ours(::GetCommandLineW()); }

namespace {

bool HasWildcard(const std::u16string& text) { return text.find_first_of(u"*?") != std::u16string::npos; }

// Folds A to Z only; accented and other letters keep their code, so the order does not depend on
// the user's locale.
char16_t Folded(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Puts "a.ape" before "B.ape", where plain code order would put the capital first. Names that
// differ only in ASCII case count as equal.
bool NameBefore(const std::u16string& a, const std::u16string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char16_t x, char16_t y) { return Folded(x) < Folded(y); });
}

// The names a pattern with * or ? in its last part matches, with the pattern's folder in front,
// in the order of their names; none when nothing matches.
std::vector<std::u16string> Matches(const std::u16string& pattern) {
  // The colon counts as a separator too, so "C:*.ape" splits into the folder "C:" and the pattern
  // "*.ape". The search reports bare names, and the folder has to be put back in front of each.
  const std::size_t last = pattern.find_last_of(u"\\/:");
  const std::u16string folder = last == std::u16string::npos ? std::u16string() : pattern.substr(0, last + 1);
  if (HasWildcard(folder)) return {};  // as the C runtime: only the last part is expanded
  std::vector<std::u16string> names;
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW(Win(pattern.c_str()), &found);
  if (search == INVALID_HANDLE_VALUE) return {};
  do {
    const std::u16string name = Ours(found.cFileName);
    if (name != u"." && name != u"..") names.push_back(folder + name);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  // The order in which the search delivers names depends on the file system, so they are sorted
  // here.
  std::sort(names.begin(), names.end(), NameBefore);
  return names;
}

}  // namespace

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  // The command line split as the C runtime splits it, knowing which arguments were quoted; an
  // unquoted argument with * or ? becomes the names it matches (cmd passes "*.ape" as it is and
  // leaves the expansion to the program, as the runtime's wildcard option does).
  const std::vector<CommandLineArgument> split = SplitCommandLine(Ours(::GetCommandLineW()));
  // If the split disagrees with the runtime's count, the quoting information cannot be matched to
  // argv, and argv is returned as it came.
  if (split.size() != static_cast<std::size_t>(argc) || argc < 1) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (std::size_t i = 0; i < split.size(); ++i) {
    // Argument 0 is the program's name and is never expanded. With a.ape and b.ape in the folder,
    // an unquoted *.ape becomes two arguments; if nothing matches, the pattern itself is passed
    // on.
    const std::vector<std::u16string> names = i > 0 && !split[i].quoted && HasWildcard(split[i].text)
                                                  ? Matches(split[i].text)
                                                  : std::vector<std::u16string>();
    if (names.empty())
      arguments.push_back(WideToUtf8(split[i].text.c_str()));
    else
      for (const std::u16string& name : names) arguments.push_back(WideToUtf8(name.c_str()));
  }
  return arguments;
}

// Returns false for a variable that does not exist and true with empty text for one that is set
// but empty. The value may be null when only existence matters.
bool GetEnvironment(const char16_t* name, std::u16string* value) {
  if (!name || !*name) return false;
  std::vector<wchar_t> buffer(256);
  for (;;) {
    ::SetLastError(NO_ERROR);
    const DWORD n = ::GetEnvironmentVariableW(Win(name), buffer.data(), static_cast<DWORD>(buffer.size()));
    // Zero is returned both for a missing variable and for an empty one. The last error, cleared
    // before the call, tells them apart.
    if (n == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
      if (value) value->clear();
      return true;
    }
    if (n < buffer.size()) {
      if (value) *value = std::u16string(reinterpret_cast<const char16_t*>(buffer.data()), n);
      return true;
    }
    // When the buffer is too small, n counts the terminator: a value of 300 characters gives 301,
    // and the next round returns 300, which fits. It loops because another thread may lengthen the
    // value in between.
    buffer.resize(n);
  }
}

bool SetEnvironment(const char16_t* name, const char16_t* value) {
  if (!name || !*name) return false;
  // A null value removes the variable, while an empty string keeps it with an empty value.
  return ::SetEnvironmentVariableW(Win(name), value ? Win(value) : nullptr) != 0;
}

// ---- Shared memory ----

bool SharedMemoryOpen(const char16_t* name, std::size_t size, SharedMemory* memory) {
  *memory = {};
  if (!name || !*name || size == 0) return false;
  // Widened first, because shifting a 32-bit size_t by 32 would be undefined in a 32-bit build.
  const std::uint64_t bytes = size;
  HANDLE mapping = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, static_cast<DWORD>(bytes >> 32),
                                        static_cast<DWORD>(bytes), Win(name));
  if (!mapping) return false;
  // Creation also succeeds when the name already exists, and only the last error shows it. It must
  // be read before MapViewOfFile can change it.
  const bool created = ::GetLastError() != ERROR_ALREADY_EXISTS;
  void* address = ::MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, size);
  if (!address) {
    ::CloseHandle(mapping);
    return false;
  }
  // From here the caller owns both the view and the handle, until SharedMemoryClose.
  memory->handle = reinterpret_cast<std::intptr_t>(mapping);
  memory->address = address;
  memory->size = size;
  memory->created = created;
  return true;
}

// A mapping goes with its last handle, also when its process is killed.
void SharedMemoryRemoveStale(const char16_t*) {}

void SharedMemoryClose(SharedMemory* memory) {
  if (memory->address) ::UnmapViewOfFile(memory->address);
  if (memory->handle != -1) ::CloseHandle(reinterpret_cast<HANDLE>(memory->handle));
  *memory = {};
}

// ---- The registry ----

bool RegistryReadText(const char16_t* key, const char16_t* value_name, std::u16string* value) {
  if (!key) return false;
  HKEY handle = OpenKey(key);
  if (!handle) return false;
  DWORD type = 0;
  DWORD bytes = 0;
  // A null or empty name reads the key's default value.
  const wchar_t* name = value_name && *value_name ? Win(value_name) : nullptr;
  // The first query fetches only type and size. Expandable text is accepted, but its %NAME% parts
  // are returned as stored.
  bool ok = ::RegQueryValueExW(handle, name, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
            (type == REG_SZ || type == REG_EXPAND_SZ);
  if (ok) {
    // One zero character more than the data needs, and the second query is not told about it. Text
    // "abc" stored in 6 bytes gets 4 characters, 6 bytes are offered, and the last character stays
    // zero.
    std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, 0);
    DWORD size = static_cast<DWORD>((buffer.size() - 1) * sizeof(wchar_t));
    ok = ::RegQueryValueExW(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) ==
         ERROR_SUCCESS;
    // A stored value need not end with its terminator.
    if (ok && value) *value = Ours(buffer.data());
  }
  ::RegCloseKey(handle);
  return ok;
}

// Callers count index up from 0 until the result is false; a key that cannot be opened gives false
// as well.
bool RegistryEnumSubkey(const char16_t* key, std::uint32_t index, std::u16string* name) {
  if (!key) return false;
  HKEY handle = OpenKey(key);
  if (!handle) return false;
  // A key name has at most 255 characters, plus the terminator.
  wchar_t buffer[256] = {};
  const bool ok = ::RegEnumKeyW(handle, index, buffer, 256) == ERROR_SUCCESS;
  if (ok && name) *name = Ours(buffer);
  ::RegCloseKey(handle);
  return ok;
}

// ---- Diagnostics ----

void DebugOutput(const char16_t* text) {
  if (text) ::OutputDebugStringW(Win(text));
}

void ShowMessageBox(const char16_t* title, const char16_t* text) {
  std::u16string where;
  // The message box blocks until someone closes it. With the variable set to exactly "stderr" the
  // text is written out and the call returns at once.
  if (GetEnvironment(u"VODAZ_MESSAGE_BOX", &where) && where == u"stderr") {
    WriteMessageToStdErr(title, text);
    return;
  }
  ::MessageBoxW(nullptr, Win(text), Win(title), MB_OK);
}

void UnregisterWindowClass(const char16_t* name, ModuleHandle module) {
  if (name) ::UnregisterClassW(Win(name), static_cast<HINSTANCE>(module));
}

// ---- Folders ----

std::u16string AppDataFolder() {
  wchar_t buffer[MAX_PATH] = {};
  if (::SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer) != S_OK) return {};
  return Ours(buffer);
}

bool CreateFolderTree(const char16_t* path) {
  if (!path || !*path) return false;
  const std::u16string full = path;
  // Each separator, and the end of the text, closes one prefix to create. For "C:\a\b" these are
  // "C:", which is skipped, then "C:\a" and "C:\a\b".
  for (std::size_t i = 1; i <= full.size(); ++i) {
    if (i < full.size() && full[i] != u'\\' && full[i] != u'/') continue;
    const std::u16string part = full.substr(0, i);
    if (part.size() == 2 && part[1] == u':') continue;  // a drive
    if (!::CreateDirectoryW(Win(part.c_str()), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
      // A server and share name cannot be made; go on to the folders below them.
      if (part.size() < 2 || part[0] != u'\\' || part[1] != u'\\') return false;
    }
  }
  // The loop also passes over names that already exist as files and over failures on network
  // paths, so the answer comes from what is really there at the end.
  const DWORD attributes = ::GetFileAttributesW(Win(path));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {
bool RemoveTree(const std::u16string& path) {
  const DWORD attributes = ::GetFileAttributesW(Win(path.c_str()));
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    // DeleteFileW refuses a file marked read-only.
    if (attributes & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesW(Win(path.c_str()), FILE_ATTRIBUTE_NORMAL);
    return ::DeleteFileW(Win(path.c_str())) != 0;
  }
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW(Win((path + u"\\*").c_str()), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::u16string name = Ours(found.cFileName);
      // Entering these would recurse into the folder itself or its parent. Here continue goes on
      // to the FindNextFileW condition, so the search still advances.
      if (name == u"." || name == u"..") continue;
      RemoveTree(path + u"\\" + name);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
  }
  // Only an empty folder can be removed, so an entry that failed to go above shows up here as
  // false. The search is closed first because its open handle would keep the folder in use.
  return ::RemoveDirectoryW(Win(path.c_str())) != 0;
}
}  // namespace

// A null or empty path is false, but a path that does not exist counts as removed.
bool RemoveFolderTree(const char16_t* path) { return path && *path && RemoveTree(path); }

// Reads attributes and changes nothing on disk: true for an existing folder that is not a reparse
// point, such as a junction or symbolic link.
bool MakeFolderPrivate(const char16_t* path) {
  if (!path || !*path) return false;
  const DWORD attributes = ::GetFileAttributesW(Win(path));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// ---- System strings ----

SysString SysStringAlloc(const char16_t* text, std::uint32_t length) {
  // The length counts 16-bit units, and zeros inside the text are copied like any other character.
  return reinterpret_cast<SysString>(::SysAllocStringLen(Win(text), length));
}

SysString SysStringAlloc(const char16_t* text) {
  // Null text becomes an empty system string, so a null result means that memory ran out.
  return reinterpret_cast<SysString>(::SysAllocString(Win(text ? text : u"")));
}

void SysStringFree(SysString text) { ::SysFreeString(reinterpret_cast<BSTR>(text)); }

// Reads the length stored in front of the text, so zeros inside count; null has length 0.
std::uint32_t SysStringLength(SysString text) { return ::SysStringLen(reinterpret_cast<BSTR>(text)); }

}  // namespace vxplat
