// Export and import lines: every item the tag store accepts comes back byte for byte, and a
// file written by another tagger (one value a line, nothing escaped) reads as it means.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/vodaz/Command.h"
#include "tools/vodaz/TagItems.h"

namespace {

using vodaz_cli::ImportedItem;
using Values = std::vector<std::string>;

std::string Exported(const std::string& key, const Values& values) {
  std::string text;
  for (const std::string& value : values) text += vodaz_cli::ExportLine(key, value) + "\n";
  return text;
}

TEST(TagLines, EveryKeyAndValueRoundTrips) {
  const struct {
    std::string key;
    Values values;
  } cases[] = {
      {"Title", {"plain"}},
      {"A=B", {"C"}},               // an equals sign in the key
      {"#hash", {"v"}},             // a key that would read as a comment
      {"a\\=b#", {"back\\slash"}},  // backslashes in both
      {"=", {"="}},                 // nothing but an equals sign
      {" spaced key ", {" spaced value "}},
      {"Odd", {"x; y"}},  // one value with the separator in it
      {"Semi", {";", ";;", "a;b"}},
      {"Artist", {"A", "B", "C"}},      // several values
      {"Empties", {"a", "", "b", ""}},  // empty values between and after
      {"Lines", {"two\nlines\r\nhere\\n"}},
      {"Escapes", {"\\x41 \\; \\\\ \\"}},  // the escapes themselves, literally
      {"Latin1", {"caf\xE9 \xFF\x80"}},    // bytes that are not UTF-8
      {"Utf8", {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5"}},
      {"Tilde~!", {"#not a comment"}},
  };
  for (const bool split : {true, false}) {
    std::string file;
    for (const auto& c : cases) file += Exported(c.key, c.values);
    const vodaz_cli::ImportedText imported = vodaz_cli::ParseImport(file, split);
    EXPECT_FALSE(imported.ansi);
    ASSERT_EQ(imported.items.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(cases[i].key);
      EXPECT_EQ(imported.items[i].key, cases[i].key);
      EXPECT_EQ(imported.items[i].values, cases[i].values);
    }
  }
}

TEST(TagLines, ExportIsOneLineAValueWithOnlyTheNeededEscapes) {
  EXPECT_EQ(Exported("ARTIST", {"A", "B"}), "ARTIST=A\nARTIST=B\n");
  EXPECT_EQ(vodaz_cli::ExportLine("A=B", "C"), "A\\=B=C");
  EXPECT_EQ(vodaz_cli::ExportLine("#k", "#v"), "\\#k=#v");
  EXPECT_EQ(vodaz_cli::ExportLine("k#", "v"), "k#=v");
  EXPECT_EQ(vodaz_cli::ExportLine("Path", "C:\\Music"), "Path=C:\\\\Music");
  EXPECT_EQ(vodaz_cli::ExportLine("Odd", "x; y"), "Odd=x\\; y");
  EXPECT_EQ(vodaz_cli::ExportLine("Raw", "caf\xE9"), "Raw=caf\\xe9");
  EXPECT_EQ(vodaz_cli::ExportLine("Utf8", "caf\xC3\xA9"), "Utf8=caf\xC3\xA9");
}

TEST(TagLines, ImportOfAnotherTaggersFile) {
  // One value a line, field names in capitals, nothing escaped, CRLF and a byte order mark.
  const std::string file =
      "\xEF\xBB\xBFTITLE=Song\r\nARTIST=Ann\r\nARTIST=Bob\r\nartist=Cy\r\nCOMMENT=C:\\Music\\Album\r\n"
      "DESCRIPTION=x\\y=z\r\n\r\nGENRE=Rock; Pop\r\n";
  const struct {
    bool split;
    std::vector<ImportedItem> items;
  } cases[] = {
      {true,
       {{"TITLE", {"Song"}},
        {"ARTIST", {"Ann", "Bob", "Cy"}},
        {"COMMENT", {"C:\\Music\\Album"}},
        {"DESCRIPTION", {"x\\y=z"}},
        {"GENRE", {"Rock", "Pop"}}}},
      {false,
       {{"TITLE", {"Song"}},
        {"ARTIST", {"Ann", "Bob", "Cy"}},
        {"COMMENT", {"C:\\Music\\Album"}},
        {"DESCRIPTION", {"x\\y=z"}},
        {"GENRE", {"Rock; Pop"}}}},
  };
  for (const auto& c : cases) {
    const vodaz_cli::ImportedText imported = vodaz_cli::ParseImport(file, c.split);
    ASSERT_EQ(imported.items.size(), c.items.size()) << c.split;
    for (std::size_t i = 0; i < c.items.size(); ++i) {
      EXPECT_EQ(imported.items[i].key, c.items[i].key);
      EXPECT_EQ(imported.items[i].values, c.items[i].values) << c.items[i].key << " split " << c.split;
    }
  }
}

TEST(TagLines, TextInTheAnsiCodePageIsConverted) {
  const vodaz_cli::ImportedText imported = vodaz_cli::ParseImport("Artist=Caf\xE9\nEuro=\x80\n", true);
  EXPECT_TRUE(imported.ansi);
  ASSERT_EQ(imported.items.size(), 2u);
  EXPECT_EQ(imported.items[0].values, Values{"Caf\xC3\xA9"});
  EXPECT_EQ(imported.items[1].values, Values{"\xE2\x82\xAC"});
}

TEST(TagLines, BrokenLinesAreRefusedByNumber) {
  const struct {
    std::string file;
    std::string message;
  } cases[] = {
      {"A=1\nno equals sign\n", "line 2: not a KEY=VALUE line"},
      {"=value\n", "line 1: not a KEY=VALUE line"},
      {"\\=\n", "line 1: not a KEY=VALUE line"},  // the only equals sign is escaped
      {"A=1\n\nK\x01=v\n", "line 3: the key is not printable ASCII"},
  };
  for (const auto& c : cases) {
    try {
      vodaz_cli::ParseImport(c.file, true);
      ADD_FAILURE() << "accepted: " << c.file;
    } catch (const vodaz_cli::FileError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(TagLines, ItemValuesCutAtEveryZeroByte) {
  const struct {
    std::string bytes;
    Values values;
  } cases[] = {{"a", {"a"}},
               {std::string("a\0b", 3), {"a", "b"}},
               {std::string("a\0", 2), {"a", ""}},
               {std::string("\0\0", 2), {"", "", ""}}};
  for (const auto& c : cases)
    EXPECT_EQ(vodaz_cli::ItemValues(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()), c.values);
}

}  // namespace
