/*
 * Tries the replacements in a fixed order, the shared reader before the memory copy, and releases
 * the given reader only once its replacement exists, so a failed attempt still leaves the original
 * to return.
 */
#include "SubstituteReader.h"

#include "CWrappingReader.h"
#include "toolkit/VXSharedTools.h"
#include "toolkit/VXString.h"

namespace {

bool IsURL(const char16_t* path) {
  return VXString::CompareNoCase(path, u"http://", 7) == 0 || VXString::CompareNoCase(path, u"https://", 8) == 0;
}

IVXReader* Replaced(IVXReader* reader, IVXReader* replacement) {
  VXRelease(reader);
  return replacement;
}

}  // namespace

IVXReader* SubstituteReader(IVXReader* reader, const char16_t* path) {
  if (!path || IsURL(path)) return reader;
  if (IVXReader* shared = VXGetToolsReader(path)) {
    if (CWrappingReader* wrapper = CWrappingReader::Create(shared)) return Replaced(reader, wrapper);
  }
  // Tested only here because the shared reader depends on the path alone, while a memory copy
  // needs an original.
  if (!reader) return reader;
  if (IVXSettingsSection* section = VXGetSettingsSection(u"Playback Engine")) {
    const bool from_memory = section->GetInt(u"Play Files From Memory", 0) != 0;
    IVXReader* memory = from_memory ? CreateFromMemoryReader(reader) : nullptr;
    VXRelease(section);
    if (memory) return Replaced(reader, memory);
  }
  return reader;
}
