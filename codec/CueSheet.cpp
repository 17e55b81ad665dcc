/*
 * Turns the bytes of a CUE sheet into a CueSheet and then places its tracks as block ranges on one
 * image file. ParseCueSheet first has DecodeText settle the encoding and produce UTF-16, then cuts
 * that into lines and feeds them in order to a single Parser, whose current track decides where
 * each value lands. A fatal problem stops the parse with one error, while lesser ones collect as
 * warnings in the sheet. LayOutTracks works on a parsed sheet and relies on the numbering order
 * the Parser enforced. The remaining functions convert between names, times, frames and blocks.
 */
#include "codec/CueSheet.h"

#include <cstdio>
#include <cstring>

#include "platform/codepage.h"
#include "platform/utf.h"

namespace APE {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Every character outside ASCII becomes '?', so a word holding one cannot match a keyword. The
// mapping does not depend on the locale.
char UpperAscii(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char>(c - u'a' + 'A');
  return c < 0x80 ? static_cast<char>(c) : '?';
}

std::string UpperAsciiOf(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t c : text) out.push_back(UpperAscii(c));
  return out;
}

// A value for a message: printable ASCII, cut short.
std::string Quoted(const std::u16string& text) {
  std::string out = "`";
  for (std::size_t i = 0; i < text.size() && i < 40; ++i) {
    const char16_t c = text[i];
    out.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
  }
  if (text.size() > 40) out += "...";
  return out + "`";
}

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF). Invalid bytes
// become U+FFFD when `out` is given; the result says whether every byte was valid.
bool DecodeUtf8(const unsigned char* p, std::size_t n, std::u16string* out) {
  bool valid = true;
  std::size_t i = 0;
  while (i < n) {
    const unsigned b = p[i];
    std::uint32_t cp = 0;
    // Stays 0 for a byte that cannot start a character: 0x80 to 0xC1 (continuation bytes, and
    // leads that could only begin overlong forms) and 0xF5 to 0xFF.
    std::size_t len = 0;
    if (b < 0x80) {
      cp = b;
      len = 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
      cp = b & 0x1F;
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      cp = b & 0x0F;
      len = 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
      cp = b & 0x07;
      len = 4;
    }
    // The length is tested before the continuation bytes are read, so a character cut off by the
    // end of the input is refused without reading past it.
    bool ok = len > 0 && i + len <= n;
    for (std::size_t k = 1; ok && k < len; ++k) {
      const unsigned c = p[i + k];
      if ((c & 0xC0) != 0x80) ok = false;
      cp = cp << 6 | (c & 0x3F);
    }
    // Two-byte forms need no test here, because a lead of at least 0xC2 already gives 0x80 or
    // more. E0 80 80, for example, decodes to 0, which is below 0x800 and therefore overlong.
    if (ok &&
        ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
      ok = false;
    // After a bad byte the scan moves on by one byte, not by the expected length, so that a valid
    // character right behind it is kept: E2 82 41 gives U+FFFD, U+FFFD, 'A'.
    if (!ok) {
      valid = false;
      if (!out) return false;
      out->push_back(u'\uFFFD');
      ++i;
      continue;
    }
    if (out) {
      // Above U+FFFF a surrogate pair is needed. U+1F3B5 less 0x10000 is 0xF3B5: its upper bits
      // 0x3C give D83C and its low ten bits 0x3B5 give DFB5.
      if (cp >= 0x10000) {
        out->push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
        out->push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
      } else {
        out->push_back(static_cast<char16_t>(cp));
      }
    }
    i += len;
  }
  return valid;
}

// UTF-16 units in the byte order given; a lone surrogate becomes U+FFFD.
bool DecodeUtf16(const unsigned char* p, std::size_t n, bool big_endian, std::u16string* out) {
  // An odd last byte is half a unit: it is dropped, and the text counts as not fully valid.
  bool valid = (n % 2) == 0;
  std::u16string units;
  units.reserve(n / 2);
  for (std::size_t i = 0; i + 1 < n; i += 2)
    units.push_back(static_cast<char16_t>(big_endian ? (p[i] << 8 | p[i + 1]) : (p[i + 1] << 8 | p[i])));
  out->reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    // A high surrogate is accepted together with the low one after it, and the inner ++i steps
    // over that second unit so that it is not taken for a lone one.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      out->push_back(u);
      out->push_back(units[++i]);
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      out->push_back(u'\uFFFD');
      valid = false;
    } else {
      out->push_back(u);
    }
  }
  return valid;
}

