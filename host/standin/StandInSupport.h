// What the stand-in host modules share: a call log for tests and the host's settings.
//
// VODAZ_HOST_LOG names a file that every call into a stand-in module is appended to, one
// line each ("module: what"). VODAZ_HOST_SETTINGS names the settings file: sections in
// brackets, then name=value lines, UTF-8:
//
//   [Playback Engine]
//   Play Files From Memory=1
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vxhost {

// Appends "module: line" to the call log when one is named.
void CallLog(const char* module, const std::string& line);
std::string Narrow(const char16_t* text);
// A pointer as the log shows it, so that tests can match values passed back and forth.
std::string PointerText(const void* pointer);

struct Setting {
  std::u16string section;
  std::u16string name;
  std::u16string value;
};

// The settings file as it is now (empty when none is named, it cannot be read or it is larger
// than 1 MiB). It is read once and again only when it changes (another file, or its identity,
// size or modification time); a lookup costs two file-status calls, not a read and a parse.
std::vector<Setting> ReadSettings();
// The value of a setting; false when it is not there. Section and name ignore case.
bool FindSetting(const char16_t* section, const char16_t* name, std::u16string* value);
// Removes a setting from the file; false when it was not there.
bool RemoveSetting(const char16_t* section, const char16_t* name);
std::int32_t SettingInt(const char16_t* section, const char16_t* name, std::int32_t default_value);

}  // namespace vxhost
