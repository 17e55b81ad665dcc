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
// The picture items the format names, "Cover Art (TYPE)", by their TYPE ("front", "back",
// "artist", ...), in the order of the picture types other formats number.
extern const char* const kCoverTypes[];
extern const std::size_t kCoverTypeCount;
// The key for a TYPE (any case), or "" when the format names no such picture.
std::string CoverKey(const std::string& type);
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

// The values of a text item: its bytes cut at every zero byte (two zeros in a row give an
// empty value), so that joining them with zero bytes gives the bytes back.
std::vector<std::string> ItemValues(const std::uint8_t* value, std::size_t size);

// One export line "KEY=VALUE" for one value (no line break). In the key, "\\" and "\=" stand
// for a backslash and an equals sign, and a leading "\#" for "#"; in the value "\\", "\n",
// "\r" and "\;" for a backslash, a line break, a carriage return and a semicolon that does not
// separate values, and "\xHH" for a byte that is not UTF-8. Every other byte is written as it is.
std::string ExportLine(const std::string& key, const std::string& value);

// One item of an import file: its key as first spelled and its values in the order of the
// lines (repeated keys, compared ignoring case, add values).
struct ImportedItem {
  std::string key;
  std::vector<std::string> values;
};
struct ImportedText {
  std::vector<ImportedItem> items;
  bool ansi = false;  // the file was not UTF-8 and was read in the ANSI code page
};
// Reads an export file: UTF-8 (a byte order mark is skipped), or the system ANSI code page when
// the bytes are not UTF-8; LF or CRLF line ends; blank lines and lines starting with "#" are
// skipped. With `split`, an unescaped ";" (and one space after it) also separates values, as
// for --set. A backslash before any other character stays a backslash, so that a file of
// another tagger (which escapes nothing) keeps its Windows paths. Throws FileError (naming
// the line) for a line without "KEY=" or a key that is not printable ASCII.
ImportedText ParseImport(const std::string& bytes, bool split);

// Whether a key can be stored: 1 to 255 printable ASCII characters (0x20 to 0x7E).
bool ValidKey(const std::string& key);

}  // namespace vodaz_cli
