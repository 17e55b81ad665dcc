/*
 * Serialises the items into a body first, because the blocks before and after it both carry the
 * total size and the item count. The same 32-byte block is then written twice, differing only in
 * its flags.
 */
#include "tools/apeenc/ApeTag.h"

#include "tools/apeenc/ByteWriter.h"
#include "tools/apeenc/Fixtures.h"

namespace vxfix {
namespace {

constexpr std::uint32_t kHasHeader = 0x80000000u;
constexpr std::uint32_t kIsHeader = 0x20000000u;

void HeaderOrFooter(ByteWriter& w, std::uint32_t tag_size, std::uint32_t items, std::uint32_t flags) {
  w.Text("APETAGEX");
  w.U32(2000);
  w.U32(tag_size);
  w.U32(items);
  w.U32(flags);
  w.U32(0);
  w.U32(0);
}

}  // namespace

std::vector<std::uint8_t> BuildApeTag(const std::vector<std::pair<std::string, std::string>>& items) {
  ByteWriter body;
  for (const auto& [key, value] : items) {
    if (key.size() < 2 || key.size() > 255) throw EncodeError("tag key \"" + key + "\" must be 2 to 255 characters");
    for (char ch : key)
      if (ch < 0x20 || ch > 0x7E) throw EncodeError("tag key \"" + key + "\" must be printable ASCII");
    body.U32(std::uint32_t(value.size()));
    body.U32(0);  // UTF-8 text, read-write
    body.Append(key.data(), key.size());
    // The key's length is not stored, so this zero marks its end.
    body.U8(0);
    body.Append(value.data(), value.size());
  }
  // The leading header is not counted. One item "Title" = "Demo" takes 8 + 5 + 1 + 4 = 18 bytes,
  // giving 50.
  const std::uint32_t tag_size = std::uint32_t(body.size()) + 32;  // items and footer
  ByteWriter tag;
  HeaderOrFooter(tag, tag_size, std::uint32_t(items.size()), kHasHeader | kIsHeader);
  tag.Append(body.Take());
  HeaderOrFooter(tag, tag_size, std::uint32_t(items.size()), kHasHeader);
  return tag.Take();
}

}  // namespace vxfix
