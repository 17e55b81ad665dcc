/*
 * Copies a CUE sheet into an image's tag store, writes it back out, and counts the tracks an
 * image's sheet gives. Storing parses the sheet first and only then decodes the same bytes to
 * text, so a sheet with errors never reaches the tag. The text is copied line by line with the
 * FILE line replaced. The functions work on the caller's store and do not save it; failures are
 * thrown as FileError, except in the summary, which turns them into an empty string.
 */
#include "tools/vodaz/CueTags.h"

#include "tools/vodaz/Command.h"
#include "tools/vodaz/CueSource.h"

namespace vodaz_cli {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Whether the line's first word is FILE, in any case.
bool IsFileLine(const std::u16string& text, std::size_t begin, std::size_t end) {
  while (begin < end && IsBlank(text[begin])) ++begin;
  static const char16_t kFile[] = u"FILE";
  for (int i = 0; i < 4; ++i, ++begin) {
    if (begin >= end) return false;
    char16_t c = text[begin];
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    if (c != kFile[i]) return false;
  }
  // A blank has to follow the word: "file x.wav" matches, while "FILENAME x" and a bare "FILE" do
  // not.
  return begin < end && IsBlank(text[begin]);
}

}  // namespace

void StoreCuesheet(APE::CAPETagStore& store, const std::string& sheet_path, const std::string& image_path,
                   const APE::CueTextOptions& text_options) {
  const std::string bytes = ReadSheetFile(sheet_path);
  APE::CueSheet sheet;
  APE::CueMessage error;
  if (!APE::ParseCueSheet(bytes.data(), bytes.size(), text_options, &sheet, &error))
    throw FileError(sheet_path + (error.line > 0 ? ", line " + std::to_string(error.line) : std::string()) + ": " +
                    error.text);
  // A sheet with no FILE line is refused here too, so files[0] below exists.
  if (sheet.files.size() != 1)
    throw FileError(sheet_path + ": the sheet names " + std::to_string(sheet.files.size()) +
                    " files; an image holds the sheet of its own tracks only");
  std::u16string text;
  if (!APE::DecodeCueSheetText(bytes.data(), bytes.size(), text_options, &text, &error))
    throw FileError(sheet_path + ": " + error.text);
  // The FILE line names this image, with the type the sheet gave.
  const std::string type = sheet.files[0].type.empty() ? std::string("WAVE") : sheet.files[0].type;
  const std::u16string file_line = u"FILE \"" + FromUtf8(BaseName(image_path)) + u"\" " + FromUtf8(type);
  std::u16string stored;
  // Each pass takes one line without its ending [pos, end) and the ending [end, next). An empty
  // line still has an ending, so pos moves on.
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = pos;
    while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
    std::size_t next = end;
    if (next < text.size() && text[next] == u'\r') ++next;
    // CR, LF and CR LF each count as one ending: for "a\r\nb", end is 1 and next is 3. In "\n\r"
    // the CR belongs to the next line.
    if (next < text.size() && text[next] == u'\n' && (next == end || text[next - 1] == u'\r')) ++next;
    if (IsFileLine(text, pos, end)) {
      std::size_t indent = pos;
      while (indent < end && IsBlank(text[indent])) ++indent;
      stored += text.substr(pos, indent - pos) + file_line;
    } else {
      stored += text.substr(pos, end - pos);
    }
    // The ending is copied as it was, so the sheet keeps its own line endings.
    stored += text.substr(end, next - end);
    pos = next;
  }
  const std::string utf8 = ToUtf8(stored);
  if (store.SetItemBinary(kCuesheetKey, utf8.data(), static_cast<std::int32_t>(utf8.size()), APE::kTagItemText) != 0)
    throw FileError(image_path + ": cannot set the item Cuesheet (a read-only item, or the tag is full)");
}

void ExtractCuesheet(APE::CAPETagStore& store, const std::string& image_path, const std::string& out_path,
                     const OutputPolicy& policy) {
  const APE::CAPETagItem* item = store.GetItem(store.FindItem(kCuesheetKey));
  // An item of another type under this key is refused like a missing one.
  if (!item || item->GetType() != APE::kTagItemText) throw FileError(image_path + ": no text item Cuesheet");
  OutputPolicy text = policy;
  // Set on a copy, so the caller's policy stays as it was.
  text.text = true;
  OutputFile out(out_path, IdentifyInput(image_path), text);
  out.Write(item->GetValue(), static_cast<std::size_t>(item->GetValueSize()));
  out.Commit();
}

std::string CueTrackSummary(const std::string& image_path, int* tracks) {
  *tracks = 0;
  if (image_path == "-" || IsSheetName(image_path)) return "";
  try {
    const LoadedCue loaded = LoadCue(image_path, {}, {});
    // The hidden track has number 0 and is not counted.
    for (const CueImage& image : loaded.images)
      for (const APE::CueRange& range : image.layout.ranges) *tracks += range.number > 0;
    return std::to_string(*tracks) + (*tracks == 1 ? " track" : " tracks") + " (" + loaded.origin + ")";
  } catch (const FileError&) {
    return "";
  }
}

}  // namespace vodaz_cli
