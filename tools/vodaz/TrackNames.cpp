/*
 * Builds one file name per track from a format and the track's texts. TrackFileNames expands the
 * format, passes the result through SafeNamePart, and numbers a name that an earlier track already
 * has. Cleaning comes after expansion, so separators and reserved characters are replaced whether
 * they came from a title or from the format itself. CheckNameFormat is a separate step that the
 * caller must run to have unknown sequences refused; expansion just copies them.
 */
#include "tools/vodaz/TrackNames.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace vodaz_cli {
namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// Windows' device names, which no file may take, with any extension.
bool IsReservedName(const std::string& name) {
  // Only the part before the first dot counts, so "con.txt" and "CON .a.b" both match "con".
  std::string stem = Lower(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  static const char* const kNames[] = {"con", "prn", "aux", "nul", "conin$", "conout$", "clock$"};
  for (const char* reserved : kNames)
    if (stem == reserved) return true;
  if (stem.size() == 4 && (stem.rfind("com", 0) == 0 || stem.rfind("lpt", 0) == 0)) {
    const char d = stem[3];
    if (d >= '0' && d <= '9') return true;
  }
  // COM and LPT with a superscript digit (U+00B9, U+00B2, U+00B3) are devices too.
  if (stem.size() == 5 && (stem.rfind("com", 0) == 0 || stem.rfind("lpt", 0) == 0) &&
      static_cast<unsigned char>(stem[3]) == 0xC2) {
    // These are the second bytes of the superscripts, which UTF-8 encodes as 0xC2 and one more
    // byte; hence the stem length of 5.
    const auto d = static_cast<unsigned char>(stem[4]);
    return d == 0xB9 || d == 0xB2 || d == 0xB3;
  }
  return false;
}

// Cuts to at most `bytes`, at a character boundary.
void CutUtf8(std::string* text, std::size_t bytes) {
  if (text->size() <= bytes) return;
  // If the first byte to be dropped is a continuation byte, the cut would split a character, so it
  // moves back to that character's start. Cutting a two-byte character to 1 byte leaves nothing.
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>((*text)[end]) & 0xC0) == 0x80) --end;
  text->resize(end);
}

std::string Expand(const std::string& format, const TrackNameFields& track) {
  std::string out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 >= format.size()) {
      out += format[i];
      continue;
    }
    char number[16];
    switch (format[++i]) {
      case 'n':
        // Two digits at least, so that names sort in track order up to 99: 7 gives "07", 123 stays
        // "123".
        std::snprintf(number, sizeof number, "%02d", track.number);
        out += number;
        break;
      case 't':
        out += track.title.empty() ? "Track " + std::to_string(track.number) : track.title;
        break;
      case 'a':
        out += track.performer;
        break;
      case 'A':
        out += track.album;
        break;
      case '%':
        out += '%';
        break;
      default:
        out += '%';
        out += format[i];
    }
  }
  return out;
}

}  // namespace

void CheckNameFormat(const std::string& format) {
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (i + 1 >= format.size()) throw std::invalid_argument("the name format ends in a lone %");
    // Consumes the character after the "%", so "%%n" reads as a literal percent sign and an "n",
    // not as a number.
    const char c = format[++i];
    if (c != 'n' && c != 't' && c != 'a' && c != 'A' && c != '%')
      throw std::invalid_argument(std::string("the name format has %") + c +
                                  ": use %n (number), %t (title), %a (artist), %A (album) or %%");
  }
}

std::string SafeNamePart(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x20 || c == 0x7F) continue;  // control characters go
    // In UTF-8 the controls U+0080 to U+009F are 0xC2 followed by 0x80 to 0x9F; both bytes must go
    // together.
    if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
      ++i;  // C1 controls too
      continue;
    }
    switch (c) {
      case '/':
      case '\\':
      case ':':
      case '*':
      case '?':
      case '"':
      case '<':
      case '>':
      case '|':
        out += '_';
        break;
      default:
        out += static_cast<char>(c);
    }
  }
  // No leading dots (hidden, or "..") or blanks; no trailing ones (Windows drops them).
  std::size_t begin = 0;
  while (begin < out.size() && (out[begin] == '.' || out[begin] == ' ')) ++begin;
  // Leading dots go after the separators are replaced: "../AC/DC" becomes ".._AC_DC" and then
  // "_AC_DC".
  out.erase(0, begin);
  // The cut comes before the trailing trim because it can itself leave a dot or blank at the end.
  // The device name test runs last, on the name as it will be used.
  CutUtf8(&out, kMaxTrackNameBytes);
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  if (IsReservedName(out)) out = "_" + out;
  return out;
}

std::vector<std::string> TrackFileNames(const std::string& format, const std::vector<TrackNameFields>& tracks,
                                        const std::string& extension) {
  std::vector<std::string> names;
  std::vector<std::string> taken;  // lower case, with the extension
  for (const TrackNameFields& track : tracks) {
    std::string base = SafeNamePart(Expand(format, track));
    // A format can expand to nothing usable, such as "%a" for a track without a performer; the
    // track number then gives a name.
    if (base.empty()) base = SafeNamePart("Track " + std::to_string(track.number));
    std::string name = base + extension;
    // Tries (2), (3) and so on until the name is free, also against names numbered earlier.
    // "Intro" and "INTRO" become "Intro.wav" and "INTRO (2).wav".
    for (int n = 2; std::find(taken.begin(), taken.end(), Lower(name)) != taken.end(); ++n) {
      std::string numbered = base;
      const std::string suffix = " (" + std::to_string(n) + ")";
      // Makes room for the suffix within the limit: " (2)" takes 4 bytes, so the base is cut to
      // 176.
      CutUtf8(&numbered, kMaxTrackNameBytes - suffix.size());
      name = numbered + suffix + extension;
    }
    taken.push_back(Lower(name));
    names.push_back(name);
  }
  return names;
}

}  // namespace vodaz_cli