// Tries the encodings from the surest sign to the weakest: a byte order mark, the zero byte of
// unmarked UTF-16, valid UTF-8, then the code page. The first two win even over force_code_page.
// Undecodable bytes do not fail the call but set sheet->replaced; only a refused code page returns
// false. The UTF-8 decoder appends, so text must be empty on entry.
bool DecodeText(const unsigned char* p, std::size_t n, const CueTextOptions& options, CueSheet* sheet,
                std::u16string* text, CueMessage* error) {
  if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
    sheet->encoding = CueEncoding::kUtf8Bom;
    sheet->replaced = !DecodeUtf8(p + 3, n - 3, text);
    return true;
  }
  // With a byte order mark, or without one when the first character is ASCII with a zero byte
  // beside it (no text sheet starts with a zero byte otherwise).
  const bool le_bom = n >= 2 && p[0] == 0xFF && p[1] == 0xFE;
  const bool be_bom = n >= 2 && p[0] == 0xFE && p[1] == 0xFF;
  const bool le_bare = !le_bom && !be_bom && n >= 2 && p[0] != 0 && p[0] < 0x80 && p[1] == 0;
  const bool be_bare = !le_bom && !be_bom && n >= 2 && p[0] == 0 && p[1] != 0 && p[1] < 0x80;
  if (le_bom || be_bom || le_bare || be_bare) {
    const bool big = be_bom || be_bare;
    sheet->encoding = big ? CueEncoding::kUtf16BE : CueEncoding::kUtf16LE;
    const std::size_t skip = (le_bom || be_bom) ? 2 : 0;
    sheet->replaced = !DecodeUtf16(p + skip, n - skip, big, text);
    return true;
  }
  // The pass without output checks the whole input before anything is written, so text is still
  // empty if the code page has to be used. Pure ASCII passes as UTF-8, and so does an empty input.
  if (!options.force_code_page && DecodeUtf8(p, n, nullptr)) {
    sheet->encoding = CueEncoding::kUtf8;
    DecodeUtf8(p, n, text);
    return true;
  }
  sheet->encoding = CueEncoding::kCodePage;
  sheet->code_page = options.code_page;
  bool replaced = false;
  if (!vxplat::CodePageToUtf16(options.code_page, reinterpret_cast<const char*>(p), n, text, &replaced)) {
    error->line = 0;
    error->text = "code page " + std::to_string(options.code_page) + " is not known on this system";
    return false;
  }
  sheet->replaced = replaced;
  return true;
}

// One line, split into its keyword and what follows.
class LineReader {
 public:
  explicit LineReader(const std::u16string& line) : line_(line) {}

  // Moves past blanks as a side effect, so trailing blanks do not count as content.
  bool AtEnd() {
    SkipBlanks();
    return pos_ >= line_.size();
  }
  // The next word (up to a blank), or a quoted value.
  std::u16string Word(bool* unclosed = nullptr) {
    SkipBlanks();
    if (pos_ < line_.size() && line_[pos_] == u'"') return QuotedValue(unclosed);
    const std::size_t begin = pos_;
    while (pos_ < line_.size() && !IsBlank(line_[pos_])) ++pos_;
    return line_.substr(begin, pos_ - begin);
  }
  // A text value: quoted, or the rest of the line.
  std::u16string Text(bool* unclosed, bool* trailing) {
    SkipBlanks();
    if (pos_ < line_.size() && line_[pos_] == u'"') {
      // An unclosed quote leaves the position at the end of the line, so a value is reported as
      // unclosed or as having trailing text, not as both.
      std::u16string value = QuotedValue(unclosed);
      *trailing = !AtEnd();
      return value;
    }
    std::u16string value = line_.substr(pos_);
    pos_ = line_.size();
    return value;
  }
  // What is left, without the blanks around it.
  std::u16string Rest() {
    // Only leading blanks are skipped here; ParseCueSheet has already cut those at the end of the
    // line.
    SkipBlanks();
    std::u16string value = line_.substr(pos_);
    pos_ = line_.size();
    return value;
  }

