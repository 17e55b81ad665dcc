// Small builders of tag bytes and a CIO double over memory that can be told to fail.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "codec/APETagStore.h"
#include "codec/CIO.h"
#include "tests/support/FakeIO.h"
#include "tests/support/TestSupport.h"

namespace vxtest {

using vxtest::Bytes;

struct ItemSpec {
  std::string key;
  std::string value;  // raw bytes (may hold zeros)
  std::uint32_t flags = 0;
};

// The bytes of one item as a tag stores it.
Bytes ItemBytes(const ItemSpec& item);

struct FooterSpec {
  std::int32_t version = 2000;
  std::uint32_t flags = 0;
  bool header = false;      // also writes a header block and sets bit 31
  std::int64_t size = -1;   // -1: the real size of the items plus the footer
  std::int64_t count = -1;  // -1: the number of items
};

// Items (concatenated raw item bytes) with a footer (and a header when asked).
Bytes APETag(const Bytes& item_bytes, std::int32_t item_count, const FooterSpec& layout = {});
Bytes APETag(const std::vector<ItemSpec>& items, const FooterSpec& layout = {});

struct ID3Spec {
  std::string title, artist, album, year, comment;
  std::uint8_t track = 0;
  std::uint8_t genre = 0;
};
Bytes ID3v1Tag(const ID3Spec& layout);

// Stand-in for audio: bytes that never look like a tag.
Bytes Audio(std::size_t size = 1000);

Bytes Concat(std::initializer_list<Bytes> parts);

std::string Utf8(const std::u16string& text);

// Items as (key, raw value) pairs, sorted.
using ItemList = std::vector<std::pair<std::string, std::string>>;
ItemList Snapshot(APE::CAPETagStore& store);

// What a plain APEv2 reader sees: the footer at the end (or right before an ID3v1 tag), the
// tag taken as the last `size` bytes before the footer's end, and the footer's count of items
// read from there. Empty when that finds no footer or an item does not parse.
ItemList StandardReaderItems(const Bytes& file);

// The text GetItemText gives, or "<rc N>" when it fails.
std::u16string ItemText(APE::CAPETagStore& store, const char16_t* key);

}  // namespace vxtest
