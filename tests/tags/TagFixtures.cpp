#include "tests/tags/TagFixtures.h"

#include <algorithm>
#include <cstring>

#include "tests/support/ByteHelpers.h"

namespace vxtest {
namespace {

Bytes Block(const FooterSpec& layout, std::int64_t size, std::int64_t count, std::uint32_t flags) {
  Bytes b = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
  Append32(b, static_cast<std::uint32_t>(layout.version));
  Append32(b, static_cast<std::uint32_t>(size));
  Append32(b, static_cast<std::uint32_t>(count));
  Append32(b, flags);
  // The 8 letters and four numbers make 24 bytes; the other 8 are reserved and zero.
  b.resize(32, 0);
  return b;
}

}  // namespace

Bytes ItemBytes(const ItemSpec& item) {
  Bytes b;
  Append32(b, static_cast<std::uint32_t>(item.value.size()));
  Append32(b, item.flags);
  b.insert(b.end(), item.key.begin(), item.key.end());
  b.push_back(0);
  b.insert(b.end(), item.value.begin(), item.value.end());
  return b;
}

Bytes APETag(const Bytes& item_bytes, std::int32_t item_count, const FooterSpec& layout) {
  // The size counts items and footer but not the header. An override changes the field alone, not
  // the bytes that follow.
  const std::int64_t size = layout.size >= 0 ? layout.size : std::int64_t(item_bytes.size()) + 32;
  const std::int64_t count = layout.count >= 0 ? layout.count : item_count;
  std::uint32_t flags = layout.flags | (layout.header ? APE::kTagFlagHasHeader : 0u);
  Bytes out;
  // Header and footer differ in this one flag.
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
  // 28 bytes end at offset 125, which stays zero; that zero marks the next byte as a track number
  // (ID3v1.1).
  field(layout.comment, 97, 28);
  b[126] = layout.track;
  b[127] = layout.genre;
  return b;
}

Bytes Audio(std::size_t size) {
  Bytes b(size);
  // The remainder is at most 100, so the top bit stays set. The pattern is fixed, so two calls
  // with the same size compare equal.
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
  // A failed lookup becomes text such as "<rc -1>", so it cannot be mistaken for an empty value.
  if (rc != 0) {
    const std::string text = "<rc " + std::to_string(rc) + ">";
    return std::u16string(text.begin(), text.end());
  }
  return std::u16string(buffer.data());
}

ItemList Snapshot(APE::CAPETagStore& store) {
  ItemList items;
  for (int i = 0; i < store.GetItemCount(); ++i) {
    const APE::CAPETagItem* item = store.GetItem(i);
    items.emplace_back(Utf8(item->GetKey()),
                       std::string(reinterpret_cast<const char*>(item->GetValue()), std::size_t(item->GetValueSize())));
  }
  std::sort(items.begin(), items.end());
  return items;
}

ItemList StandardReaderItems(const Bytes& file) {
  auto le32 = [&](std::size_t at) {
    return std::uint32_t(file[at]) | std::uint32_t(file[at + 1]) << 8 | std::uint32_t(file[at + 2]) << 16 |
           std::uint32_t(file[at + 3]) << 24;
  };
  auto is_footer = [&](std::size_t end) { return end >= 32 && std::memcmp(&file[end - 32], "APETAGEX", 8) == 0; };
  std::size_t end = file.size();
  if (!is_footer(end) && end >= 128 && std::memcmp(&file[end - 128], "TAG", 3) == 0) end -= 128;
  if (!is_footer(end)) return {};
  const std::size_t size = le32(end - 20), count = le32(end - 16);
  if (size < 32 || size > end) return {};
  std::size_t at = end - size;
  const std::size_t area_end = end - 32;
  ItemList items;
  for (std::size_t i = 0; i < count; ++i) {
    if (area_end - at < 9) return {};
    const std::size_t value_size = le32(at);
    std::size_t key_end = at + 8;
    while (key_end < area_end && file[key_end] != 0) ++key_end;
    if (key_end >= area_end || value_size > area_end - key_end - 1) return {};
    items.emplace_back(std::string(file.begin() + std::ptrdiff_t(at + 8), file.begin() + std::ptrdiff_t(key_end)),
                       std::string(file.begin() + std::ptrdiff_t(key_end + 1),
                                   file.begin() + std::ptrdiff_t(key_end + 1 + value_size)));
    at = key_end + 1 + value_size;
  }
  std::sort(items.begin(), items.end());
  return items;
}

}  // namespace vxtest