 private:
  void SkipBlanks() {
    while (pos_ < line_.size() && IsBlank(line_[pos_])) ++pos_;
  }
  // Expects the position to be on the opening quote. There is no escape: the next quote ends the
  // value, so "A "B" C" yields A with its blank, and the rest is left unread. Without a closing
  // quote the rest of the line is the value.
  std::u16string QuotedValue(bool* unclosed) {
    ++pos_;
    const std::size_t end = line_.find(u'"', pos_);
    std::u16string value;
    if (end == std::u16string::npos) {
      if (unclosed) *unclosed = true;
      value = line_.substr(pos_);
      pos_ = line_.size();
      return value;
    }
    value = line_.substr(pos_, end - pos_);
    pos_ = end + 1;
    return value;
  }

  // A reference, not a copy: the string must outlive the reader.
  const std::u16string& line_;
  std::size_t pos_ = 0;
};

// A decimal number of at most `max_digits` digits and nothing else; -1 when it is not one.
std::int64_t Number(const std::u16string& text, std::size_t max_digits) {
  // The length limit also keeps the sum from overflowing, as the callers allow 13 digits at most.
  // Signs and blanks fail the digit test below.
  if (text.empty() || text.size() > max_digits) return -1;
  std::int64_t value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return -1;
    value = value * 10 + (c - u'0');
  }
  return value;
}

// mm:ss:ff; -1 when it is not a time (seconds below 60, frames below 75).
std::int64_t Time(const std::u16string& text) {
  const std::size_t a = text.find(u':');
  // Without a first colon the search must not go on, since npos + 1 would wrap to 0. A third colon
  // ends up in the frames part and fails in Number.
  const std::size_t b = a == std::u16string::npos ? a : text.find(u':', a + 1);
  if (b == std::u16string::npos) return -1;
  const std::int64_t m = Number(text.substr(0, a), 4);
  const std::int64_t s = Number(text.substr(a + 1, b - a - 1), 2);
  const std::int64_t f = Number(text.substr(b + 1), 2);
  if (m < 0 || m > kMaxCueMinutes || s < 0 || s >= 60 || f < 0 || f >= kCueFramesPerSecond) return -1;
  // For example 03:25:40 is (3 * 60 + 25) * 75 + 40 = 15415 frames.
  return (m * 60 + s) * kCueFramesPerSecond + f;
}

// Fills the sheet from lines given in order. Until the first TRACK, track_ is null and texts and
// remarks go to the disc; afterwards they go to the latest track. Each handler returns whether
// parsing may go on: Fail records the error and returns false, while Warn returns true, so "return
// Warn(...)" skips the line and continues. The sheet and the message are held by reference and
// must outlive the parser.
class Parser {
 public:
  Parser(CueSheet* sheet, CueMessage* error) : sheet_(*sheet), error_(*error) {}

