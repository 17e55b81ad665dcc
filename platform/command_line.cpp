#include "platform/platform.h"

namespace vxplat {

std::u16string JoinCommandLine(const std::u16string* arguments, std::size_t count) {
  std::u16string line;
  for (std::size_t a = 0; a < count; ++a) {
    const std::u16string& argument = arguments[a];
    if (a) line += u' ';
    const bool quote = argument.empty() || argument.find_first_of(u" \t\"") != std::u16string::npos;
    if (quote) line += u'"';
    std::size_t backslashes = 0;
    for (char16_t c : argument) {
      if (c == u'\\') {
        ++backslashes;
        line += c;
        continue;
      }
      // Backslashes before a quote are doubled and the quote escaped.
      if (c == u'"') line.append(backslashes + 1, u'\\');
      backslashes = 0;
      line += c;
    }
    if (quote) {
      line.append(backslashes, u'\\');  // the closing quote must stay a quote
      line += u'"';
    }
  }
  return line;
}

}  // namespace vxplat
