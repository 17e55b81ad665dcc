/*
 * Appends log lines to one file and parses settings from another, both named by environment
 * variables that are looked up again on each call. No state is held in between, so either file may
 * change while the program runs. Settings queries all rest on ReadSettings: FindSetting takes its
 * first match, SettingInt converts what FindSetting gives, and RemoveSetting writes the file anew
 * from the entries left over.
 */
#include "host/standin/StandInSupport.h"

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"
#include "platform/utf.h"

namespace vxhost {
namespace {

// Folds ASCII letters only; other characters must match exactly.
char16_t Fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// A null b matches nothing, while an empty b matches an empty a. The final length test refuses an
// a that merely begins with b.
bool Same(const std::u16string& a, const char16_t* b) {
  std::size_t i = 0;
  for (; b && b[i]; ++i)
    if (i >= a.size() || Fold(a[i]) != Fold(b[i])) return false;
  return b && i == a.size();
}

// An unset variable and an empty one look the same to callers, and both switch the feature off.
std::u16string FileNamed(const char16_t* variable) {
  std::u16string file;
  return vxplat::GetEnvironment(variable, &file) ? file : std::u16string();
}

std::string ReadAll(const std::u16string& file) {
  std::string bytes;
  vxplat::FileHandle f =
      vxplat::FileOpen(file.c_str(), vxplat::kAccessRead, vxplat::kShareRead, vxplat::FileDisposition::kOpenExisting);
  if (f == vxplat::kInvalidFile) return bytes;
  char chunk[4096];
  std::uint32_t got = 0;
  while (vxplat::FileRead(f, chunk, sizeof chunk, &got) && got) bytes.append(chunk, got);
  vxplat::FileClose(f);
  return bytes;
}

// kCreateAlways empties the file first, so bytes has to be the whole new content.
bool WriteAll(const std::u16string& file, const std::string& bytes) {
  vxplat::FileHandle f =
      vxplat::FileOpen(file.c_str(), vxplat::kAccessWrite, vxplat::kShareNone, vxplat::FileDisposition::kCreateAlways);
  if (f == vxplat::kInvalidFile) return false;
  std::uint32_t written = 0;
  const bool ok = vxplat::FileWrite(f, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written);
  vxplat::FileClose(f);
  return ok;
}

}  // namespace

std::string Narrow(const char16_t* text) { return text ? vxplat::WideToUtf8(text) : std::string("(null)"); }

std::string PointerText(const void* pointer) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", pointer);
  return text;
}

void CallLog(const char* module, const std::string& line) {
  const std::u16string file = FileNamed(u"VODAZ_HOST_LOG");
  if (file.empty()) return;
  // An existing file is tried first because kCreateAlways would throw away the lines already
  // logged.
  vxplat::FileHandle f = vxplat::FileOpen(file.c_str(), vxplat::kAccessWrite, vxplat::kShareRead | vxplat::kShareWrite,
                                          vxplat::FileDisposition::kOpenExisting);
  if (f == vxplat::kInvalidFile)
    f = vxplat::FileOpen(file.c_str(), vxplat::kAccessWrite, vxplat::kShareRead | vxplat::kShareWrite,
                         vxplat::FileDisposition::kCreateAlways);
  if (f == vxplat::kInvalidFile) return;
  // A newly opened handle stands at the start, where writing would overwrite the oldest lines.
  vxplat::FileSeek(f, 0, vxplat::SeekOrigin::kEnd);
  const std::string text = std::string(module) + ": " + line + "\n";
  std::uint32_t written = 0;
  vxplat::FileWrite(f, text.data(), static_cast<std::uint32_t>(text.size()), &written);
  vxplat::FileClose(f);
}

std::vector<Setting> ReadSettings() {
  std::vector<Setting> settings;
  const std::u16string file = FileNamed(u"VODAZ_HOST_SETTINGS");
  if (file.empty()) return settings;
  const std::string bytes = ReadAll(file);
  std::u16string section;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    // The last line may lack a line break; start then passes the size and ends the loop.
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[' && line.back() == ']') {
      section = vxplat::Utf8ToWide(line.substr(1, line.size() - 2));
      continue;
    }
    // The first equals sign splits the line, so "Error=a=b" gives the value "a=b". Blanks are
    // kept: "Fail = 1" yields the name "Fail " with its blank, which a search for "Fail" does not
    // find.
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    settings.push_back({section, vxplat::Utf8ToWide(line.substr(0, eq)), vxplat::Utf8ToWide(line.substr(eq + 1))});
  }
  return settings;
}

bool FindSetting(const char16_t* section, const char16_t* name, std::u16string* value) {
  for (const Setting& s : ReadSettings()) {
    if (Same(s.section, section) && Same(s.name, name)) {
      if (value) *value = s.value;
      return true;
    }
  }
  return false;
}

bool RemoveSetting(const char16_t* section, const char16_t* name) {
  const std::u16string file = FileNamed(u"VODAZ_HOST_SETTINGS");
  bool removed = false;
  std::string text;
  std::u16string current;
  for (const Setting& s : ReadSettings()) {
    // Duplicates of the setting all go, not just the first one that FindSetting would answer.
    if (Same(s.section, section) && Same(s.name, name)) {
      removed = true;
      continue;
    }
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on a literal + std::string.
    if (text.empty() || s.section != current)
      text.append("[").append(vxplat::WideToUtf8(s.section.c_str())).append("]\n");
    // Remembered so that a run of entries from one section gets a single header. Entries ahead of
    // any section are written under "[]", which reads back as the same empty section name.
    current = s.section;
    text += vxplat::WideToUtf8(s.name.c_str()) + "=" + vxplat::WideToUtf8(s.value.c_str()) + "\n";
  }
  // Without a match the file is not touched. False can also mean that the rewrite failed.
  return removed && WriteAll(file, text);
}

std::int32_t SettingInt(const char16_t* section, const char16_t* name, std::int32_t default_value) {
  std::u16string value;
  if (!FindSetting(section, name, &value) || value.empty()) return default_value;
  const std::string digits = vxplat::WideToUtf8(value.c_str());
  char* end = nullptr;
  const long number = std::strtol(digits.c_str(), &end, 10);
  // The whole text must be a decimal number: "12" gives 12, while "12x" and "0x10" stop at the x
  // and give the default.
  return end && *end == 0 ? static_cast<std::int32_t>(number) : default_value;
}

}  // namespace vxhost
