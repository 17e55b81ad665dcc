// POSIX backend: modules, the process, shared memory, the registry store, diagnostics and
// system strings.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "../diagnostics.h"
#include "../platform.h"
#include "../utf.h"

namespace vxplat {
namespace {

std::u16string FromUtf8(const char* text) { return text ? Utf8ToWide(text) : std::u16string(); }

// Names of the blocks this module created, removed when it unloads (or the process ends);
// a forked child that exits leaves its parent's blocks alone.
class CreatedBlocks {
 public:
  void Add(const std::string& name) {
    std::lock_guard<std::mutex> guard(lock_);
    names_.push_back({name, ::getpid()});
  }
  ~CreatedBlocks() {
    for (const auto& [name, maker] : names_)
      if (maker == ::getpid()) ::shm_unlink(name.c_str());
  }

 private:
  std::mutex lock_;
  std::vector<std::pair<std::string, pid_t>> names_;
};
CreatedBlocks g_created_blocks;

// The process's start time in clock ticks since boot: with the process id it tells this
// process from an earlier one that had the same id and left its block behind.
std::string ProcessStartTime() {
  std::ifstream stat("/proc/self/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = all.rfind(')');  // the command name may hold anything
  if (close == std::string::npos) return {};
  std::istringstream fields(all.substr(close + 1));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    if (i == 22) return field;
  }
  return {};
}

std::string BlockName(const char16_t* name) {
  std::string result = "/";
  for (char c : WideToUtf8(name)) result += c == '/' ? '_' : c;
  const std::string start = ProcessStartTime();
  if (!start.empty()) result += "." + start;
  return result;
}

bool Mapped(int fd, std::size_t size, bool created, SharedMemory* memory) {
  void* address = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (address == MAP_FAILED) return false;
  memory->handle = fd;
  memory->address = address;
  memory->size = size;
  memory->created = created;
  return true;
}

// ---- The registry store: a text file of [key] sections and name=value lines ----

struct RegistryEntry {
  std::u16string key;
  std::u16string name;  // empty: the key's default value ("@" in the file)
  std::u16string value;
};

char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool SameKey(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

std::u16string TrimmedKey(std::u16string key) {
  while (!key.empty() && key.back() == u'\\') key.pop_back();
  return key;
}

// Every key in file order (keys without values too) and every value.
bool ReadRegistry(std::vector<std::u16string>* keys, std::vector<RegistryEntry>* entries) {
  std::u16string file;
  if (!GetEnvironment(u"VODAZ_REGISTRY", &file) || file.empty()) return false;
  std::ifstream in(WideToUtf8(file.c_str()), std::ios::binary);
  if (!in) return false;
  std::string line;
  std::u16string key;
  bool in_key = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[' && line.back() == ']') {
      key = TrimmedKey(Utf8ToWide(line.substr(1, line.size() - 2)));
      keys->push_back(key);
      in_key = true;
      continue;
    }
    const std::size_t eq = line.find('=');
    if (!in_key || eq == std::string::npos) continue;
    std::string name = line.substr(0, eq);
    entries->push_back({key, name == "@" ? std::u16string() : Utf8ToWide(name), Utf8ToWide(line.substr(eq + 1))});
  }
  return true;
}

}  // namespace

// ---- Modules ----

ModuleHandle ModuleLoad(const char16_t* path, std::uint32_t /*flags*/, ModuleError* error) {
  if (error) *error = {};
  if (!path || !*path) {
    if (error) error->code = ENOENT;
    return nullptr;
  }
  const std::string name = WideToUtf8(path);
  errno = 0;
  void* module = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module && error) {
    int code = errno;
    error->text = FromUtf8(::dlerror());
    // dlopen need not leave errno set: a path that names nothing gives the file's own error,
    // one that names a file gives "not a loadable module", a bare name "no such module".
    if (code == 0) {
      struct stat st {};
      if (name.find('/') == std::string::npos)
        code = ENOENT;
      else
        code = ::stat(name.c_str(), &st) != 0 && errno != 0 ? errno : ENOEXEC;
    }
    error->code = static_cast<std::uint32_t>(code);
  }
  return module;
}