  bool Line(int number, const std::u16string& line) {
    // Set before any handler runs, because Fail, Warn and the stored line numbers all read it.
    line_ = number;
    LineReader reader(line);
    const std::u16string word = reader.Word();
    const std::string keyword = UpperAsciiOf(word);
    if (keyword.empty()) return true;
    if (keyword == "REM") return Rem(reader);
    if (keyword == "FILE") return File(reader);
    if (keyword == "TRACK") return Track(reader);
    if (keyword == "INDEX") return Index(reader);
    if (keyword == "PREGAP" || keyword == "POSTGAP") return Gap(reader, keyword == "PREGAP");
    if (keyword == "TITLE" || keyword == "PERFORMER" || keyword == "SONGWRITER") return Text(reader, keyword);
    if (keyword == "ISRC") {
      if (!track_) return Warn("ISRC before the first TRACK: ignored");
      track_->isrc = reader.Rest();
      // A code of the wrong length is warned about but kept as written.
      if (track_->isrc.size() != 12) Warn("ISRC " + Quoted(track_->isrc) + " is not 12 characters long");
      return true;
    }
    if (keyword == "CATALOG") {
      sheet_.catalog = reader.Rest();
      // Number refuses anything that is not digits or is longer than 13; the size test catches
      // what is shorter.
      if (Number(sheet_.catalog, 13) < 0 || sheet_.catalog.size() != 13)
        Warn("CATALOG " + Quoted(sheet_.catalog) + " is not 13 digits");
      return true;
    }
    if (keyword == "FLAGS") {
      if (!track_) return Warn("FLAGS before the first TRACK: ignored");
      while (!reader.AtEnd()) track_->flags.push_back(UpperAsciiOf(reader.Word()));
      return true;
    }
    if (keyword == "CDTEXTFILE") {
      bool unclosed = false;
      sheet_.cdtextfile = reader.Word(&unclosed);
      return true;
    }
    return Warn("unknown keyword " + Quoted(word) + ": line ignored");
  }

  bool Fail(std::string text) {
    error_.line = line_;
    error_.text = std::move(text);
    return false;
  }
  bool Warn(std::string text) {
    // A sheet with a fault on every line would otherwise grow the list without limit.
    if (sheet_.warnings.size() < kMaxCueWarnings)
      sheet_.warnings.push_back({line_, std::move(text)});
    else
      ++sheet_.warnings_dropped;
    return true;
  }

 private:
  bool Rem(LineReader& reader) {
    const std::string key = UpperAsciiOf(reader.Word());
    if (key.empty()) return true;
    bool unclosed = false, trailing = false;
    std::u16string value = reader.Text(&unclosed, &trailing);
    // The remark belongs to the current track, or to the disc before the first TRACK. With REM
    // GENRE Rock the key is GENRE and the value Rock.
    CueRemList& rem = track_ ? track_->rem : sheet_.rem;
    // Ripper keys are few; free-form remarks may repeat (each is kept).
    rem.emplace_back(key, std::move(value));
    return true;
  }

  bool File(LineReader& reader) {
    if (static_cast<int>(sheet_.files.size()) >= kMaxCueFiles)
      return Fail("more than " + std::to_string(kMaxCueFiles) + " FILE lines");
    CueFile file;
    file.line = line_;
    bool unclosed = false;
    std::u16string rest = reader.Rest();
    if (!rest.empty() && rest[0] == u'"') {
      // A second reader over the remainder separates the quoted name from the type behind it.
      LineReader quoted(rest);
      file.name = quoted.Word(&unclosed);
      file.type = UpperAsciiOf(quoted.Rest());
    } else {
      // A bare name may hold blanks: the type is the last word.
      std::size_t end = rest.size();
      while (end > 0 && IsBlank(rest[end - 1])) --end;
      // Scans back from the end to the start of the last word. For My Disc.wav WAVE that leaves My
      // Disc.wav as the name and WAVE as the type.
      std::size_t cut = end;
      while (cut > 0 && !IsBlank(rest[cut - 1])) --cut;
      // A single word is the name, and the type stays empty.
      if (cut == 0) {
        file.name = rest.substr(0, end);
      } else {
        file.type = UpperAsciiOf(rest.substr(cut, end - cut));
        std::size_t name_end = cut;
        while (name_end > 0 && IsBlank(rest[name_end - 1])) --name_end;
        file.name = rest.substr(0, name_end);
      }
    }
    // With the quote left open the name has taken the rest of the line, type included, so the
    // warning about a missing type follows as well.
    if (unclosed) Warn("the FILE name's quote is not closed");
    if (file.name.empty()) return Fail("FILE without a name");
    if (file.type.empty()) Warn("FILE without a type (WAVE, BINARY, ...)");
    sheet_.files.push_back(std::move(file));
    return true;
  }

