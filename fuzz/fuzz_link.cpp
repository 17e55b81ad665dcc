// The link-file parser over arbitrary text, beside no folder, a short folder and a folder
// that already fills the name buffer: the image path always ends inside its buffer, and a
// text that is not a link gives the empty record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "codec/LinkFile.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A link file is read only up to this many bytes; the parser sees them zero-terminated.
  if (size > static_cast<std::size_t>(APE::kLinkFileBytes)) size = APE::kLinkFileBytes;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::u16string long_folder = u"/" + std::u16string(APE::kMaxIOName, u'd') + u"/x.apl";
  const char16_t* link_paths[] = {nullptr, u"/music/album/image.apl", long_folder.c_str()};
  for (const char16_t* link_path : link_paths) {
    const APE::APELinkRecord record = APE::ParseLinkFile(text.c_str(), link_path);
    std::size_t length = 0;
    while (length < static_cast<std::size_t>(APE::kMaxIOName) && record.image_path[length]) ++length;
    Check(length < static_cast<std::size_t>(APE::kMaxIOName));
    if (!record.found) Check(length == 0 && record.start_block == 0 && record.finish_block == 0);
  }
  return 0;
}
