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
#include <unordered_map>
#include <unordered_set>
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
  // The process id is stored with the name because a fork copies this list: in the child getpid()
  // gives another id, so the destructor there skips the entry.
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
std::string ProcessStartTime(const std::string& process = "self") {
  std::ifstream stat("/proc/" + process + "/stat");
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

// shm_open wants one leading slash and no others, so slashes in the name become underscores: a/b
// with start time 12345 gives /a_b.12345. Openers in one process must arrive at the same text, or
// they would get separate blocks.
std::string BlockName(const char16_t* name) {
  std::string result = "/";
  for (char c : WideToUtf8(name)) result += c == '/' ? '_' : c;
  const std::string start = ProcessStartTime();
  if (!start.empty()) result += "." + start;
  return result;
}

// On success the record owns fd, which SharedMemoryClose closes. On failure the caller still has
// to close it, and the record is untouched.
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

char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

std::u16string TrimmedKey(std::u16string key) {
  while (!key.empty() && key.back() == u'\\') key.pop_back();
  return key;
}

std::u16string Folded(std::u16string text) {
  for (char16_t& c : text) c = FoldAscii(c);
  return text;
}

// The store file as parsed once: each key's subkey names in file order and each value, by
// folded key (and value name). Parsed again only when another file is named or the file
// changes (its identity, size or modification time), so that a discovery enumerating
// thousands of records reads it once instead of once per lookup.
struct RegistryStore {
  std::string file;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  std::int64_t modified_ns = 0;
  std::unordered_map<std::u16string, std::vector<std::u16string>> subkeys;
  std::unordered_map<std::u16string, std::u16string> values;  // folded key, '\0', folded name
};

std::mutex g_registry_lock;
RegistryStore* g_registry = nullptr;  // under the lock; kept for the process's life

void AddKey(RegistryStore* store, std::unordered_map<std::u16string, std::unordered_set<std::u16string>>* seen,
            const std::u16string& key) {
  // Each ancestor of the key lists the next part of it as a subkey, once, in file order.
  for (std::size_t cut = key.find(u'\\'); cut != std::u16string::npos; cut = key.find(u'\\', cut + 1)) {
    const std::u16string parent = Folded(key.substr(0, cut));
    const std::size_t end = key.find(u'\\', cut + 1);
    const std::u16string child =
        key.substr(cut + 1, end == std::u16string::npos ? std::u16string::npos : end - cut - 1);
    if (child.empty()) continue;
    if ((*seen)[parent].insert(Folded(child)).second) store->subkeys[parent].push_back(child);
  }
}

// The store for the file VODAZ_REGISTRY names, parsed when it is not yet or has changed;
// null without one. Called under the lock.
const RegistryStore* CurrentRegistry() {
  std::u16string name;
  if (!GetEnvironment(u"VODAZ_REGISTRY", &name) || name.empty()) return nullptr;
  const std::string file = WideToUtf8(name.c_str());
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return nullptr;
  const std::int64_t modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  if (g_registry && g_registry->file == file && g_registry->device == st.st_dev && g_registry->inode == st.st_ino &&
      g_registry->size == st.st_size && g_registry->modified_ns == modified)
    return g_registry;
  std::ifstream in(file, std::ios::binary);
  if (!in) return nullptr;
  auto* store = new RegistryStore;
  store->file = file;
  store->device = st.st_dev;
  store->inode = st.st_ino;
  store->size = st.st_size;
  store->modified_ns = modified;
  std::unordered_map<std::u16string, std::unordered_set<std::u16string>> seen;
  std::string line;
  std::u16string key;
  bool in_key = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[' && line.back() == ']') {
      key = TrimmedKey(Utf8ToWide(line.substr(1, line.size() - 2)));
      AddKey(store, &seen, key);
      in_key = true;
      continue;
    }
    const std::size_t eq = line.find('=');
    if (!in_key || eq == std::string::npos) continue;
    const std::string value_name = line.substr(0, eq);
    std::u16string id = Folded(key);
    id += u'\0';
    if (value_name != "@") id += Folded(Utf8ToWide(value_name));
    store->values.emplace(std::move(id), Utf8ToWide(line.substr(eq + 1)));  // the first one counts
  }
  delete g_registry;
  g_registry = store;
  return store;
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
  // RTLD_NOLOAD gives a handle only for a module that is already loaded, so asking never loads
  // one. An address in no known module has returned null above.
  void* module = address ? ::dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD) : nullptr;
  if (!module) module = ::dlopen(nullptr, RTLD_LAZY);  // the main program
  if (module) ::dlclose(module);                       // both counted one more load; the module stays loaded
  return module;
}

