// The CUE-sheet reader: keywords and values as rippers write them, encodings, line ends, the
// errors it gives (with their lines) and the track layout over an image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/CueSheet.h"

namespace {

using APE::CueEncoding;
using APE::CueLayoutOptions;
using APE::CueMessage;
using APE::CueSheet;
using APE::CueTextOptions;

// Feeds the bytes of CUE sheets to `ParseCueSheet`, then some of the parsed sheets to
// `LayOutTracks`, and compares the results with values worked out by hand. Sheets that must be
// accepted go through `Parse`, which returns the sheet with its warnings, and those that must be
// refused go through `ParseError`, which returns the message and its line. Times in a sheet are
// minutes, seconds and frames of 1/75 second, held as a count of frames until the layout turns
// them into blocks at the image's sample rate. The tests share only the constant sheet `kEac` and
// the helpers, so they can run in any order.
CueSheet Parse(const std::string& bytes, CueTextOptions options = {}) {
  CueSheet sheet;
  CueMessage error;
  EXPECT_TRUE(APE::ParseCueSheet(bytes.data(), bytes.size(), options, &sheet, &error))
      << "line " << error.line << ": " << error.text;
  return sheet;
}

CueMessage ParseError(const std::string& bytes, CueTextOptions options = {}) {
  CueSheet sheet;
  CueMessage error;
  EXPECT_FALSE(APE::ParseCueSheet(bytes.data(), bytes.size(), options, &sheet, &error));
  return error;
}

// Replaces every occurrence, left to right. `from` must not be empty: an empty string is found at
// every position and the loop would not end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text. With "\n" to "\r\n" it would otherwise find the
  // "\n" it has just put in, again and again.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// An EAC-style sheet (our own): disc REMs, catalogue, a hidden track, pregaps, flags, ISRC.
const std::string kEac =
    "REM GENRE \"Chamber Pop\"\n"
    "REM DATE 1998\n"
    "REM DISCID 8A0B4C0D\n"
    "REM COMMENT \"ExactAudioCopy v1.6\"\n"
    "REM DISCNUMBER 2\n"
    "REM TOTALDISCS 3\n"
    "REM REPLAYGAIN_ALBUM_GAIN -6.20 dB\n"
    "REM REPLAYGAIN_ALBUM_PEAK 0.988525\n"
    "CATALOG 0724384960650\n"
    "PERFORMER \"The Gliding Owls\"\n"
    "TITLE \"Lanterns Over Quay Street\"\n"
    "CDTEXTFILE \"Lanterns.cdt\"\n"
    "FILE \"Lanterns Over Quay Street.wav\" WAVE\n"
    "  TRACK 01 AUDIO\n"
    "    TITLE \"Tidewater\"\n"
    "    PERFORMER \"Owl Soloist\"\n"
    "    SONGWRITER \"M. Okafor\"\n"
    "    ISRC GBAYE9800011\n"
    "    REM REPLAYGAIN_TRACK_GAIN -5.81 dB\n"
    "    REM REPLAYGAIN_TRACK_PEAK 0.912170\n"
    "    INDEX 00 00:00:00\n"
    "    INDEX 01 00:32:10\n"
    "  TRACK 02 AUDIO\n"
    "    TITLE \"Paper Boats\"\n"
    "    FLAGS DCP PRE\n"
    "    INDEX 00 03:58:40\n"
    "    INDEX 01 04:00:00\n"
    "  TRACK 03 AUDIO\n"
    "    TITLE \"Ninth Harbour\"\n"
    "    PREGAP 00:02:00\n"
    "    POSTGAP 00:01:00\n"
    "    INDEX 01 07:12:33\n";

TEST(CueSheetRead, EveryKeywordOfARipperSheet) {
  const CueSheet sheet = Parse(kEac);
  EXPECT_EQ(sheet.title, u"Lanterns Over Quay Street");
  EXPECT_EQ(sheet.performer, u"The Gliding Owls");
  EXPECT_EQ(sheet.catalog, u"0724384960650");
  EXPECT_EQ(sheet.cdtextfile, u"Lanterns.cdt");
  // `Rem` gives null for a name the sheet lacks, so the test has to stop here before the pointer
  // is followed.
  ASSERT_NE(sheet.Rem("GENRE"), nullptr);
  EXPECT_EQ(*sheet.Rem("GENRE"), u"Chamber Pop");
  EXPECT_EQ(*sheet.Rem("DATE"), u"1998");
  EXPECT_EQ(*sheet.Rem("DISCID"), u"8A0B4C0D");
  EXPECT_EQ(*sheet.Rem("COMMENT"), u"ExactAudioCopy v1.6");
  EXPECT_EQ(*sheet.Rem("DISCNUMBER"), u"2");
  EXPECT_EQ(*sheet.Rem("TOTALDISCS"), u"3");
  // An unquoted REM value runs to the end of its line, so the unit after the blank belongs to it.
  EXPECT_EQ(*sheet.Rem("REPLAYGAIN_ALBUM_GAIN"), u"-6.20 dB");
  ASSERT_EQ(sheet.files.size(), 1u);
  EXPECT_EQ(sheet.files[0].name, u"Lanterns Over Quay Street.wav");
  EXPECT_EQ(sheet.files[0].type, "WAVE");
  ASSERT_EQ(sheet.tracks.size(), 3u);
  const APE::CueTrack& one = sheet.tracks[0];
  EXPECT_EQ(one.number, 1);
  EXPECT_TRUE(one.audio);
  EXPECT_EQ(one.title, u"Tidewater");
  EXPECT_EQ(one.performer, u"Owl Soloist");
  EXPECT_EQ(one.songwriter, u"M. Okafor");
  EXPECT_EQ(one.isrc, u"GBAYE9800011");
  ASSERT_NE(APE::FindRem(one.rem, "REPLAYGAIN_TRACK_PEAK"), nullptr);
  EXPECT_EQ(*APE::FindRem(one.rem, "REPLAYGAIN_TRACK_PEAK"), u"0.912170");
  EXPECT_EQ(APE::FindRem(sheet.rem, "REPLAYGAIN_TRACK_PEAK"), nullptr);  // the track's, not the disc's
  ASSERT_EQ(one.indexes.size(), 2u);
  // 00:32:10 is 32 seconds of 75 frames and 10 more: 2410 frames.
  EXPECT_EQ(one.Index(1)->frames, 32 * 75 + 10);
  // Lines count from 1 over the whole sheet: thirteen disc lines up to FILE, then the ninth line
  // of track 1.
  EXPECT_EQ(one.Index(1)->line, 22);
  EXPECT_EQ(sheet.tracks[1].flags, (std::vector<std::string>{"DCP", "PRE"}));
  EXPECT_EQ(sheet.tracks[2].pregap, 150);
  EXPECT_EQ(sheet.tracks[2].postgap, 75);
  // A PREGAP line fills only `pregap`; it does not make up an INDEX 00.
  EXPECT_EQ(sheet.tracks[2].Index(0), nullptr);
  // The streamed text is evaluated only when the check fails, so `warnings[0]` is read only if
  // there is one.
  EXPECT_TRUE(sheet.warnings.empty()) << sheet.warnings[0].text;
}

TEST(CueSheetRead, LineEndsBlanksAndCaseDoNotMatter) {
  // The third variant ends each line in blanks and turns four-space indents into tabs. The fourth
  // also gives keywords of mixed case, as CDTEXTFILE becomes CDTEXTfile. The last one puts its
  // mark behind the final line end, where it must not count as one more line with an unknown
  // keyword.
  const std::string variants[] = {
      Replace(kEac, "\n", "\r\n"),
      Replace(kEac, "\n", "\r"),
      Replace(Replace(kEac, "\n", " \t\r\n"), "    ", "\t"),
      Replace(Replace(Replace(Replace(kEac, "INDEX", "index"), "TRACK", "Track"), "TITLE", "title"), "FILE", "file"),
      kEac + "\x1a",  // a DOS end-of-file mark
  };
  const CueSheet reference = Parse(kEac);
  for (const std::string& text : variants) {
    const CueSheet sheet = Parse(text);
    // Must stop on a mismatch, because the loop uses one index for both track lists.
    ASSERT_EQ(sheet.tracks.size(), reference.tracks.size());
    for (std::size_t i = 0; i < sheet.tracks.size(); ++i) {
      EXPECT_EQ(sheet.tracks[i].title, reference.tracks[i].title);
      EXPECT_EQ(sheet.tracks[i].indexes.size(), reference.tracks[i].indexes.size());
      EXPECT_EQ(sheet.tracks[i].Index(1)->frames, reference.tracks[i].Index(1)->frames);
      EXPECT_EQ(sheet.tracks[i].Index(1)->line, reference.tracks[i].Index(1)->line);
    }
    EXPECT_EQ(sheet.files[0].name, reference.files[0].name);
    EXPECT_TRUE(sheet.warnings.empty()) << sheet.warnings[0].text;
  }
}

// Without quotes the last word of a FILE line is the type and what stands before it is the name:
// inner blanks are kept, the run of blanks before WAVE is not. Numbers need no leading zeros, so
// 0:2:3 is 2 * 75 + 3 = 153 frames.
TEST(CueSheetRead, BareValues) {
  const CueSheet sheet = Parse(
      "FILE My Disc Image.ape   WAVE\n"
      "TRACK 1 AUDIO\n"
      "TITLE A bare title, with commas\n"
      "PERFORMER Solo\n"
      "INDEX 1 0:2:3\n");
  EXPECT_EQ(sheet.files[0].name, u"My Disc Image.ape");
  EXPECT_EQ(sheet.files[0].type, "WAVE");
  EXPECT_EQ(sheet.tracks[0].title, u"A bare title, with commas");
  EXPECT_EQ(sheet.tracks[0].performer, u"Solo");
  EXPECT_EQ(sheet.tracks[0].Index(1)->frames, 2 * 75 + 3);
}

// Each sheet has one flaw that the reader can live with: `Parse` still demands success, and the
// flaw must give exactly one warning. The keyword is quoted without its indent, as the second case
// shows.
TEST(CueSheetRead, WarningsNameTheirLines) {
  struct Case {
    const char* text;
    int line;
    const char* says;
  } cases[] = {
      {"FILE a.wav WAVE\nTRACK 01 AUDIO\nFROBNICATE 1\nINDEX 01 00:00:00\n", 3, "unknown keyword `FROBNICATE`"},
      {"FILE a.wav WAVE\nTRACK 01 AUDIO\n \t FROB\nINDEX 01 00:00:00\n", 3, "unknown keyword `FROB`"},
      {"FILE a.wav WAVE\nTRACK 01 AUDIO\nTITLE \"open\nINDEX 01 00:00:00\n", 3, "quote is not closed"},
      {"FILE a.wav WAVE\nTRACK 01 AUDIO\nISRC 123\nINDEX 01 00:00:00\n", 3, "not 12 characters"},
      {"CATALOG 12AB\nFILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", 1, "not 13 digits"},
      {"FILE a.wav\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", 1, "FILE without a type"},
      {"FILE a.wav WAVE\nTRACK 01\nINDEX 01 00:00:00\n", 2, "taken as AUDIO"},
      {"PREGAP 00:01:00\nFILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", 1, "PREGAP before the first TRACK"},
  };
  for (const Case& c : cases) {
    const CueSheet sheet = Parse(c.text);
    // More than a count: it keeps `warnings[0]` below from being read out of an empty list.
    ASSERT_EQ(sheet.warnings.size(), 1u) << c.text;
    EXPECT_EQ(sheet.warnings[0].line, c.line) << c.text;
    EXPECT_NE(sheet.warnings[0].text.find(c.says), std::string::npos) << sheet.warnings[0].text;
  }
}

TEST(CueSheetRead, BadInputIsRefusedWithItsLine) {
  const std::string ok_head = "FILE a.wav WAVE\nTRACK 01 AUDIO\n";
  struct Case {
    std::string text;
    int line;
    const char* says;
  } cases[] = {
      {ok_head + "INDEX 01 99:99:99\n", 3, "index time `99:99:99`"},
      {ok_head + "INDEX 01 00:60:00\n", 3, "seconds below 60"},
      {ok_head + "INDEX 01 00:00:75\n", 3, "frames below 75"},
      {ok_head + "INDEX 01 -1:00:00\n", 3, "index time `-1:00:00`"},
      {ok_head + "INDEX 01 00:00\n", 3, "mm:ss:ff"},
      {ok_head + "INDEX -1 00:00:00\n", 3, "index number `-1`"},
      {ok_head + "INDEX 100 00:00:00\n", 3, "index number `100`"},
      {ok_head + "INDEX 01 00:00:00\nINDEX 01 00:01:00\n", 4, "index numbers must increase"},
      {ok_head + "INDEX 01 00:00:00\nTRACK 01 AUDIO\n", 4, "track numbers must increase"},
      {"FILE a.wav WAVE\nTRACK 0 AUDIO\n", 2, "track number `0`"},
      {"FILE a.wav WAVE\nTRACK 100 AUDIO\n", 2, "track number `100`"},
      {"FILE a.wav WAVE\nTRACK -3 AUDIO\n", 2, "track number `-3`"},
      {"TRACK 01 AUDIO\n", 1, "TRACK before the first FILE"},
      {"FILE a.wav WAVE\nINDEX 01 00:00:00\n", 2, "INDEX before the first TRACK"},
      {"FILE \"\" WAVE\n", 1, "FILE without a name"},
      {ok_head + "PREGAP 1:2\n", 3, "PREGAP time"},
      {ok_head + std::string("TITLE a\0b\n", 10), 3, "a NUL byte"},
      {ok_head + "TITLE \x1b[31mred\n", 3, "control character 0x1B"},
      {ok_head + std::string(5000, 'x') + "\n", 3, "longer than 4096"},
      {"FILE a.wav WAVE\n", 0, "no TRACK line"},
      {"", 0, "not a CUE sheet"},
      {"just some text\n", 0, "not a CUE sheet"},
  };
  for (const Case& c : cases) {
    const CueMessage error = ParseError(c.text);
    EXPECT_EQ(error.line, c.line) << c.text;
    EXPECT_NE(error.text.find(c.says), std::string::npos) << error.text;
  }
}

TEST(CueSheetRead, SizesAreBounded) {
  // A hundred thousand tracks, each on its own FILE: refused at the first one too many.
  std::string many = "FILE a.wav WAVE\n";
  // The loop stops 64 bytes short of the size limit, so that the sheet is refused for its tracks
  // and not for its size. At 32 bytes or more a track this happens well before 100000. All the
  // tracks stand under the one FILE line.
  for (int i = 1; i <= 100000 && many.size() + 64 < APE::kMaxCueSheetBytes; ++i)
    many += "TRACK " + std::to_string(i) + " AUDIO\nINDEX 01 00:00:00\n";
  const CueMessage tracks = ParseError(many);
  EXPECT_EQ(tracks.line, 2 + 2 * 99);
  EXPECT_NE(tracks.text.find("more than 99 tracks"), std::string::npos) << tracks.text;

  std::string files;
  for (int i = 0; i < 120; ++i) files += "FILE f" + std::to_string(i) + ".wav WAVE\n";
  // One FILE a line: 99 are taken and the hundredth is refused.
  EXPECT_EQ(ParseError(files).line, 100);

  // One byte over the limit. The sheet holds nothing but blanks, so the message also shows that
  // size is judged before content.
  const std::string huge(APE::kMaxCueSheetBytes + 1, ' ');
  const CueMessage size = ParseError(huge);
  EXPECT_NE(size.text.find("larger than 1 MiB"), std::string::npos) << size.text;

  // Megabyte lines: refused, not held.
  const CueMessage line = ParseError("FILE a.wav WAVE\nTITLE " + std::string(APE::kMaxCueSheetBytes - 64, 'x'));
  EXPECT_EQ(line.line, 2);

  // Warnings stop growing: the rest are counted.
  std::string noisy = "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n";
  // Each of these lines is an unknown keyword and gives one warning, 500 in all.
  for (int i = 0; i < 500; ++i) noisy += "NOISE\n";
  const CueSheet sheet = Parse(noisy);
  EXPECT_EQ(sheet.warnings.size(), APE::kMaxCueWarnings);
  // Kept and dropped warnings must add up to 500: none is lost without being counted.
  EXPECT_EQ(sheet.warnings_dropped, 500 - APE::kMaxCueWarnings);
}

// A small sheet with one title in the encoding under test.
std::string TitledSheet(const std::string& title_bytes) {
  // All but the title is ASCII, which reads the same in UTF-8 and in the code pages used here, so
  // the title's bytes alone decide what encoding is found.
  return "FILE \"Range.wav\" WAVE\r\nTRACK 01 AUDIO\r\nTITLE \"" + title_bytes + "\"\r\nINDEX 01 00:00:00\r\n";
}

// Writes UTF-16 units as bytes by shifting, so the result does not depend on the byte order of the
// machine. Units are not checked: a surrogate without its partner goes out as it is, which the
// test of invalid text needs.
std::string Utf16(const std::u16string& text, bool big_endian, bool bom) {
  std::string out;
  if (bom) out += big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t c : text) {
    const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
    // The braces make a string of exactly two chars. For ASCII one of them is zero, and it must
    // stay in the output.
    out += big_endian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

TEST(CueSheetText, Encodings) {
  // The whole sheet and not just a title, because in UTF-16 the keywords are two bytes a character
  // too. The musical note lies above U+FFFF and so takes a surrogate pair.
  const std::u16string sheet16 =
      u"FILE \"Range.wav\" WAVE\r\nTRACK 01 AUDIO\r\nTITLE \"Ночь 夜 🎵\"\r\nINDEX 01 00:00:00\r\n";
  CueTextOptions cp1251;
  // A code page alone is a fallback, for bytes that are not valid UTF-8.
  cp1251.code_page = 1251;
  CueTextOptions sjis;
  sjis.code_page = 932;
  CueTextOptions forced;
  forced.code_page = 1251;
  // Puts the code page before the UTF-8 check, so even valid UTF-8 is read with it.
  forced.force_code_page = true;
  // In the forced case the bytes D0 A0 are the one letter U+0420 in UTF-8, but that letter and a
  // no-break space in 1251, so the no-break space is what shows which reading was used. In the 932
  // case five bytes give three characters: two of two bytes and one of a single byte.
  struct Case {
    const char* name;
    std::string bytes;
    CueTextOptions options;
    CueEncoding encoding;
    std::uint32_t code_page;
    std::u16string title;
  } cases[] = {
      {"UTF-8", TitledSheet("Ночь 夜 \xF0\x9F\x8E\xB5"), {}, CueEncoding::kUtf8, 0, u"Ночь 夜 🎵"},
      {"UTF-8 BOM", "\xEF\xBB\xBF" + TitledSheet("Ночь"), {}, CueEncoding::kUtf8Bom, 0, u"Ночь"},
      {"UTF-16LE BOM", Utf16(sheet16, false, true), {}, CueEncoding::kUtf16LE, 0, u"Ночь 夜 🎵"},
      {"UTF-16BE BOM", Utf16(sheet16, true, true), {}, CueEncoding::kUtf16BE, 0, u"Ночь 夜 🎵"},
      {"UTF-16LE bare", Utf16(sheet16, false, false), {}, CueEncoding::kUtf16LE, 0, u"Ночь 夜 🎵"},
      // Windows-1252 by default: bytes that are not UTF-8.
      {"1252", TitledSheet("Caf\xE9 \x80 \x81"), {}, CueEncoding::kCodePage, 1252, u"Café € \u0081"},
      // "Первый снег" in Windows-1251.
      {"1251", TitledSheet("\xCF\xE5\xF0\xE2\xFB\xE9 \xF1\xED\xE5\xE3"), cp1251, CueEncoding::kCodePage, 1251,
       u"Первый снег"},
      // "潮風" and a half-width katakana in Shift-JIS.
      {"932", TitledSheet("\x92\xAA\x95\x97\xB1"), sjis, CueEncoding::kCodePage, 932, u"潮風ｱ"},
      // Valid UTF-8 read as the code page on request: "Ð" is 0xD0 in 1251's "Р".
      {"forced", TitledSheet("\xD0\xA0"), forced, CueEncoding::kCodePage, 1251, u"Р\u00A0"},
  };
  for (const Case& c : cases) {
    const CueSheet sheet = Parse(c.bytes, c.options);
    EXPECT_EQ(sheet.encoding, c.encoding) << c.name;
    // The page is 0 for the Unicode encodings; only `kCodePage` carries a number.
    EXPECT_EQ(sheet.code_page, c.code_page) << c.name;
    ASSERT_EQ(sheet.tracks.size(), 1u) << c.name;
    EXPECT_EQ(sheet.tracks[0].title, c.title) << c.name;
    // Byte 0x81 has no character in Windows-1252 and passes as U+0081, which does not count as a
    // replacement.
    EXPECT_FALSE(sheet.replaced) << c.name;
  }
}

// Broken text does not make the sheet fail. What cannot be decoded becomes U+FFFD, `replaced` is
// set and a warning names the encoding. The flaws are a UTF-8 lead byte followed by a blank, a
// high surrogate without its partner, and half of a Shift-JIS pair.
TEST(CueSheetText, InvalidTextIsReplacedAndSaid) {
  CueTextOptions sjis;
  sjis.code_page = 932;
  struct Case {
    std::string bytes;
    CueTextOptions options;
    const char* says;
  } cases[] = {
      {"\xEF\xBB\xBF" + TitledSheet("bad \xC3 byte"), {}, "not valid UTF-8 with BOM"},
      {Utf16(u"FILE a.wav WAVE\nTRACK 01 AUDIO\nTITLE \xD800x\nINDEX 01 00:00:00\n", false, true), {}, "UTF-16LE"},
      {TitledSheet("\x82\xFF"), sjis, "Shift-JIS (932)"},  // a lead byte without its trail byte
  };
  for (const Case& c : cases) {
    const CueSheet sheet = Parse(c.bytes, c.options);
    EXPECT_TRUE(sheet.replaced);
    ASSERT_FALSE(sheet.warnings.empty());
    EXPECT_EQ(sheet.warnings[0].line, 0);
    EXPECT_NE(sheet.warnings[0].text.find(c.says), std::string::npos) << sheet.warnings[0].text;
    EXPECT_NE(sheet.tracks[0].title.find(u'\uFFFD'), std::u16string::npos);
  }
  CueTextOptions unknown;
  // An unknown page is an error, with no fall back to the default. The byte E9 matters here: it is
  // not valid UTF-8, so the page is really needed.
  unknown.code_page = 4242;
  EXPECT_NE(ParseError(TitledSheet("\xE9"), unknown).text.find("code page 4242"), std::string::npos);
}

// Names match whatever their case, several names may lead to one page, and 0 means not known. A
// plain number is no exception: 1249 gives 0, and so does one too long for 32 bits.
TEST(CueSheetText, CodePageNames) {
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"1251", 1251},      {"cp1250", 1250}, {"windows-1253", 1253}, {"Shift-JIS", 932}, {"sjis", 932},
      {"shift_jis", 932},  {"GBK", 936},     {"cp936", 936},         {"euc-kr", 949},    {"949", 949},
      {"big5", 950},       {"latin1", 1252}, {"utf-9", 0},           {"1249", 0},        {"", 0},
      {"123456789012", 0},
  };
  for (const auto& [name, page] : cases) EXPECT_EQ(APE::CueCodePageByName(name), page) << name;
}

