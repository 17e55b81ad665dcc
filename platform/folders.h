// What is in a folder, and where a file is, for the tools that write files beside others.
#pragma once

#include <string>
#include <vector>

namespace vxplat {

// The names (not paths) of the entries of a folder, "." and ".." left out, in no order.
// False when the folder cannot be read; LastError() says why.
bool ListFolder(const char16_t* folder, std::vector<std::u16string>* names);

// The absolute path of an existing file or folder, or "" (LastError() says why).
std::u16string FullPath(const char16_t* name);

}  // namespace vxplat