  bool Track(LineReader& reader) {
    if (sheet_.files.empty()) return Fail("TRACK before the first FILE");
    if (static_cast<int>(sheet_.tracks.size()) >= kMaxCueTracks)
      return Fail("more than " + std::to_string(kMaxCueTracks) + " tracks");
    const std::u16string number_text = reader.Word();
    const std::int64_t number = Number(number_text, 2);
    if (number < 1 || number > kMaxCueTracks)
      return Fail("track number " + Quoted(number_text) + " is not 1 to " + std::to_string(kMaxCueTracks));
    // Gaps in the numbering are accepted, but repeats and steps back are not, so a number
    // identifies one track.
    if (!sheet_.tracks.empty() && number <= sheet_.tracks.back().number)
      return Fail("track " + std::to_string(number) + " after track " + std::to_string(sheet_.tracks.back().number) +
                  ": track numbers must increase");
    CueTrack track;
    track.number = static_cast<int>(number);
    track.type = UpperAsciiOf(reader.Word());
    if (track.type.empty()) {
      Warn("TRACK without a type: taken as AUDIO");
      track.type = "AUDIO";
    }
    track.audio = track.type == "AUDIO";
    // The file is the latest FILE line, which the check at the top guarantees to exist.
    track.file = static_cast<int>(sheet_.files.size()) - 1;
    track.line = line_;
    sheet_.tracks.push_back(std::move(track));
    // The pointer has to be taken again after each push_back, which may move the elements and
    // leave the old one dangling.
    track_ = &sheet_.tracks.back();
    return true;
  }

  bool Index(LineReader& reader) {
    if (!track_) return Fail("INDEX before the first TRACK");
    const std::u16string number_text = reader.Word();
    const std::int64_t number = Number(number_text, 2);
    if (number < 0 || number > kMaxCueIndexNumber)
      return Fail("index number " + Quoted(number_text) + " is not 0 to " + std::to_string(kMaxCueIndexNumber));
    const std::u16string time_text = reader.Word();
    const std::int64_t frames = Time(time_text);
    if (frames < 0)
      return Fail("index time " + Quoted(time_text) + " is not mm:ss:ff (seconds below 60, frames below 75)");
    // Keeps index numbers unique within the track, which CueTrack::Index depends on. Times are not
    // compared here; LayOutTracks does that when it places the tracks.
    if (!track_->indexes.empty() && number <= track_->indexes.back().number)
      return Fail("INDEX " + std::to_string(number) + " after INDEX " + std::to_string(track_->indexes.back().number) +
                  ": index numbers must increase within a track");
    // The index records the FILE in force now, which can differ from the track's own: a FILE line
    // may stand between INDEX 00 and INDEX 01.
    track_->indexes.push_back({static_cast<int>(number), static_cast<int>(sheet_.files.size()) - 1, frames, line_});
    return true;
  }

  // A repeated line replaces the earlier value. These gaps are not part of the image, so
  // LayOutTracks does not use them; its pregap comes from INDEX 00.
  bool Gap(LineReader& reader, bool pregap) {
    const char* name = pregap ? "PREGAP" : "POSTGAP";
    if (!track_) return Warn(std::string(name) + " before the first TRACK: ignored");
    const std::u16string time_text = reader.Word();
    const std::int64_t frames = Time(time_text);
    if (frames < 0)
      return Fail(std::string(name) + " time " + Quoted(time_text) +
                  " is not mm:ss:ff (seconds below 60, frames below 75)");
    (pregap ? track_->pregap : track_->postgap) = frames;
    return true;
  }

