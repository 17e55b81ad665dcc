/*
 * Converts tag items between their stored bytes and the text a user types or edits. For output,
 * SplitBinaryValue separates a picture's file name from its data, ItemValues cuts a text item into
 * values, and ExportLine escapes one value into one line. ParseImport reads such lines back,
 * undoing the same escapes and merging repeated keys into one item. ExportLine and ParseImport
 * must change together, or exported files no longer come back unchanged.
 */
#include "tools/vodaz/TagItems.h"

#include <cstring>
#include <iterator>

#include "platform/platform.h"
#include "platform/utf.h"
#include "tools/vodaz/Command.h"

namespace vodaz_cli {

// Entries must stay lower case, since CoverKey lowers only the caller's text before comparing.
const char* const kCoverTypes[] = {"other",
                                   "icon",
                                   "other icon",
                                   "front",
                                   "back",
                                   "leaflet",
                                   "media",
                                   "lead artist",
                                   "artist",
                                   "conductor",
                                   "band",
                                   "composer",
                                   "lyricist",
                                   "recording location",
                                   "during recording",
                                   "during performance",
                                   "video capture",
                                   "fish",
                                   "illustration",
                                   "band logotype",
                                   "publisher logotype"};
const std::size_t kCoverTypeCount = std::size(kCoverTypes);

std::string CoverKey(const std::string& type) {
  std::string lower = type;
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (const char* known : kCoverTypes)
    if (lower == known) return std::string("Cover Art (") + known + ")";
  return "";
}

// The returned data points into the caller's value and is not a copy, so it is valid only as long
// as that buffer.
BinaryValue SplitBinaryValue(const std::u16string& key, const std::uint8_t* value, std::size_t size) {
  BinaryValue split{{}, value, size};
  static constexpr char16_t kCoverPrefix[] = u"cover art";
  // Nine is the length of "cover art"; the size test also keeps the loop from reading past a
  // shorter key.
  bool cover = key.size() >= 9;
  for (std::size_t i = 0; cover && i < 9; ++i) {
    char16_t c = key[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    cover = c == kCoverPrefix[i];
  }
  if (!cover || size == 0) return split;
  const void* zero = std::memchr(value, 0, size);
  // A cover value without a zero byte has no name, and all of it is returned as data.
  if (!zero) return split;
  const std::size_t name_bytes = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - value);
  split.name.assign(reinterpret_cast<const char*>(value), name_bytes);
  // Skips the name and its zero byte: for "a.jpg", a zero and 4 picture bytes, the name takes 5,
  // the data starts at offset 6 and its size is 10 - 5 - 1 = 4.
  split.data = value + name_bytes + 1;
  split.size = size - name_bytes - 1;
  return split;
}

std::vector<std::string> ItemValues(const std::uint8_t* value, std::size_t size) {
  // Starting with one value means that empty input gives one empty string, and a trailing zero
  // byte adds an empty value at the end.
  std::vector<std::string> values(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (value[i] == 0)
      values.emplace_back();
    else
      values.back() += static_cast<char>(value[i]);
  }
  return values;
}

std::string ExportLine(const std::string& key, const std::string& value) {
  std::string line;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const char c = key[i];
    // Only a "#" in first place is escaped, because only there would ParseImport take the line for
    // a comment. The key "#a=b" is written as "\#a\=b".
    if (c == '\\' || c == '=' || (c == '#' && i == 0)) line += '\\';
    line += c;
  }
  line += '=';
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    const std::size_t length = vxplat::Utf8SequenceLength(value.data() + i, value.size() - i);
    if (length == 0) {
      // A byte that is not UTF-8 keeps the file UTF-8 and comes back as it was.
      static constexpr char kHex[] = "0123456789abcdef";
      // Made unsigned first, since a negative char would give a negative index into kHex. Byte
      // 0xE9 becomes "\xe9".
      const auto byte = static_cast<unsigned char>(c);
      line += "\\x";
      line += kHex[byte >> 4];
      line += kHex[byte & 15];
    } else if (length > 1) {
      // A multi-byte character is copied whole; the loop's own increment then steps over its last
      // byte.
      line.append(value, i, length);
      i += length - 1;
    } else if (c == '\\')
      line += "\\\\";
    else if (c == '\n')
      line += "\\n";
    else if (c == '\r')
      line += "\\r";
    else if (c == ';')
      line += "\\;";
    else
      line += c;
  }
  return line;
}

