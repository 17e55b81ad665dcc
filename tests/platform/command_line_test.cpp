// Splitting a command line as the C runtime does, knowing which arguments were quoted (Windows
// expands only unquoted wildcards), and the round trip with JoinCommandLine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

struct Expected {
  std::u16string text;
  bool quoted;
};

TEST(CommandLine, SplitsAsTheRuntimeDoes) {
  const struct {
    std::u16string line;
    std::vector<Expected> arguments;
  } cases[] = {
      {u"prog a b", {{u"prog", false}, {u"a", false}, {u"b", false}}},
      {u"  prog   a\t b  ", {{u"", false}, {u"prog", false}, {u"a", false}, {u"b", false}}},
      {u"\"C:\\Program Files\\x.exe\" \"a b\" c", {{u"C:\\Program Files\\x.exe", true}, {u"a b", true}, {u"c", false}}},
      {u"p a\\\\\"b c\"", {{u"p", false}, {u"a\\b c", true}}},  // 2n backslashes: n, and a quote
      {u"p a\\\"b", {{u"p", false}, {u"a\"b", false}}},         // 2n + 1: n and a quote
      {u"p a\\\\\\\"b", {{u"p", false}, {u"a\\\"b", false}}},
      {u"p \"a\"\"b\"", {{u"p", false}, {u"a\"b", true}}},  // "" inside quotes
      {u"p \\\\server\\share\\*.ape", {{u"p", false}, {u"\\\\server\\share\\*.ape", false}}},
      {u"p \"\"", {{u"p", false}, {u"", true}}},
      {u"p *.ape \"*.ape\" x\"*\".ape", {{u"p", false}, {u"*.ape", false}, {u"*.ape", true}, {u"x*.ape", true}}},
      {u"p trailing\\", {{u"p", false}, {u"trailing\\", false}}},
      {u"\"prog\\\" a", {{u"prog\\", true}, {u"a", false}}},  // the program's name has no escapes
  };
  for (const auto& c : cases) {
    const std::vector<vxplat::CommandLineArgument> split = vxplat::SplitCommandLine(c.line);
    ASSERT_EQ(split.size(), c.arguments.size()) << std::string(c.line.begin(), c.line.end());
    for (std::size_t i = 0; i < split.size(); ++i) {
      EXPECT_EQ(split[i].text, c.arguments[i].text) << i << ": " << std::string(c.line.begin(), c.line.end());
      EXPECT_EQ(split[i].quoted, c.arguments[i].quoted) << i << ": " << std::string(c.line.begin(), c.line.end());
    }
  }
}

TEST(CommandLine, JoinedArgumentsSplitBack) {
  const std::vector<std::u16string> arguments = {u"prog",          u"plain",       u"with space",       u"",
                                                 u"quote\"inside", u"back\\slash", u"ends\\",           u"ends space\\",
                                                 u"\\\"",          u"tab\there",   u"caf\u00e9 \u20ac", u"*.ape"};
  const std::u16string line = vxplat::JoinCommandLine(arguments.data(), arguments.size());
  const std::vector<vxplat::CommandLineArgument> split = vxplat::SplitCommandLine(line);
  ASSERT_EQ(split.size(), arguments.size());
  for (std::size_t i = 0; i < arguments.size(); ++i) EXPECT_EQ(split[i].text, arguments[i]) << i;
  EXPECT_FALSE(split.back().quoted);  // a wildcard without blanks stays unquoted, so it expands
}

}  // namespace
