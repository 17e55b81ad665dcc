// The stand-in player's reader factory: the stand-in file readers, every request logged,
// and the host's local web service answered from local files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vo_daz/IVXReader.h"

namespace vxhost {

// The path part that marks a request to the host's web service for a file.
inline constexpr char16_t kWebServiceFileRequest[] = u"SVWS/v1/File/GetFile?";

// The local file a web-service request stands for: its "File" value, and when it has a
// "Helper" value, that name beside the file (unless the name is absolute). Values are
// percent-decoded as UTF-8 ("+" is a blank). Empty when the request names no file.
std::u16string WebServiceLocalPath(const std::u16string& request);

// A percent-decoded query value.
std::u16string PercentDecodeUtf8(const std::u16string& text);

class CPlayerReaderFactory final : public IVXReaderFactory {
 public:
  CPlayerReaderFactory() = default;
  VX_IMPLEMENT_DESTROY(CPlayerReaderFactory)

  IVXReader* CreateReader(const char16_t* path, bool writable, std::int32_t reader_option) override;

  // One line per request: `request "PATH" writable=0 option=-1` (PATH in UTF-8), followed by
  // ` -> "LOCAL"` for a web-service request that maps to a local file.
  const std::vector<std::string>& log() const { return log_; }
  // Readers hand out at most this many bytes per read (0: no limit), as network readers do.
  void set_max_read(std::uint32_t bytes) { max_read_ = bytes; }
  // How often a reader it handed out was closed.
  int closes() const { return closes_; }
  // Every local file a reader was asked for (a link file's image, a web-service request's
  // file), in request order: what an output must not be.
  const std::vector<std::u16string>& local_files() const { return local_files_; }
  // Why readers did not open: `PATH: the system's reason`, one per failed open.
  const std::vector<std::string>& open_failures() const { return open_failures_; }

 private:
  std::vector<std::string> log_;
  std::vector<std::u16string> local_files_;
  std::vector<std::string> open_failures_;
  int closes_ = 0;
  std::uint32_t max_read_ = 0;
};

}  // namespace vxhost