// Blocks are frames * rate / 75, rounded to the nearest. There are no ties to settle, as 75 is odd
// and no remainder is exactly half of it. At 44100 a frame is 588 blocks with nothing left over.
// The case of 9999 minutes gives about 115 thousand million blocks, which needs 64-bit arithmetic.
TEST(CueSheetTime, FramesToBlocks) {
  struct Case {
    std::int64_t frames, rate, blocks;
  } cases[] = {
      {1, 44100, 588},
      {75, 44100, 44100},
      {74 * 75 + 74, 44100, (74 * 75 + 74) * 588},
      {1, 48000, 640},
      {3, 48000, 1920},
      {1, 96000, 1280},
      {1, 32000, 427},  // 426 2/3 rounds up
      {2, 32000, 853},  // 853 1/3 rounds down
      {1, 22050, 294},
      {1, 8000, 107},  // 106 2/3
      {9999LL * 60 * 75, 192000, 9999LL * 60 * 192000},
      {0, 44100, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(APE::CueFramesToBlocks(c.frames, c.rate), c.blocks) << c.frames << "@" << c.rate;
  EXPECT_EQ(APE::CueTimeText(32 * 75 + 10), "00:32:10");
  // Minutes are not carried into hours and may take more than two digits.
  EXPECT_EQ(APE::CueTimeText(125 * 60 * 75 + 74), "125:00:74");
}

struct Expected {
  int number;
  std::int64_t start_frames, finish_frames;  // finish -1: the image's end
};

// `total` is in blocks while `expected` is in frames, and the factor 588 fits 44100 Hz only. A
// wrong number of ranges leaves just this helper; the calling test goes on.
void ExpectRanges(const APE::CueLayout& layout, std::int64_t total, const std::vector<Expected>& expected,
                  const char* name) {
  ASSERT_EQ(layout.ranges.size(), expected.size()) << name;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(layout.ranges[i].number, expected[i].number) << name << " #" << i;
    EXPECT_EQ(layout.ranges[i].start, expected[i].start_frames * 588) << name << " #" << i;
    EXPECT_EQ(layout.ranges[i].finish, expected[i].finish_frames < 0 ? total : expected[i].finish_frames * 588)
        << name << " #" << i;
  }
}

TEST(CueSheetLayout, PregapsAndTheHiddenTrack) {
  const CueSheet sheet = Parse(kEac);
  const std::int64_t total = 10 * 60 * 44100;
  // In frames: t1 is 2410, t2_0 is 17890, t2 is 18000 and t3 is 32433.
  const std::int64_t t1 = 32 * 75 + 10, t2_0 = (3 * 60 + 58) * 75 + 40, t2 = 4 * 60 * 75, t3 = (7 * 60 + 12) * 75 + 33;
  const APE::CueLayout by_default = APE::LayOutTracks(sheet, 0, 44100, total, {});
  // The audio before track 1's INDEX 01 becomes a range of its own with number 0. Each other track
  // starts at its INDEX 01, so a pregap plays at the end of the track before.
  ExpectRanges(by_default, total, {{0, 0, t1}, {1, t1, t2}, {2, t2, t3}, {3, t3, -1}}, "default");
  // Slot 2 is track 2, because the hidden track holds slot 0. Its pregap of 110 frames, 64680
  // blocks, is reported though it lies outside the range.
  EXPECT_EQ(by_default.ranges[2].pregap, (t2 - t2_0) * 588);
  EXPECT_EQ(by_default.ranges[2].index01, t2 * 588);
  EXPECT_TRUE(by_default.warnings.empty());
  CueLayoutOptions to_track;
  to_track.pregap_to_track = true;
  // Track 1's INDEX 00 is at 0: its pregap is the hidden track's audio, which then is track 1's.
  const APE::CueLayout moved = APE::LayOutTracks(sheet, 0, 44100, total, to_track);
  // No range 0 is left, and track 1 ends where track 2's INDEX 00 begins. Track 3 has only a
  // PREGAP line, which stands for no audio in the image, so its start stays at INDEX 01.
  ExpectRanges(moved, total, {{1, 0, t2_0}, {2, t2_0, t3}, {3, t3, -1}}, "pregap to track");
}

TEST(CueSheetLayout, TracksThatCannotBePlacedAreLeftOutWithAWarning) {
  const std::string head = "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n";
  // A track left out adds its stretch to the one before: without track 2, track 1 runs to track
  // 3's start at 02:00:00, frame 9000, and track 3 keeps its number. Faults of time are given on
  // the INDEX line, a missing INDEX 01 or a data track on the TRACK line. In the last case the
  // track stays, as its INDEX 01 is good.
  struct Case {
    const char* name;
    std::string text;
    std::vector<Expected> ranges;
    int line;
    const char* says;
  } cases[] = {
      {"backwards",
       head + "TRACK 02 AUDIO\nINDEX 01 02:00:00\nTRACK 03 AUDIO\nINDEX 01 01:00:00\n",
       {{1, 0, 9000}, {2, 9000, -1}},
       7,
       "go backwards"},
      {"same start", head + "TRACK 02 AUDIO\nINDEX 01 00:00:00\n", {{1, 0, -1}}, 5, "go backwards"},
      {"no index 01",
       head + "TRACK 02 AUDIO\nINDEX 00 01:00:00\nTRACK 03 AUDIO\nINDEX 01 02:00:00\n",
       {{1, 0, 9000}, {3, 9000, -1}},
       4,
       "no INDEX 01"},
      {"data track", head + "TRACK 02 MODE1/2352\nINDEX 01 02:00:00\n", {{1, 0, -1}}, 4, "data track (MODE1/2352)"},
      {"past the end", head + "TRACK 02 AUDIO\nINDEX 01 20:00:00\n", {{1, 0, -1}}, 5, "past the image's end"},
      {"index 00 after 01",
       head + "TRACK 02 AUDIO\nINDEX 00 03:00:00\nINDEX 01 02:00:00\n",
       {{1, 0, 9000}, {2, 9000, -1}},
       5,
       "INDEX 00 is after its INDEX 01"},
  };
  // Ten minutes, so the INDEX at 20:00:00 lies past the end.
  const std::int64_t total = 10 * 60 * 44100;
  for (const Case& c : cases) {
    // These sheets parse without error: order and position of the tracks are judged only in the
    // layout, where the length of the image is known.
    const CueSheet sheet = Parse(c.text);
    const APE::CueLayout layout = APE::LayOutTracks(sheet, 0, 44100, total, {});
    ExpectRanges(layout, total, c.ranges, c.name);
    ASSERT_EQ(layout.warnings.size(), 1u) << c.name;
    EXPECT_EQ(layout.warnings[0].line, c.line) << c.name;
    EXPECT_NE(layout.warnings[0].text.find(c.says), std::string::npos) << layout.warnings[0].text;
  }
}

TEST(CueSheetLayout, OneFilePerTrack) {
  // The "noncompliant" form: each track's pregap is at the end of the file before.
  const CueSheet sheet = Parse(
      "FILE \"01.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 00 02:10:00\n"
      "FILE \"02.wav\" WAVE\nINDEX 01 00:00:00\nTRACK 03 AUDIO\nINDEX 00 01:50:00\n"
      "FILE \"03.wav\" WAVE\nINDEX 01 00:00:00\n");
  ASSERT_EQ(sheet.files.size(), 3u);
  const std::int64_t total = 3 * 60 * 44100;
  for (int file = 0; file < 3; ++file) {
    const APE::CueLayout layout = APE::LayOutTracks(sheet, file, 44100, total, {});
    // A track belongs to the file that holds its INDEX 01, so each file gives one range from its
    // first block to its end. The INDEX 00 of the next track, late in the same file, does not cut
    // it short.
    ExpectRanges(layout, total, {{file + 1, 0, -1}}, "file");
    EXPECT_TRUE(layout.warnings.empty());
  }
  // Track 2's INDEX 00 is in the first file, and a distance between positions in two files means
  // nothing, so the pregap is 0.
  EXPECT_EQ(APE::LayOutTracks(sheet, 1, 44100, total, {}).ranges[0].pregap, 0);
  CueLayoutOptions to_track;
  to_track.pregap_to_track = true;
  const APE::CueLayout layout = APE::LayOutTracks(sheet, 1, 44100, total, to_track);
  ASSERT_EQ(layout.warnings.size(), 1u);
  // The pregap cannot be joined to its track from another file, and the layout says so with a
  // warning.
  EXPECT_NE(layout.warnings[0].text.find("in another file"), std::string::npos);
}

// Compared by hand, since `ExpectRanges` multiplies by 588. Track 1 starts one frame in, which is
// enough for a hidden range of 640 blocks; track 2 starts at 75 * 640 = 48000.
TEST(CueSheetLayout, At48kHzAFrameIs640Blocks) {
  const CueSheet sheet =
      Parse("FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:01\nTRACK 02 AUDIO\nINDEX 01 00:01:00\n");
  const APE::CueLayout layout = APE::LayOutTracks(sheet, 0, 48000, 480000, {});
  ASSERT_EQ(layout.ranges.size(), 3u);
  EXPECT_EQ(layout.ranges[0].finish, 640);
  EXPECT_EQ(layout.ranges[1].start, 640);
  EXPECT_EQ(layout.ranges[2].start, 48000);
  EXPECT_EQ(layout.ranges[2].finish, 480000);
}

}  // namespace