void* ModuleSymbol(ModuleHandle module, const char* name) { return module && name ? ::dlsym(module, name) : nullptr; }

void ModuleFree(ModuleHandle module) {
  if (module) ::dlclose(module);
}

ModuleHandle ModuleOfAddress(const void* address) {
  Dl_info info{};
  if (address && (!::dladdr(address, &info) || !info.dli_fname)) return nullptr;
  void* module = address ? ::dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD) : nullptr;
  if (!module) module = ::dlopen(nullptr, RTLD_LAZY);  // the main program
  if (module) ::dlclose(module);                       // both counted one more load; the module stays loaded
  return module;
}

std::u16string ModulePath(ModuleHandle module) {
  if (module) {
    struct link_map* map = nullptr;
    if (::dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && map->l_name[0])
      return FromUtf8(map->l_name);
  }
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  buffer[n] = 0;
  return FromUtf8(buffer);
}

// ---- The process ----

std::uint32_t ThreadId() { return static_cast<std::uint32_t>(::syscall(SYS_gettid)); }

std::vector<std::string> Utf8Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

std::u16string CommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::u16string> arguments;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    arguments.push_back(Utf8ToWide(all.substr(start, end - start)));
    start = end + 1;
  }
  return JoinCommandLine(arguments.data(), arguments.size());
}

bool GetEnvironment(const char16_t* name, std::u16string* value) {
  if (!name || !*name) return false;
  const char* text = std::getenv(WideToUtf8(name).c_str());
  if (!text) return false;
  if (value) *value = FromUtf8(text);
  return true;
}

bool SetEnvironment(const char16_t* name, const char16_t* value) {
  if (!name || !*name) return false;
  const std::string key = WideToUtf8(name);
  return value ? ::setenv(key.c_str(), WideToUtf8(value).c_str(), 1) == 0 : ::unsetenv(key.c_str()) == 0;
}

// ---- Shared memory ----

bool SharedMemoryOpen(const char16_t* name, std::size_t size, SharedMemory* memory) {
  *memory = {};
  if (!name || !*name || size == 0) return false;
  const std::string object = BlockName(name);
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = ::shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      if (::ftruncate(fd, static_cast<off_t>(size)) != 0 || !Mapped(fd, size, true, memory)) {
        ::close(fd);
        ::shm_unlink(object.c_str());
        return false;
      }
      g_created_blocks.Add(object);
      return true;
    }
    if (errno != EEXIST) return false;
    fd = ::shm_open(object.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) {
      if (errno == ENOENT) continue;  // removed meanwhile: make it ourselves
      return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0600) {
      ::close(fd);
      return false;  // someone else's: never trust its contents
    }
    if (static_cast<std::size_t>(st.st_size) >= size) {
      if (Mapped(fd, size, false, memory)) return true;
      ::close(fd);
      return false;
    }
    ::close(fd);
    ::usleep(1000);  // its maker has not sized it yet
  }
  return false;
}

void SharedMemoryClose(SharedMemory* memory) {
  if (memory->address) ::munmap(memory->address, memory->size);
  if (memory->handle >= 0) ::close(static_cast<int>(memory->handle));
  *memory = {};
}

// ---- The registry store ----

bool RegistryReadText(const char16_t* key, const char16_t* value_name, std::u16string* value) {
  std::vector<std::u16string> keys;
  std::vector<RegistryEntry> entries;
  if (!key || !ReadRegistry(&keys, &entries)) return false;
  const std::u16string wanted_key = TrimmedKey(key);
  const std::u16string wanted_name = value_name ? value_name : u"";
  for (const RegistryEntry& entry : entries) {
    if (SameKey(entry.key, wanted_key) && SameKey(entry.name, wanted_name)) {
      if (value) *value = entry.value;
      return true;
    }
  }
  return false;
}

