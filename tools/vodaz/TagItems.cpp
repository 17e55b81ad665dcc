#include "tools/vodaz/TagItems.h"

#include <cstring>

#include "tools/vodaz/Command.h"

namespace vodaz_cli {

BinaryValue SplitBinaryValue(const std::u16string& key, const std::uint8_t* value, std::size_t size) {
  BinaryValue split{{}, value, size};
  static constexpr char16_t kCoverPrefix[] = u"cover art";
  bool cover = key.size() >= 9;
  for (std::size_t i = 0; cover && i < 9; ++i) {
    char16_t c = key[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    cover = c == kCoverPrefix[i];
  }
  if (!cover || size == 0) return split;
  const void* zero = std::memchr(value, 0, size);
  if (!zero) return split;
  const std::size_t name_bytes = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - value);
  split.name.assign(reinterpret_cast<const char*>(value), name_bytes);
  split.data = value + name_bytes + 1;
  split.size = size - name_bytes - 1;
  return split;
}

std::string ExportLine(const std::string& key, const std::string& value) {
  std::string line = key + "=";
  for (char c : value) {
    if (c == '\\')
      line += "\\\\";
    else if (c == '\n')
      line += "\\n";
    else if (c == '\r')
      line += "\\r";
    else
      line += c;
  }
  return line;
}

bool ParseImportLine(std::string line, std::string* key, std::string* value) {
  if (line.size() >= 3 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty() || line[0] == '#') return false;
  const std::size_t equals = line.find('=');
  if (equals == std::string::npos || equals == 0) throw FileError("not a KEY=VALUE line: \"" + line + "\"");
  *key = line.substr(0, equals);
  value->clear();
  for (std::size_t i = equals + 1; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      const char next = line[++i];
      *value += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    } else {
      *value += line[i];
    }
  }
  return true;
}

}  // namespace vodaz_cli
