// Track file names: whatever a sheet's texts hold, each name is one safe file name in the
// output folder, on both platforms, and no two tracks share one.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "tools/vodaz/TrackNames.h"

namespace {

using vodaz_cli::TrackNameFields;

// Builds file names from track texts with `TrackFileNames` and checks that they are fit for a file
// system, bounded in length and different from each other. `NameOf` makes the name of a single
// track, number 3, for the tests of one text or format. The last test passes a whole list in one
// call, because names are kept apart only within the list they are made from.
std::string NameOf(const std::string& title, const std::string& format = "%t") {
  return vodaz_cli::TrackFileNames(format, {TrackNameFields{3, title, "Artist", "Album"}}, ".wav")[0];
}

TEST(TrackNames, TextsThatWouldSteerThePathOrBreakWindows) {
  // Separators and reserved characters become "_", control characters vanish, and blanks and dots
  // at the ends go: "../../x" turns into ".._.._x" and then "_.._x". If nothing is left, the track
  // number makes the name. The C1 literal is split because "\x9B31" would be read as one escape.
  const std::pair<std::string, std::string> cases[] = {
      {"../../x", "_.._x.wav"},
      {"..", "Track 3.wav"},
      {"C:\\x", "C__x.wav"},
      {"/etc/x", "_etc_x.wav"},
      {"\\\\server\\share", "__server_share.wav"},
      {"a:b*c?\"<>|d", "a_b_c_____d.wav"},
      {"CON", "_CON.wav"},
      {"nul.txt", "_nul.txt.wav"},
      {"Com1 ", "_Com1.wav"},
      {"LPT9", "_LPT9.wav"},
      {"COM10", "COM10.wav"},  // not a device
      {"Console", "Console.wav"},
      {"  .hidden. ", "hidden.wav"},
      {"tab\there\nline\x7f", "tabhereline.wav"},
      {"c1 \xC2\x9B"
       "31m",
       "c1 31m.wav"},  // U+009B, the C1 escape
      {"", "Track 3.wav"},
      {"...", "Track 3.wav"},
      {"Ночь / 夜", "Ночь _ 夜.wav"},
  };
  for (const auto& [title, name] : cases) EXPECT_EQ(NameOf(title), name) << title;
}

TEST(TrackNames, FormatsAndLength) {
  EXPECT_EQ(NameOf("Song", vodaz_cli::kDefaultNameFormat), "03 - Song.wav");
  // A slash in the format is replaced too, so a format cannot put files into folders.
  EXPECT_EQ(NameOf("Song", "%A/%n %a - %t 100%%"), "Album_03 Artist - Song 100%.wav");
  // Cut at a character boundary: two-byte characters, 180 bytes before the extension.
  std::string long_title;
  for (int i = 0; i < 300; ++i) long_title += "é";
  const std::string name = NameOf(long_title);
  // 600 bytes of title are cut to 180, which is 90 whole characters, and the extension's four
  // bytes come on top.
  EXPECT_EQ(name.size(), vodaz_cli::kMaxTrackNameBytes + 4);
  EXPECT_EQ(name.substr(0, 4), "éé");
  EXPECT_EQ(NameOf(std::string(500, 'x') + "."), std::string(vodaz_cli::kMaxTrackNameBytes, 'x') + ".wav");
  EXPECT_NO_THROW(vodaz_cli::CheckNameFormat("%n %t %a %A %%"));
  for (const char* bad : {"%x", "%", "a %"})
    EXPECT_THROW(vodaz_cli::CheckNameFormat(bad), std::invalid_argument) << bad;
}

TEST(TrackNames, NoTwoTracksOnOneName) {
  const std::string long_title(300, 'y');
  const std::vector<TrackNameFields> tracks = {
      {1, "Same", "", ""},     {2, "same", "", ""},     {3, "SAME", "", ""}, {4, "Same (2)", "", ""},
      {5, long_title, "", ""}, {6, long_title, "", ""}, {7, "a/b", "", ""},  {8, "a\\b", "", ""},
  };
  const std::vector<std::string> names = vodaz_cli::TrackFileNames("%t", tracks, ".apl");
  ASSERT_EQ(names.size(), tracks.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_LE(names[i].size(), vodaz_cli::kMaxTrackNameBytes + 4) << names[i];
    for (std::size_t k = 0; k < i; ++k) {
      // Names are compared without case, as Windows file systems do by default: "Same" and "same"
      // would be one file there.
      std::string a = names[i], b = names[k];
      // `tolower` is undefined for negative values, hence the cast to unsigned char.
      for (char& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      for (char& c : b) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      EXPECT_NE(a, b) << names[i] << " and " << names[k];
    }
  }
  EXPECT_EQ(names[0], "Same.apl");
  EXPECT_EQ(names[1], "same (2).apl");
  EXPECT_EQ(names[2], "SAME (3).apl");
  // "Same (2)" is already taken by track 2 but for case, so the suffix is added to the whole
  // title.
  EXPECT_EQ(names[3], "Same (2) (2).apl");
  // The suffix counts towards the limit: its four bytes are taken from the title.
  EXPECT_EQ(names[5], std::string(vodaz_cli::kMaxTrackNameBytes - 4, 'y') + " (2).apl");
  EXPECT_EQ(names[7], "a_b (2).apl");
}

}  // namespace
