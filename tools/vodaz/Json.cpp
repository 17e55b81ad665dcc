#include "tools/vodaz/Json.h"

#include <cstdio>

namespace vodaz_cli {

JsonWriter::JsonWriter() : text_("{"), open_{{'}', true}} {}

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
  for (unsigned char c : value) {
    switch (c) {
      case '"':
        text_ += "\\\"";
        break;
      case '\\':
        text_ += "\\\\";
        break;
      case '\n':
        text_ += "\\n";
        break;
      case '\r':
        text_ += "\\r";
        break;
      case '\t':
        text_ += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          text_ += escaped;
        } else {
          text_ += static_cast<char>(c);
        }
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

void JsonWriter::Print() { std::printf("%s\n", Text().c_str()); }

}  // namespace vodaz_cli