  bool Text(LineReader& reader, const std::string& keyword) {
    bool unclosed = false, trailing = false;
    std::u16string value = reader.Text(&unclosed, &trailing);
    if (unclosed) Warn(keyword + "'s quote is not closed");
    if (trailing) Warn("text after " + keyword + "'s closing quote: ignored");
    // Line passes just the three keywords tested below, so the pointer is set before it is written
    // through. A fourth keyword needs its own case here.
    std::u16string* field = nullptr;
    if (keyword == "TITLE") field = track_ ? &track_->title : &sheet_.title;
    if (keyword == "PERFORMER") field = track_ ? &track_->performer : &sheet_.performer;
    if (keyword == "SONGWRITER") field = track_ ? &track_->songwriter : &sheet_.songwriter;
    *field = std::move(value);
    return true;
  }

  CueSheet& sheet_;
  CueMessage& error_;
  CueTrack* track_ = nullptr;  // the last TRACK (tracks_ grows only before it is set again)
  int line_ = 0;
};

}  // namespace

// The pointer leads into the indexes vector and is valid until that changes. Null means the track
// has no such index.
const CueIndex* CueTrack::Index(int number) const {
  for (const CueIndex& index : indexes)
    if (index.number == number) return &index;
  return nullptr;
}

// Returns the first match when a key repeats. The comparison is exact and the parser stores keys
// in upper case, so a lower-case key finds nothing.
const std::u16string* FindRem(const CueRemList& rem, const char* key) {
  for (const auto& [k, value] : rem)
    if (k == key) return &value;
  return nullptr;
}

const std::u16string* CueSheet::Rem(const char* key) const { return FindRem(rem, key); }

// Both outputs are reset first. After a failure the sheet may still hold whatever was read before
// the offending line.
bool ParseCueSheet(const void* bytes, std::size_t size, const CueTextOptions& options, CueSheet* sheet,
                   CueMessage* error) {
  *sheet = CueSheet{};
  *error = CueMessage{};
  if (size > kMaxCueSheetBytes) {
    error->text = "the sheet is larger than " + std::to_string(kMaxCueSheetBytes >> 20) + " MiB: not a CUE sheet";
    return false;
  }
  std::u16string text;
  if (!DecodeText(static_cast<const unsigned char*>(bytes), size, options, sheet, &text, error)) return false;
  // Old editors end a text with Ctrl+Z.
  while (!text.empty() && text.back() == 0x1A) text.pop_back();
  // The list is still empty at this point, so the warning goes in directly, without the cap that
  // Parser::Warn applies.
  if (sheet->replaced)
    sheet->warnings.push_back({0, "bytes that are not valid " + CueEncodingName(*sheet) + " were replaced by U+FFFD"});

  Parser parser(sheet, error);
  std::size_t pos = 0;
  int line_number = 0;
  while (pos < text.size()) {
    ++line_number;
    std::size_t end = pos;
    while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
    // Tested before the line is copied. The limit counts UTF-16 units, so a character above U+FFFF
    // counts twice.
    if (end - pos > kMaxCueLineUnits) {
      error->line = line_number;
      error->text = "the line is longer than " + std::to_string(kMaxCueLineUnits) + " characters: not a CUE sheet";
      return false;
    }
    std::u16string line = text.substr(pos, end - pos);
    // Any line end: CR LF, LF or CR alone.
    pos = end;
    if (pos < text.size() && text[pos] == u'\r') ++pos;
    // An LF right after a CR belongs to the same line end, so CR LF advances the line number once.
    // The same test takes an LF that ended the line by itself.
    if (pos < text.size() && text[pos] == u'\n' && (pos == end || text[pos - 1] == u'\r')) ++pos;
    for (char16_t c : line) {
      // Control characters other than tab mark a binary file, which is refused at once instead of
      // producing a warning for each line.
      if (c < 0x20 && c != u'\t') {
        error->line = line_number;
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(c));
        error->text =
            std::string(c == 0 ? "a NUL byte" : "the control character ") + (c == 0 ? "" : hex) + ": not a text file";
        return false;
      }
    }
    while (!line.empty() && (IsBlank(line.back()) || line.back() == 0xFEFF)) line.pop_back();
    if (!parser.Line(line_number, line)) return false;
  }
  // A sheet without tracks cannot be laid out. A TRACK ahead of any FILE has already failed in the
  // parser, so no files here means neither kind of line was found.
  if (sheet->tracks.empty()) {
    error->line = 0;
    error->text = sheet->files.empty() ? "no FILE and no TRACK line: not a CUE sheet" : "no TRACK line";
    return false;
  }
  return true;
}

