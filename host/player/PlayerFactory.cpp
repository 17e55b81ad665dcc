/*
 * Turns the paths the plug-in asks for into readers over local files and records the requests. A
 * web-service request is first mapped to a local path, and other addresses with "://" get no
 * reader. The reader handed out wraps a CFileReader, may cap the size of its reads, and reports
 * closes and failed opens through pointers into the factory. The factory therefore has to outlive
 * its readers.
 */
#include "host/player/PlayerFactory.h"

#include <new>
#include <utility>

#include "host/reader/FileReader.h"
#include "platform/platform.h"
#include "platform/utf.h"

namespace vxhost {
namespace {

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// A colon in second place counts as a drive, so both "C:\a" and "/a" are absolute.
bool IsAbsolute(const std::u16string& path) {
  if (!path.empty() && IsSeparator(path[0])) return true;
  return path.size() >= 2 && path[1] == u':';
}

// The value of a query parameter (the first one of that name), still encoded; false when absent.
bool QueryValue(const std::u16string& query, const std::u16string& name, std::u16string* value) {
  std::size_t at = 0;
  // Walks the pairs between "&" signs. In "File=a&Helper=b" the first pair ends at 6 and the next
  // starts at 7; after the last pair, at passes the size and the loop ends.
  while (at <= query.size()) {
    std::size_t end = query.find(u'&', at);
    if (end == std::u16string::npos) end = query.size();
    const std::u16string pair = query.substr(at, end - at);
    const std::size_t equals = pair.find(u'=');
    // The name has to match in full and in case. A pair without "=" is skipped.
    if (equals != std::u16string::npos && pair.compare(0, equals, name) == 0) {
      *value = pair.substr(equals + 1);
      return true;
    }
    at = end + 1;
  }
  return false;
}

// The factory's reader over a stand-in reader it owns: counts the closes, and with a largest
// read cuts every read to it, as a network reader hands out what has arrived.
class CPlayerReader final : public CHostReader {
 public:
  // Takes ownership of inner, but only borrows closes and failures.
  CPlayerReader(IVXReader* inner, std::u16string path, std::uint32_t max_read, int* closes,
                std::vector<std::string>* failures)
      : inner_(inner), path_(std::move(path)), max_read_(max_read), closes_(closes), failures_(failures) {}
  ~CPlayerReader() { VXRelease(inner_); }
  VX_IMPLEMENT_DESTROY(CPlayerReader)

  std::int32_t GetReaderKind() override { return inner_->GetReaderKind(); }
  bool IsStreaming() override { return max_read_ > 0; }
  bool Open() override {
    if (inner_->Open()) return true;
    // The system's error is fetched right after the failed open, before another call can replace
    // it.
    char reason[512];
    vxplat::ErrorText(vxplat::LastError(), reason, sizeof reason);
    failures_->push_back(vxplat::WideToUtf8(path_.c_str()) + ": " + reason);
    return false;
  }
  void Close() override {
    ++*closes_;
    inner_->Close();
  }
  std::int32_t Read(void* buffer, std::uint32_t bytes) override {
    // With a limit of 1000, a request for 4096 bytes is passed on as 1000, so callers must cope
    // with short reads before the end of the file.
    return inner_->Read(buffer, max_read_ > 0 && bytes > max_read_ ? max_read_ : bytes);
  }
  std::int32_t Write(const void* buffer, std::uint32_t bytes) override { return inner_->Write(buffer, bytes); }
  std::int64_t GetSize() override { return inner_->GetSize(); }
  std::int64_t GetSizeOrZero() override { return inner_->GetSizeOrZero(); }
  std::int64_t GetPosition() override { return inner_->GetPosition(); }
  std::int64_t Seek(std::int64_t position, std::int32_t origin) override { return inner_->Seek(position, origin); }
  bool SetEOF() override { return inner_->SetEOF(); }
  bool IsRemote() override { return max_read_ > 0; }
  bool IsOpen() override { return inner_->IsOpen(); }

 private:
  IVXReader* inner_;
  std::u16string path_;
  std::uint32_t max_read_;
  int* closes_;
  std::vector<std::string>* failures_;
};

}  // namespace

// Collects bytes first and converts them at the end, because one character may take several
// escapes: "%C3%A9" becomes two bytes and then the single character U+00E9.
std::u16string PercentDecodeUtf8(const std::u16string& text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // Both hex digits must be there; otherwise the "%" is kept as it stands, as in "%4" or "%zz".
    if (c == u'%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      bytes += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else if (c == u'+') {
      bytes += ' ';
    } else {
      const char16_t unit[2] = {c, 0};
      bytes += vxplat::WideToUtf8(unit);
    }
  }
  return vxplat::Utf8ToWide(bytes);
}

std::u16string WebServiceLocalPath(const std::u16string& request) {
  const std::size_t marker = request.find(kWebServiceFileRequest);
  if (marker == std::u16string::npos) return {};
  const std::u16string query = request.substr(marker + std::char_traits<char16_t>::length(kWebServiceFileRequest));
  std::u16string file;
  if (!QueryValue(query, u"File", &file)) return {};
  file = PercentDecodeUtf8(file);
  std::u16string helper;
  if (!QueryValue(query, u"Helper", &helper)) return file;
  helper = PercentDecodeUtf8(helper);
  if (IsAbsolute(helper)) return helper;
  // For File "C%3A%5CMusic%5Ca.apl" and Helper "a.ape", the decoded file is "C:\Music\a.apl", the
  // part up to its last separator is "C:\Music\", and the result is "C:\Music\a.ape".
  const std::size_t folder = file.find_last_of(u"/\\");
  return (folder == std::u16string::npos ? std::u16string() : file.substr(0, folder + 1)) + helper;
}

// Hands out an unopened reader that the caller has to release, or null when the path is null, maps
// to no local file or memory runs out. The request is logged in each of these cases.
IVXReader* CPlayerReaderFactory::CreateReader(const char16_t* path, bool writable, std::int32_t reader_option) {
  std::string line = "request \"" + vxplat::WideToUtf8(path ? path : u"") + "\" writable=" + (writable ? "1" : "0") +
                     " option=" + std::to_string(reader_option);
  if (!path) {
    log_.push_back(line);
    return nullptr;
  }
  std::u16string local = path;
  if (local.find(kWebServiceFileRequest) != std::u16string::npos) {
    local = WebServiceLocalPath(local);
    line += " -> \"" + vxplat::WideToUtf8(local.c_str()) + "\"";
    if (local.empty()) {
      log_.push_back(line);
      return nullptr;
    }
  } else if (local.find(u"://") != std::u16string::npos) {
    log_.push_back(line);  // no network here
    return nullptr;
  }
  log_.push_back(line);
  // Recorded before any attempt to open, so a file that later fails to open is listed too.
  local_files_.push_back(local);
  IVXReader* file = new (std::nothrow) CFileReader(local.c_str(), writable);
  if (!file) return nullptr;
  IVXReader* reader = new (std::nothrow) CPlayerReader(file, local, max_read_, &closes_, &open_failures_);
  // The wrapper takes over file only once it exists; without it the file reader must be released
  // here.
  if (!reader) VXRelease(file);
  return reader;
}

}  // namespace vxhost
