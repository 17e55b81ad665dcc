/*
 * Builds one JSON object as text, appended piece by piece to a single string. A stack of open
 * containers, the outer object at its bottom, holds each one's closing character and whether it
 * still lacks a member. Keys and values pass through one gate that places commas from the top of
 * that stack. Taking the text closes whatever is open, so it comes after the last member.
 */
#include "tools/vodaz/Json.h"

#include <cstdio>

#include "platform/utf.h"
#include "tools/vodaz/Command.h"

namespace vodaz_cli {

JsonWriter::JsonWriter() : text_("{"), open_{{'}', true}} {}

// Needs an open container, since it reads the top of open_. A value after a key takes no comma,
// because the key already passed here: Key a, Number 1, Key b gives {"a":1,"b":.
void JsonWriter::BeforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!open_.back().first) text_ += ",";
  open_.back().first = false;
}

void JsonWriter::AppendQuoted(const std::string& value) {
  text_ += '"';
  for (std::size_t i = 0; i < value.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(value[i]);
    char escaped[8];
    if (c == '"') {
      text_ += "\\\"";
    } else if (c == '\\') {
      text_ += "\\\\";
    } else if (c == '\n') {
      text_ += "\\n";
    } else if (c == '\r') {
      text_ += "\\r";
    } else if (c == '\t') {
      text_ += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      text_ += escaped;
    } else if (c < 0x80) {
      text_ += static_cast<char>(c);
    } else if (const std::size_t length = vxplat::Utf8SequenceLength(value.data() + i, value.size() - i)) {
      text_.append(value, i, length);
      // The loop's own ++i steps over the sequence's last byte.
      i += length - 1;
    } else {
      // A byte that is not UTF-8 (a file name in another encoding) is written as the lone
      // surrogate that carries it through UTF-16 (U+DC80 + byte - 0x80), so the object stays
      // valid JSON and a reader can restore the byte (Python: surrogateescape).
      std::snprintf(escaped, sizeof escaped, "\\u%04x", 0xDC00 + c);
      text_ += escaped;
    }
  }
  text_ += '"';
}

JsonWriter& JsonWriter::Key(const std::string& key) {
  BeforeValue();
  AppendQuoted(key);
  text_ += ":";
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(const std::string& value) {
  BeforeValue();
  AppendQuoted(value);
  return *this;
}

JsonWriter& JsonWriter::Number(std::int64_t value) {
  BeforeValue();
  text_ += std::to_string(value);
  return *this;
}

// The literal goes in unquoted and unchecked, so it must already be a valid JSON number.
JsonWriter& JsonWriter::NumberText(const std::string& literal) {
  BeforeValue();
  text_ += literal;
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  BeforeValue();
  text_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue();
  text_ += "null";
  return *this;
}

JsonWriter& JsonWriter::Object() {
  BeforeValue();
  text_ += "{";
  // Pushed after BeforeValue, so that the comma and the cleared first flag belong to the enclosing
  // container.
  open_.push_back({'}', true});
  return *this;
}

JsonWriter& JsonWriter::Array() {
  BeforeValue();
  text_ += "[";
  open_.push_back({']', true});
  return *this;
}

JsonWriter& JsonWriter::End() {
  if (!open_.empty()) {
    text_ += open_.back().closer;
    open_.pop_back();
  }
  return *this;
}

std::string JsonWriter::Text() {
  while (!open_.empty()) End();
  return text_;
}

void JsonWriter::Print() { Out("%s\n", Text().c_str()); }

}  // namespace vodaz_cli
