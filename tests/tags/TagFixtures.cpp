#include "tests/tags/TagFixtures.h"

#include <algorithm>
#include <cstring>

namespace tagtest {
namespace {

void Put32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Bytes Block(const FooterSpec& layout, std::int64_t size, std::int64_t count, std::uint32_t flags) {
  Bytes b = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
  Put32(b, static_cast<std::uint32_t>(layout.version));
  Put32(b, static_cast<std::uint32_t>(size));
  Put32(b, static_cast<std::uint32_t>(count));
  Put32(b, flags);
  b.resize(32, 0);
  return b;
}

}  // namespace

Bytes ItemBytes(const ItemSpec& item) {
  Bytes b;
  Put32(b, static_cast<std::uint32_t>(item.value.size()));
  Put32(b, item.flags);
  b.insert(b.end(), item.key.begin(), item.key.end());
  b.push_back(0);
  b.insert(b.end(), item.value.begin(), item.value.end());
  return b;
}

Bytes APETag(const Bytes& item_bytes, std::int32_t item_count, const FooterSpec& layout) {
  const std::int64_t size = layout.size >= 0 ? layout.size : std::int64_t(item_bytes.size()) + 32;
  const std::int64_t count = layout.count >= 0 ? layout.count : item_count;
  std::uint32_t flags = layout.flags | (layout.header ? APE::kTagFlagHasHeader : 0u);
  Bytes out;
  if (layout.header) out = Block(layout, size, count, flags | APE::kTagFlagIsHeader);
  out.insert(out.end(), item_bytes.begin(), item_bytes.end());
  const Bytes footer = Block(layout, size, count, flags);
  out.insert(out.end(), footer.begin(), footer.end());
  return out;
}

Bytes APETag(const std::vector<ItemSpec>& items, const FooterSpec& layout) {
  Bytes all;
  for (const ItemSpec& item : items) {
    const Bytes b = ItemBytes(item);
    all.insert(all.end(), b.begin(), b.end());
  }
  return APETag(all, static_cast<std::int32_t>(items.size()), layout);
}

Bytes ID3v1Tag(const ID3Spec& layout) {
  Bytes b(128, 0);
  std::memcpy(b.data(), "TAG", 3);
  auto field = [&](const std::string& text, std::size_t offset, std::size_t length) {
    std::memcpy(b.data() + offset, text.data(), std::min(length, text.size()));
  };
  field(layout.title, 3, 30);
  field(layout.artist, 33, 30);
  field(layout.album, 63, 30);
  field(layout.year, 93, 4);
  field(layout.comment, 97, 28);
  b[126] = layout.track;
  b[127] = layout.genre;
  return b;
}

Bytes Audio(std::size_t size) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(0x80 | (i * 37 % 101));
  return b;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::string Utf8(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string ItemText(APE::CAPETagStore& store, const char16_t* key) {
  std::vector<char16_t> buffer(4096);
  int capacity = 4096;
  const int rc = store.GetItemText(key, buffer.data(), &capacity);
  if (rc != 0) {
    const std::string text = "<rc " + std::to_string(rc) + ">";
    return std::u16string(text.begin(), text.end());
  }
  return std::u16string(buffer.data());
}

int TestIO::Read(void* buffer, std::uint32_t bytes, std::uint32_t* bytes_read) {
  *bytes_read = 0;
  if (reads_before_failure == 0) fail_reads = true;
  if (reads_before_failure > 0) --reads_before_failure;
  if (fail_reads) return APE::kIOReadError;
  const std::int64_t size = GetSize();
  const std::int64_t n = std::max<std::int64_t>(0, std::min<std::int64_t>(bytes, size - position));
  if (n > 0) std::memcpy(buffer, data.data() + position, std::size_t(n));
  position += n;
  *bytes_read = static_cast<std::uint32_t>(n);
  return n == bytes ? APE::kIOSuccess : APE::kIOReadError;
}

int TestIO::Write(const void* buffer, std::uint32_t bytes, std::uint32_t* bytes_written) {
  ++writes;
  if (bytes_written) *bytes_written = 0;
  if (fail_writes) return APE::kIOWriteError;
  std::int64_t n = bytes;
  if (size_limit >= 0) n = std::max<std::int64_t>(0, std::min<std::int64_t>(n, size_limit - position));
  if (std::int64_t(data.size()) < position + n) data.resize(std::size_t(position + n), 0);
  if (n > 0) std::memcpy(data.data() + position, buffer, std::size_t(n));
  position += n;
  if (bytes_written) *bytes_written = static_cast<std::uint32_t>(n);
  return n == bytes ? APE::kIOSuccess : APE::kIOWriteError;
}

int TestIO::Seek() {
  std::int64_t base = 0;
  if (seek_origin == APE::kSeekCurrent) base = position;
  if (seek_origin == APE::kSeekEnd) base = GetSize();
  const std::int64_t target = base + pending_seek_position;
  if (target < 0) return APE::kIOFailure;
  position = target;
  return APE::kIOSuccess;
}

int TestIO::SetEOF() {
  ++set_eofs;
  if (fail_set_eof) return APE::kIOFailure;
  data.resize(std::size_t(position), 0);
  return APE::kIOSuccess;
}

}  // namespace tagtest