bool RegistryEnumSubkey(const char16_t* key, std::uint32_t index, std::u16string* name) {
  std::vector<std::u16string> keys;
  std::vector<RegistryEntry> entries;
  if (!key || !ReadRegistry(&keys, &entries)) return false;
  const std::u16string parent = TrimmedKey(key) + u'\\';
  std::vector<std::u16string> children;
  for (const std::u16string& k : keys) {
    if (k.size() <= parent.size() || !SameKey(k.substr(0, parent.size()), parent)) continue;
    std::u16string child = k.substr(parent.size());
    child = child.substr(0, child.find(u'\\'));
    bool seen = false;
    for (const std::u16string& c : children) seen = seen || SameKey(c, child);
    if (!seen) children.push_back(child);
  }
  if (index >= children.size()) return false;
  if (name) *name = children[index];
  return true;
}

// ---- Diagnostics ----

void DebugOutput(const char16_t* text) {
  std::u16string wanted;
  if (GetEnvironment(u"VODAZ_DEBUG_OUTPUT", &wanted) && wanted == u"1") WriteStdErr(text);
}

void ShowMessageBox(const char16_t* title, const char16_t* text) { WriteMessageToStdErr(title, text); }

void UnregisterWindowClass(const char16_t*, ModuleHandle) {}

// ---- Folders ----

std::u16string AppDataFolder() {
  std::u16string folder;
  if (GetEnvironment(u"XDG_CONFIG_HOME", &folder) && !folder.empty() && folder[0] == u'/') return folder;
  if (GetEnvironment(u"HOME", &folder) && !folder.empty()) return folder + u"/.config";
  if (const struct passwd* user = ::getpwuid(::geteuid()); user && user->pw_dir)
    return FromUtf8(user->pw_dir) + u"/.config";
  return {};
}

bool CreateFolderTree(const char16_t* path) {
  if (!path || !*path) return false;
  const std::string full = WideToUtf8(path);
  for (std::size_t i = 1; i <= full.size(); ++i) {
    if (i < full.size() && full[i] != '/') continue;
    const std::string part = full.substr(0, i);
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {
bool RemoveTree(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0;
  if (DIR* dir = ::opendir(path.c_str())) {
    while (const struct dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      RemoveTree(path + "/" + name);
    }
    ::closedir(dir);
  }
  return ::rmdir(path.c_str()) == 0;
}
}  // namespace

bool RemoveFolderTree(const char16_t* path) { return path && *path && RemoveTree(WideToUtf8(path)); }

bool MakeFolderPrivate(const char16_t* path) {
  if (!path || !*path) return false;
  const std::string name = WideToUtf8(path);
  // Opened without following a link, so that the checks and the change reach the same folder.
  const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
  if (ok && (st.st_mode & 0777) != 0700) ok = ::fchmod(fd, 0700) == 0;
  ::close(fd);
  return ok;
}

// ---- System strings ----

SysString SysStringAlloc(const char16_t* text, std::uint32_t length) {
  if (length > (0xFFFFFFFFu - 6) / 2) return nullptr;
  // malloc belongs to the process, so another module's SysStringFree releases it.
  auto* block = static_cast<std::uint32_t*>(std::malloc(sizeof(std::uint32_t) + (length + 1u) * 2u));
  if (!block) return nullptr;
  block[0] = length * 2u;
  auto* units = reinterpret_cast<char16_t*>(block + 1);
  if (text)
    std::memcpy(units, text, length * 2u);
  else
    std::memset(units, 0, length * 2u);
  units[length] = 0;
  return units;
}

SysString SysStringAlloc(const char16_t* text) {
  std::uint32_t length = 0;
  if (text)
    while (text[length]) ++length;
  return SysStringAlloc(text ? text : u"", length);
}

void SysStringFree(SysString text) {
  if (text) std::free(reinterpret_cast<std::uint32_t*>(text) - 1);
}

std::uint32_t SysStringLength(SysString text) {
  return text ? reinterpret_cast<const std::uint32_t*>(text)[-1] / 2u : 0u;
}

}  // namespace vxplat