bool ValidKey(const std::string& key) {
  if (key.empty()) return false;
  // Bytes from 0x80 up fail whether char is signed (they are below 0x20) or unsigned (they are
  // above 0x7E).
  for (char c : key)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameKey(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

}  // namespace

ImportedText ParseImport(const std::string& raw, bool split) {
  ImportedText result;
  std::string text = raw;
  // The mark goes first, so that it does not become part of the first key.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  // The choice is made for the whole file: one invalid sequence anywhere sends all of it through
  // the ANSI code page.
  if (!vxplat::IsValidUtf8(text)) {
    std::u16string wide(text.size(), u'\0');
    wide.resize(vxplat::AnsiToUtf16(text.data(), text.size(), wide.data(), wide.size()));
    text = vxplat::WideToUtf8(wide.c_str());
    result.ansi = true;
  }
  std::size_t begin = 0;
  // The number advances for skipped blank and comment lines too, so that errors name the line an
  // editor shows.
  for (int number = 1; begin < text.size(); ++number) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(begin, end - begin);
    begin = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const auto bad = [&](const std::string& why) {
      return FileError("line " + std::to_string(number) + ": " + why + ": \"" + line + "\"");
    };
    std::string key;
    std::size_t i = 0;
    for (; i < line.size() && line[i] != '='; ++i) {
      // Steps over the backslash so that the character after it is added as plain text; an escaped
      // "=" therefore does not end the key.
      if (line[i] == '\\' && i + 1 < line.size() &&
          (line[i + 1] == '\\' || line[i + 1] == '=' || (line[i + 1] == '#' && i == 0)))
        ++i;
      key += line[i];
    }
    // Reaching the end means no unescaped "=" was found. An empty value is accepted: "KEY=" gives
    // one empty string.
    if (i == line.size() || key.empty()) throw bad("not a KEY=VALUE line");
    if (!ValidKey(key)) throw bad("the key is not printable ASCII");
    std::vector<std::string> values(1);
    for (++i; i < line.size(); ++i) {
      const char c = line[i];
      const char next = i + 1 < line.size() ? line[i + 1] : '\0';
      const auto hex = [](char h) { return h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : -1; };
      // Only bytes from 0x80 up are decoded. ASCII is valid UTF-8 and needs no such escape, so
      // "\x41" stays as four characters. The digits must be lower case, as ExportLine writes them.
      if (c == '\\' && next == 'x' && i + 3 < line.size() && hex(line[i + 2]) >= 0 && hex(line[i + 3]) >= 0 &&
          ((hex(line[i + 2]) << 4) | hex(line[i + 3])) >= 0x80) {
        values.back() += static_cast<char>((hex(line[i + 2]) << 4) | hex(line[i + 3]));
        i += 3;
      } else if (c == '\\' && (next == '\\' || next == 'n' || next == 'r' || next == ';')) {
        values.back() += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        ++i;
      } else if (c == ';' && split) {
        // With split, "a; b" gives "a" and "b"; without it the semicolon is kept as text.
        values.emplace_back();
        if (next == ' ') ++i;
      } else {
        values.back() += c;
      }
    }
    // The pointer is used up before the next line can grow the vector and move its items.
    // "Artist=A" followed by "ARTIST=B" gives one item "Artist" with both values.
    ImportedItem* item = nullptr;
    for (ImportedItem& known : result.items)
      if (SameKey(known.key, key)) item = &known;
    if (!item) item = &result.items.emplace_back(ImportedItem{key, {}});
    for (std::string& value : values) item->values.push_back(std::move(value));
  }
  return result;
}

}  // namespace vodaz_cli
