// Folders through readdir, full paths through realpath.
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "../folders.h"
#include "../utf.h"

namespace vxplat {

// Lists a folder's entries and turns a name into an absolute path, with names in UTF-16 outside
// and UTF-8 towards the system.
bool ListFolder(const char16_t* folder, std::vector<std::u16string>* names) {
  names->clear();
  // An empty name means the current folder; opendir would fail on an empty string.
  const std::string path = folder[0] ? WideToUtf8(folder) : std::string(1, '.');
  DIR* dir = opendir(path.c_str());
  if (!dir) return false;
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names->push_back(Utf8ToWide(entry->d_name));
  }
  closedir(dir);
  return true;
}

std::u16string FullPath(const char16_t* name) {
  const std::string path = WideToUtf8(name);
  // Given a null buffer, realpath allocates the result, hence the free below.
  char* full = realpath(path.c_str(), nullptr);
  if (!full) return {};
  std::u16string result = Utf8ToWide(full);
  free(full);
  return result;
}

}  // namespace vxplat
