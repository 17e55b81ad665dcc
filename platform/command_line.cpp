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

std::vector<CommandLineArgument> SplitCommandLine(const std::u16string& line) {
  std::vector<CommandLineArgument> arguments;
  std::size_t i = 0;
  const std::size_t n = line.size();
  const auto blank = [&](std::size_t k) { return k < n && (line[k] == u' ' || line[k] == u'\t'); };
  // The program's name: quotes only delimit it, backslashes are plain.
  {
    CommandLineArgument program;
    if (i < n && line[i] == u'"') {
      program.quoted = true;
      ++i;
      while (i < n && line[i] != u'"') program.text += line[i++];
      if (i < n) ++i;
    }
    while (i < n && !blank(i)) program.text += line[i++];
    arguments.push_back(program);
  }
  for (;;) {
    while (blank(i)) ++i;
    if (i >= n) break;
    CommandLineArgument argument;
    bool in_quotes = false;
    while (i < n && (in_quotes || !blank(i))) {
      std::size_t backslashes = 0;
      while (i < n && line[i] == u'\\') {
        ++backslashes;
        ++i;
      }
      if (i < n && line[i] == u'"') {
        // 2n backslashes and a quote: n backslashes and the quote delimits; 2n + 1: n and a quote.
        argument.text.append(backslashes / 2, u'\\');
        if (backslashes % 2 == 1) {
          argument.text += u'"';
          ++i;
        } else if (in_quotes && i + 1 < n && line[i + 1] == u'"') {
          argument.text += u'"';  // "" inside quotes: a quote, still quoted
          i += 2;
        } else {
          in_quotes = !in_quotes;
          argument.quoted = true;
          ++i;
        }
      } else {
        argument.text.append(backslashes, u'\\');
        if (i < n && (in_quotes || !blank(i))) argument.text += line[i++];
      }
    }
    arguments.push_back(argument);
  }
  return arguments;
}

}  // namespace vxplat