std::u16string ModulePath(ModuleHandle module) {
  // The main program has an empty name in its link map, so its handle falls through to
  // /proc/self/exe like a null one.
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
  // Each argument ends with a zero byte, and empty ones count: the bytes a 0 0 b 0 give a, an
  // empty argument and b, and the loop stops at start 5.
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    arguments.push_back(Utf8ToWide(all.substr(start, end - start)));
    start = end + 1;
  }
  return JoinCommandLine(arguments.data(), arguments.size());
}

// A variable set to nothing still gives true with an empty text, so callers that need content test
// for that as well. A null value pointer only asks whether the name is set.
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
  // Each round tries to create the block exclusively, then to open the existing one. It repeats
  // when the block vanishes between the two or is not sized yet. Only the wait for the size
  // sleeps, so a block that stays too small gives false after roughly a tenth of a second.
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
    // The size is the only sign of readiness checked: it shows that ftruncate has run, not that
    // the maker has written anything. A larger block is accepted, and just the requested size is
    // mapped.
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

void SharedMemoryRemoveStale(const char16_t* prefix) {
  if (!prefix || !*prefix) return;
  // The blocks as BlockName names them: the name ('/' as '_'), "." and the maker's start time.
  std::string wanted;
  for (char c : WideToUtf8(prefix)) wanted += c == '/' ? '_' : c;
  DIR* dir = ::opendir("/dev/shm");
  if (!dir) return;
  while (const struct dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.compare(0, wanted.size(), wanted) != 0) continue;
    const std::size_t close = name.find(").", wanted.size());
    if (close == std::string::npos || close == wanted.size()) continue;
    const std::string pid = name.substr(wanted.size(), close - wanted.size());
    const std::string start = name.substr(close + 2);
    if (pid.find_first_not_of("0123456789") != std::string::npos || start.empty() ||
        start.find_first_not_of("0123456789") != std::string::npos)
      continue;
    // Alive: the process with that id is the one that made the block (an id can be reused).
    if (ProcessStartTime(pid) == start) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid())
      continue;  // someone else's: theirs to remove
    ::shm_unlink(("/" + name).c_str());
  }
  ::closedir(dir);
}

// The name is left alone: g_created_blocks removes it later, so the block can be opened again
// until then. Resetting the record makes a second close do nothing.
void SharedMemoryClose(SharedMemory* memory) {
  if (memory->address) ::munmap(memory->address, memory->size);
  if (memory->handle >= 0) ::close(static_cast<int>(memory->handle));
  *memory = {};
}

// ---- The registry store ----

bool RegistryReadText(const char16_t* key, const char16_t* value_name, std::u16string* value) {
  if (!key) return false;
  std::lock_guard<std::mutex> guard(g_registry_lock);
  const RegistryStore* store = CurrentRegistry();
  if (!store) return false;
  std::u16string id = Folded(TrimmedKey(key));
  id += u'\0';
  if (value_name) id += Folded(value_name);
  const auto found = store->values.find(id);
  if (found == store->values.end()) return false;
  if (value) *value = found->second;
  return true;
}

bool RegistryEnumSubkey(const char16_t* key, std::uint32_t index, std::u16string* name) {
  if (!key) return false;
  std::lock_guard<std::mutex> guard(g_registry_lock);
  const RegistryStore* store = CurrentRegistry();
  if (!store) return false;
  const auto found = store->subkeys.find(Folded(TrimmedKey(key)));
  if (found == store->subkeys.end() || index >= found->second.size()) return false;
  if (name) *name = found->second[index];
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
  // Creates each prefix that ends before a slash, then the whole: /a/b makes /a at i = 2 and /a/b
  // at i = 4. Starting at 1 skips the empty prefix of an absolute path.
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
  // lstat, not stat: a link to a folder must be unlinked, not entered, or files outside the tree
  // would go.
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0;
  if (DIR* dir = ::opendir(path.c_str())) {
    while (const struct dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      // The result may be dropped: whatever stays behind makes the rmdir below fail, and the other
      // entries are still removed.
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
  // The bound keeps the 32-bit size below from wrapping. The largest length, 2147483644, needs
  // 4294967294 bytes with count and terminator; a length of 0x7FFFFFFF would make (length + 1) * 2
  // equal 0, and the copy would overrun the block.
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
  // malloc returned the address of the count, 4 bytes before the text, and free needs exactly that
  // one.
  if (text) std::free(reinterpret_cast<std::uint32_t*>(text) - 1);
}

std::uint32_t SysStringLength(SysString text) {
  return text ? reinterpret_cast<const std::uint32_t*>(text)[-1] / 2u : 0u;
}

}  // namespace vxplat