bool DecodeCueSheetText(const void* bytes, std::size_t size, const CueTextOptions& options, std::u16string* text,
                        CueMessage* error) {
  text->clear();
  *error = CueMessage{};
  if (size > kMaxCueSheetBytes) {
    error->text = "the sheet is larger than " + std::to_string(kMaxCueSheetBytes >> 20) + " MiB: not a CUE sheet";
    return false;
  }
  // Takes the encoding and the replaced flag, which this caller does not get back. The text is
  // also not cleaned: a closing Ctrl+Z stays in.
  CueSheet scratch;
  return DecodeText(static_cast<const unsigned char*>(bytes), size, options, &scratch, text, error);
}

std::uint32_t CueCodePageByName(const std::string& name) {
  std::string n;
  for (char c : name) {
    // Dropping separators and case lets one spelling stand for many: Shift_JIS and shift-jis both
    // become shiftjis.
    if (c == '-' || c == '_' || c == ' ') continue;
    n.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  if (n == "shiftjis" || n == "sjis" || n == "mskanji") return 932;
  if (n == "gbk" || n == "gb2312") return 936;
  if (n == "euckr" || n == "uhc" || n == "ksc5601") return 949;
  if (n == "big5") return 950;
  if (n == "latin1" || n == "iso88591") return 1252;  // as Windows treats it
  for (const char* prefix : {"windows", "cp", "ms"})
    if (n.rfind(prefix, 0) == 0) {
      n = n.substr(std::strlen(prefix));
      break;
    }
  // Five digits at most keep the value within 32 bits.
  if (n.empty() || n.size() > 5) return 0;
  std::uint32_t value = 0;
  for (char c : n) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  // Only listed pages pass; any other number, such as 65001, gives 0 like an unknown name.
  const bool known =
      (value >= 1250 && value <= 1258) || value == 874 || value == 932 || value == 936 || value == 949 || value == 950;
  return known ? value : 0;
}

std::string CueEncodingName(const CueSheet& sheet) {
  switch (sheet.encoding) {
    case CueEncoding::kUtf8:
      return "UTF-8";
    case CueEncoding::kUtf8Bom:
      return "UTF-8 with BOM";
    case CueEncoding::kUtf16LE:
      return "UTF-16LE";
    case CueEncoding::kUtf16BE:
      return "UTF-16BE";
    // Leaves the switch to name the code page below; the other encodings have returned by then.
    case CueEncoding::kCodePage:
      break;
  }
  switch (sheet.code_page) {
    case 932:
      return "Shift-JIS (932)";
    case 936:
      return "GBK (936)";
    case 949:
      return "Korean (949)";
    case 950:
      return "Big5 (950)";
    default:
      return "Windows-" + std::to_string(sheet.code_page);
  }
}

std::string CueTimeText(std::int64_t frames) {
  if (frames < 0) frames = 0;
  char text[32];
  // Two digits are a minimum, so long images show minutes such as 120. In the other direction from
  // Time, 15415 frames give 15415 / 4500 = 3, 205 % 60 = 25 and 15415 % 75 = 40: 03:25:40.
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(frames / (60 * kCueFramesPerSecond)),
                static_cast<long long>(frames / kCueFramesPerSecond % 60),
                static_cast<long long>(frames % kCueFramesPerSecond));
  return text;
}

std::int64_t CueFramesToBlocks(std::int64_t frames, std::int64_t sample_rate) {
  // Exact in 64 bits: frames < 10,000 minutes of frames, rates below 2^32.
  return (frames * sample_rate * 2 + kCueFramesPerSecond) / (2 * kCueFramesPerSecond);
}

