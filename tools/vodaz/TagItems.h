// How the tags subcommand shows, exports and imports items: binary items by their stored name,
// size and picture type; text items as KEY=VALUE lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vodaz_cli {

// The key of the front cover picture; its value is a zero-terminated UTF-8 file name followed
// by the picture's bytes.
inline constexpr char16_t kFrontCoverKey[] = u"Cover Art (front)";
// The largest picture a cover item takes.
inline constexpr std::int64_t kMaxCoverBytes = 16777215;

struct BinaryValue {
  std::string name;  // the stored file name ("" when the value has none)
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

// Cover items ("Cover Art ..." keys) store a name before their bytes; other binary items are
// bytes only.
BinaryValue SplitBinaryValue(const std::u16string& key, const std::uint8_t* value, std::size_t size);

// One export line "KEY=VALUE" (no line break): backslashes, line breaks and carriage returns
// in the value are written as \\, \n and \r, so every item stays on one line.
std::string ExportLine(const std::string& key, const std::string& value);

// One line of an export file: false for a blank or comment (#) line; throws FileError for a
// line without "KEY=".
bool ParseImportLine(std::string line, std::string* key, std::string* value);

}  // namespace vodaz_cli
