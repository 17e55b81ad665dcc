#include "host/standin/StandInSupport.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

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

std::string ReadAll(const std::u16string& file, std::int64_t limit) {
  std::string bytes;
  vxplat::FileHandle f =
      vxplat::FileOpen(file.c_str(), vxplat::kAccessRead, vxplat::kShareRead, vxplat::FileDisposition::kOpenExisting);
  if (f == vxplat::kInvalidFile) return bytes;
  char chunk[4096];
  std::uint32_t got = 0;
  while (static_cast<std::int64_t>(bytes.size()) <= limit && vxplat::FileRead(f, chunk, sizeof chunk, &got) && got)
    bytes.append(chunk, got);
  if (static_cast<std::int64_t>(bytes.size()) > limit) bytes.clear();  // grew while read: none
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

namespace {

// Settings files of hosts are a few kilobytes; a larger one is not read at all, so that a
// planted or runaway file costs neither the time nor the memory.
constexpr std::int64_t kMaxSettingsBytes = 1 << 20;

bool SameUtf8(const std::string& bytes, std::size_t at, std::size_t length, const std::string& wanted) {
  if (length != wanted.size()) return false;
  for (std::size_t i = 0; i < length; ++i) {
    char a = bytes[at + i], b = wanted[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
    if (a != b) return false;
  }
  return true;
}

// The settings file as read once: its bytes and where each setting's parts lie in them. Read
// again only when another file is named or the file changes (identity, size or time).
struct SettingsFile {
  std::u16string file;
  vxplat::FileIdentity identity;
  std::int64_t modified_ns = 0;
  std::string bytes;
  struct Entry {
    std::uint32_t section, section_length, name, name_length, value, value_length;
  };
  std::vector<Entry> entries;
};

std::mutex g_settings_lock;
SettingsFile* g_settings = nullptr;  // under the lock; kept for the module's life

void Parse(SettingsFile* settings) {
  const std::string& bytes = settings->bytes;
  std::uint32_t section = 0, section_length = 0;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::size_t line_end = end;
    if (line_end > start && bytes[line_end - 1] == '\r') --line_end;
    const std::size_t line = start;
    start = end + 1;
    if (line_end == line || bytes[line] == ';') continue;
    if (bytes[line] == '[' && bytes[line_end - 1] == ']' && line_end - line >= 2) {
      section = static_cast<std::uint32_t>(line + 1);
      section_length = static_cast<std::uint32_t>(line_end - line - 2);
      continue;
    }
    const std::size_t eq = bytes.find('=', line);
    if (eq == std::string::npos || eq >= line_end) continue;
    settings->entries.push_back({section, section_length, static_cast<std::uint32_t>(line),
                                 static_cast<std::uint32_t>(eq - line), static_cast<std::uint32_t>(eq + 1),
                                 static_cast<std::uint32_t>(line_end - eq - 1)});
  }
}

// The current settings (empty when no file is named, it cannot be read or is too large).
// Called under the lock.
const SettingsFile& CurrentSettings() {
  static const SettingsFile kNone;
  const std::u16string file = FileNamed(u"VODAZ_HOST_SETTINGS");
  vxplat::FileIdentity identity;
  vxplat::FileTimes times;
  if (file.empty() || !vxplat::FileIdentify(file.c_str(), &identity) || identity.kind != vxplat::FileKind::kRegular ||
      !vxplat::FileGetTimes(file.c_str(), &times) || identity.size > kMaxSettingsBytes)
    return kNone;
  if (g_settings && g_settings->file == file && vxplat::SameFile(g_settings->identity, identity) &&
      g_settings->identity.size == identity.size && g_settings->modified_ns == times.modification_ns)
    return *g_settings;
  auto* settings = new SettingsFile;
  settings->file = file;
  settings->identity = identity;
  settings->modified_ns = times.modification_ns;
  settings->bytes = ReadAll(file, kMaxSettingsBytes);
  Parse(settings);
  delete g_settings;
  g_settings = settings;
  return *settings;
}

}  // namespace

std::vector<Setting> ReadSettings() {
  std::lock_guard<std::mutex> guard(g_settings_lock);
  const SettingsFile& settings = CurrentSettings();
  std::vector<Setting> all;
  for (const SettingsFile::Entry& e : settings.entries)
    all.push_back({vxplat::Utf8ToWide(settings.bytes.substr(e.section, e.section_length)),
                   vxplat::Utf8ToWide(settings.bytes.substr(e.name, e.name_length)),
                   vxplat::Utf8ToWide(settings.bytes.substr(e.value, e.value_length))});
  return all;
}

bool FindSetting(const char16_t* section, const char16_t* name, std::u16string* value) {
  if (!section || !name) return false;
  const std::string wanted_section = vxplat::WideToUtf8(section), wanted_name = vxplat::WideToUtf8(name);
  std::lock_guard<std::mutex> guard(g_settings_lock);
  const SettingsFile& settings = CurrentSettings();
  for (const SettingsFile::Entry& e : settings.entries) {
    if (SameUtf8(settings.bytes, e.section, e.section_length, wanted_section) &&
        SameUtf8(settings.bytes, e.name, e.name_length, wanted_name)) {
      if (value) *value = vxplat::Utf8ToWide(settings.bytes.substr(e.value, e.value_length));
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
    if (Same(s.section, section) && Same(s.name, name)) {
      removed = true;
      continue;
    }
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on a literal + std::string.
    if (text.empty() || s.section != current)
      text.append("[").append(vxplat::WideToUtf8(s.section.c_str())).append("]\n");
    current = s.section;
    text += vxplat::WideToUtf8(s.name.c_str()) + "=" + vxplat::WideToUtf8(s.value.c_str()) + "\n";
  }
  if (!removed || !WriteAll(file, text)) return false;
  // Read again at the next lookup, even should the rewrite keep the size within one clock tick.
  std::lock_guard<std::mutex> guard(g_settings_lock);
  delete g_settings;
  g_settings = nullptr;
  return true;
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
