// The installation and module-loading code over arbitrary input: command-line splitting,
// folder prefixes, path fields of the process block and module load candidates. Nothing
// may read or write out of bounds, and a path field always holds a terminated text.
#include <cstdint>
#include <cstring>
#include <string>

#include "toolkit/CInstallationLocator.h"
#include "toolkit/VXApp.h"
#include "toolkit/VXSharedTools.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 14) return 0;
  std::u16string units(size / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  const char16_t* text = units.c_str();

  VXStringArray arguments;
  VXApp::SplitCommandLine(text, arguments);
  std::size_t total = 0;
  for (std::int32_t i = 0; i < arguments.GetCount(); ++i)
    total += static_cast<std::size_t>(arguments.GetAt(i).GetLength());
  if (total > units.size()) __builtin_trap();  // splitting never adds units

  // The first unit 0 or '|' splits the input into a path and a folder.
  const std::size_t cut = units.find(u'|');
  const VXString path(text, static_cast<std::int32_t>(cut == std::u16string::npos ? units.size() : cut));
  const VXString folder(cut == std::u16string::npos ? u"" : text + cut + 1);
  volatile bool prefix = VXIsFolderPrefix(path, folder);
  (void)prefix;
  const VXString parent = VXFolderOf(path);
  if (parent.GetLength() > path.GetLength()) __builtin_trap();
  VXModuleLoadCandidates(path, folder, parent, folder);

  unsigned char block[600];
  std::memset(block, 0xAB, sizeof block);
  VXStorePathField(block, 40, path.c_str());
  const VXString back = VXReadPathField(block, 40);
  if (block[39] != 0xAB || block[40 + 520] != 0xAB || back.GetLength() >= 260) __builtin_trap();
  // A text that fits is stored whole (up to its first 0); a longer one is stored empty.
  const std::u16string stored(path.c_str());
  if (std::u16string(back.c_str()) != (stored.size() < 260 ? stored : std::u16string())) __builtin_trap();
  return 0;
}