// Walks the tracks in sheet order, leaves out those that cannot be placed, and closes each range
// where the next one starts. The ranges therefore join without holes, and the audio of a skipped
// track falls to the range before it, if there is one.
CueLayout LayOutTracks(const CueSheet& sheet, int file, std::int64_t sample_rate, std::int64_t total_blocks,
                       const CueLayoutOptions& options) {
  CueLayout layout;
  const auto warn = [&layout](int line, std::string text) { layout.warnings.push_back({line, std::move(text)}); };
  // Below any real position, so that a first track at block 0 passes the "not after" tests.
  std::int64_t previous_start = -1;
  int previous_number = 0;
  for (std::size_t t = 0; t < sheet.tracks.size(); ++t) {
    const CueTrack& track = sheet.tracks[t];
    const CueIndex* one = track.Index(1);
    if (!one) {
      if (track.file == file) warn(track.line, "track " + std::to_string(track.number) + " has no INDEX 01: left out");
      continue;
    }
    // The file of INDEX 01 decides where a track belongs, not the file its TRACK line came under.
    if (one->file != file) continue;
    const std::string name = "track " + std::to_string(track.number);
    if (!track.audio) {
      warn(track.line, name + " is a data track (" + track.type + "): left out");
      continue;
    }
    const std::int64_t index01 = CueFramesToBlocks(one->frames, sample_rate);
    if (index01 >= total_blocks) {
      warn(one->line, name + "'s INDEX 01 " + CueTimeText(one->frames) + " is at or past the image's end: left out");
      continue;
    }
    if (index01 <= previous_start) {
      warn(one->line, name + "'s INDEX 01 " + CueTimeText(one->frames) + " is not after track " +
                          std::to_string(previous_number) + "'s start: the indexes go backwards; left out");
      continue;
    }
    CueRange range;
    range.number = track.number;
    range.track = static_cast<int>(t);
    range.index01 = index01;
    range.start = index01;
    if (const CueIndex* zero = track.Index(0)) {
      const std::int64_t index00 = CueFramesToBlocks(zero->frames, sample_rate);
      // Positions in different files cannot be compared, so this comes before the order tests. The
      // warning is given only when the caller asked for the pregap to move.
      if (zero->file != file) {
        if (options.pregap_to_track)
          warn(zero->line, name + "'s pregap is in another file: it stays at that file's end");
      } else if (index00 > index01) {
        warn(zero->line, name + "'s INDEX 00 is after its INDEX 01: no pregap");
      } else if (index00 <= previous_start) {
        warn(zero->line, name + "'s INDEX 00 is not after the track before's start: no pregap");
      } else {
        // At 44,100 Hz, INDEX 00 at 00:10:00 is block 441,000 and INDEX 01 at 00:12:00 is 529,200,
        // so the pregap is 88,200 blocks. With pregap_to_track the track starts at 441,000 and the
        // one before ends there; otherwise both meet at 529,200.
        range.pregap = index01 - index00;
        if (options.pregap_to_track) range.start = index00;
      }
    }
    // Uses the start after any pregap shift, so that neighbouring ranges neither overlap nor leave
    // a gap.
    if (!layout.ranges.empty()) layout.ranges.back().finish = range.start;
    previous_start = range.start;
    previous_number = track.number;
    layout.ranges.push_back(range);
  }
  if (layout.ranges.empty()) return layout;
  // No track follows the last one, so it runs to the end of the image.
  layout.ranges.back().finish = total_blocks;
  CueRange& first = layout.ranges.front();
  // The hidden track: audio before the sheet's first track, in that track's file.
  if (first.track == 0 && first.start > 0) {
    CueRange hidden;
    hidden.number = 0;
    hidden.start = 0;
    hidden.finish = first.start;
    // Inserting at the front moves the other ranges, and the reference first must not be used
    // after it.
    layout.ranges.insert(layout.ranges.begin(), hidden);
  } else if (first.start > 0) {
    // Another file's first track owns the file's first blocks.
    first.start = 0;
  }
  return layout;
}

}  // namespace APE
