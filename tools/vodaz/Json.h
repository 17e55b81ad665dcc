// One JSON object per line, for --json: what scripts read instead of the listing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vodaz_cli {

// Builds one object; values nest through Object/Array and End.
class JsonWriter {
 public:
  JsonWriter();
  JsonWriter& Key(const std::string& key);
  JsonWriter& String(const std::string& value);  // UTF-8
  JsonWriter& Number(std::int64_t value);
  // A number written as `literal` (digits, sign, point: the caller formats it).
  JsonWriter& NumberText(const std::string& literal);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();
  JsonWriter& Object();
  JsonWriter& Array();
  JsonWriter& End();
  // Shorthands for a member.
  JsonWriter& Field(const std::string& key, const std::string& value) { return Key(key).String(value); }
  JsonWriter& Field(const std::string& key, std::int64_t value) { return Key(key).Number(value); }
  JsonWriter& Flag(const std::string& key, bool value) { return Key(key).Bool(value); }

  // Closes what is open and prints the object on its own line on the standard output.
  void Print();
  std::string Text();

 private:
  void BeforeValue();
  void AppendQuoted(const std::string& text);

  std::string text_;
  struct Open {
    char closer;
    bool first;  // no member written yet
  };
  std::vector<Open> open_;
  bool after_key_ = false;
};

}  // namespace vodaz_cli
