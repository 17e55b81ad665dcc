#include "codec/APETagStore.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "codec/ByteOrder.h"
#include "codec/CodecErrors.h"
#include "codec/HandleFileIO.h"
#include "codec/ID3Genres.h"
#include "codec/TextConversion.h"

namespace APE {
namespace {

constexpr char kPreamble[8] = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};

struct TagFooter {
  std::int32_t version;
  std::int32_t size;
  std::int32_t count;
  std::uint32_t flags;

  // Bytes the whole tag takes at the end of the file, header included.
  std::int64_t Span() const { return std::int64_t(size) + ((flags & kTagFlagHasHeader) ? kAPETagFooterBytes : 0); }
};

// The footer checks shared by reading and removing (the header bit is tested by the caller).
bool ParseFooter(const unsigned char* b, TagFooter* footer) {
  if (std::memcmp(b, kPreamble, sizeof(kPreamble)) != 0) return false;
  footer->version = static_cast<std::int32_t>(GetLE32(b + 8));
  footer->size = static_cast<std::int32_t>(GetLE32(b + 12));
  footer->count = static_cast<std::int32_t>(GetLE32(b + 16));
  footer->flags = GetLE32(b + 20);
  return footer->version <= 2000 && footer->count <= kMaxAPETagItemCount && footer->size >= kAPETagFooterBytes &&
         std::int64_t(footer->size) - kAPETagFooterBytes <= kMaxAPETagItemBytes;
}

// Reads exactly `bytes` at an absolute position.
bool ReadAt(CIO* io, std::int64_t position, void* buffer, std::uint32_t bytes) {
  if (position < 0) return false;
  io->SeekTo(position, kSeekBegin);
  std::uint32_t got = 0;
  return io->Read(buffer, bytes, &got) == kIOSuccess && got == bytes;
}

// Lower-case folding of one UTF-16 unit as the C runtime's towlower does it for the scripts
// tag keys meet (Latin, Greek, Cyrillic); other units stay as they are.
char16_t FoldCase(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? char16_t(c + 0x20) : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return char16_t(c + 0x20);
  if (c >= 0x100 && c <= 0x137) return char16_t(c | 1);
  if (c >= 0x139 && c <= 0x148) return (c & 1) ? char16_t(c + 1) : c;
  if (c >= 0x14A && c <= 0x177) return char16_t(c | 1);
  if (c == 0x178) return 0xFF;
  if (c >= 0x179 && c <= 0x17E) return (c & 1) ? char16_t(c + 1) : c;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return char16_t(c + 0x20);
  if (c >= 0x410 && c <= 0x42F) return char16_t(c + 0x20);
  if (c >= 0x400 && c <= 0x40F) return char16_t(c + 0x50);
  return c;
}

bool KeysEqual(const std::u16string& a, const char16_t* b) {
  std::size_t i = 0;
  for (; i < a.size(); ++i)
    if (b[i] == 0 || FoldCase(a[i]) != FoldCase(b[i])) return false;
  return b[i] == 0;
}

// Keys are written as printable ASCII; anything else would end the loading of the tag at that
// item the next time the file is read.
bool IsWritableKey(const char16_t* key) {
  for (; *key; ++key)
    if (*key < 0x20 || *key > 0x7E) return false;
  return true;
}

std::size_t ByteLength(const char* text) { return std::strlen(text); }

}  // namespace

// ---- CAPETagItem -----------------------------------------------------------

CAPETagItem::CAPETagItem(const char16_t* key, const void* value, std::int32_t value_size, std::uint32_t flags)
    : key_(key ? key : u""), value_size_(value_size < 0 ? 0 : value_size), flags_(flags) {
  value_ = std::make_unique<unsigned char[]>(std::size_t(value_size_) + 2);  // zero-filled
  if (value && value_size_ > 0) std::memcpy(value_.get(), value, std::size_t(value_size_));
}

// ---- CAPETagStore: construction ------------------------------------------

CAPETagStore::CAPETagStore(const char16_t* file_name) {
  try {
    auto* file = new CHandleFileIO();
    owned_io_.reset(file);
    io_ = file;
    file->Open(file_name, false);
  } catch (...) {
    // Without memory for the file object the store stays empty.
  }
  ReadTags();
}

CAPETagStore::CAPETagStore(CIO* io, bool analyse) : io_(io) {
  if (analyse) ReadTags();
}

CAPETagStore::~CAPETagStore() = default;

void CAPETagStore::EnsureAnalysed() {
  if (!analysed_) ReadTags();
}

// ---- Reading ---------------------------------------------------------------

int CAPETagStore::ReadTags() {
  try {
    return ReadTagsImpl();
  } catch (...) {
    return kErrorUndefined;
  }
}

int CAPETagStore::ReadTagsImpl() {
  DropItems();
  tag_bytes_ = 0;
  analysed_ = true;
  has_id3_ = false;
  has_ape_ = false;
  ape_version_ = -1;
  if (!io_) return kErrorSuccess;
  const std::int64_t position = io_->GetPosition();
  const std::int64_t size = io_->GetSize();

  unsigned char id3[kID3v1TagBytes];
  if (size >= kID3v1TagBytes && ReadAt(io_, size - kID3v1TagBytes, id3, sizeof(id3)) &&
      std::memcmp(id3, "TAG", 3) == 0) {
    has_id3_ = true;
    tag_bytes_ += kID3v1TagBytes;
    ReadID3v1Items(id3);
  } else if (size >= kAPETagFooterBytes) {
    unsigned char raw[kAPETagFooterBytes];
    TagFooter footer{};
    // A tag that would reach before the start of the file is not one.
    if (ReadAt(io_, size - kAPETagFooterBytes, raw, sizeof(raw)) && ParseFooter(raw, &footer) &&
        !(footer.flags & kTagFlagIsHeader) && footer.Span() <= size) {
      has_ape_ = true;
      ape_version_ = footer.version;
      tag_bytes_ += static_cast<std::int32_t>(footer.Span());
      // Bounded by the checks above: at most 16 MiB and never more than the file holds.
      const std::uint32_t item_bytes = static_cast<std::uint32_t>(footer.size - kAPETagFooterBytes);
      if (item_bytes > 0) {
        std::unique_ptr<unsigned char[]> area(new (std::nothrow) unsigned char[item_bytes]);
        if (area && ReadAt(io_, size - footer.size, area.get(), item_bytes)) {
          std::int64_t offset = 0;
          for (std::int32_t i = 0; i < footer.count; ++i) {
            std::int64_t used = 0;
            if (LoadItem(area.get() + offset, std::int64_t(item_bytes) - offset, &used) != kErrorSuccess) break;
            offset += used;
          }
        }
      }
    }
  }
  if (position >= 0) io_->SeekTo(position, kSeekBegin);
  return kErrorSuccess;
}

int CAPETagStore::LoadItem(const unsigned char* bytes, std::int64_t bytes_left, std::int64_t* bytes_used) {
  if (bytes_left < 8) return kErrorUndefined;
  const std::int32_t value_size = static_cast<std::int32_t>(GetLE32(bytes));
  const std::uint32_t flags = GetLE32(bytes + 4);
  if (value_size < 0) return kErrorUndefined;
  const std::int64_t key_room = bytes_left - value_size - 8;
  if (key_room <= 0) return kErrorUndefined;
  const unsigned char* key = bytes + 8;
  std::int64_t key_length = 0;
  while (key_length < key_room && key[key_length] != 0) {
    if (key[key_length] < 0x20 || key[key_length] > 0x7E) return kErrorUndefined;
    ++key_length;
  }
  if (key_length == key_room) return kErrorUndefined;  // no terminator before the value
  const auto key16 = ConvertUTF8ToUTF16(key, std::size_t(key_length));
  *bytes_used = 8 + key_length + 1 + value_size;
  return SetItemBinaryImpl(key16.get(), key + key_length + 1, value_size, flags);
}

int CAPETagStore::SetID3Field(const char16_t* key, const unsigned char* field, int length) {
  char text[32] = {};
  std::memcpy(text, field, std::size_t(length));
  int n = length;
  while (n > 0 && (text[n - 1] == 0 || text[n - 1] == ' ')) --n;
  text[n] = 0;
  if (text[0] == 0) return SetItemBinaryImpl(key, nullptr, 0, 0);
  const auto utf8 = ConvertANSIToUTF8(text);
  const char* bytes = reinterpret_cast<const char*>(utf8.get());
  return SetItemBinaryImpl(key, bytes, static_cast<std::int32_t>(ByteLength(bytes)), kTagItemText);
}

void CAPETagStore::ReadID3v1Items(const unsigned char* tag) {
  SetID3Field(u"Artist", tag + 33, 30);
  SetID3Field(u"Album", tag + 63, 30);
  SetID3Field(u"Title", tag + 3, 30);
  SetID3Field(u"Comment", tag + 97, 28);
  SetID3Field(u"Year", tag + 93, 4);
  char track[4] = {};
  const unsigned number = tag[126];
  int n = 0;
  if (number >= 100) track[n++] = char('0' + number / 100);
  if (number >= 10) track[n++] = char('0' + number / 10 % 10);
  track[n++] = char('0' + number % 10);
  SetItemBinaryImpl(u"Track", track, n, kTagItemText);
  const char* genre = ID3GenreName(tag[127]);
  SetItemBinaryImpl(u"Genre", genre, static_cast<std::int32_t>(ByteLength(genre)), kTagItemText);
}

// ---- Queries -----------------------------------------------------------------

std::int32_t CAPETagStore::TagBytesAtEnd() { return tag_bytes_; }
bool CAPETagStore::HasID3v1() { return has_id3_; }
bool CAPETagStore::HasAPE() { return has_ape_; }
std::int32_t CAPETagStore::APEVersion() { return ape_version_; }

int CAPETagStore::GetItemCount() {
  EnsureAnalysed();
  return item_count_;
}

const CAPETagItem* CAPETagStore::GetItem(int index) {
  EnsureAnalysed();
  if (index < 0 || index >= item_count_) return nullptr;
  return items_[index].get();
}

int CAPETagStore::FindItem(const char16_t* key) {
  EnsureAnalysed();
  if (!key) return -1;
  for (int i = 0; i < item_count_; ++i)
    if (KeysEqual(items_[i]->GetKey(), key)) return i;
  return -1;
}

const char* CAPETagStore::GenreName(int index) { return ID3GenreName(index); }

int CAPETagStore::GetItemText(const char16_t* key, char16_t* buffer, int* capacity) {
  try {
    if (!buffer || !capacity || *capacity <= 0) return kErrorUndefined;
    buffer[0] = 0;
    const int index = FindItem(key);
    const int units = *capacity;
    if (index < 0) {
      std::memset(buffer, 0, sizeof(char16_t) * std::size_t(units));
      *capacity = 0;
      return kErrorUndefined;
    }
    const CAPETagItem& item = *items_[index];
    const std::int32_t size = item.GetValueSize();

    if (item.GetType() == kTagItemText || ape_version_ < 2000) {
      // Items the store made itself hold UTF-8; only a tag read from the file with a version
      // below 2000 holds text in the ANSI code page.
      const bool ansi = has_ape_ && ape_version_ < 2000;
      const unsigned char* value = item.GetValue();
      // s is the running count that decides whether the next piece fits; it runs on past a
      // short buffer only to learn the capacity the whole text would need.
      std::int64_t s = 0, need = 0, text_length = 0;
      bool short_buffer = false;
      std::size_t start = 0;
      // Pieces end at zero bytes; the value's own two trailing zeros terminate the last one.
      while (start < std::size_t(size)) {
        std::size_t end = start;
        while (end < std::size_t(size) && value[end] != 0) ++end;
        const auto piece = ansi ? ConvertANSIToUTF16(reinterpret_cast<const char*>(value + start))
                                : ConvertUTF8ToUTF16(value + start, end - start);
        const std::int64_t length = std::int64_t(TextLength(piece.get()));
        need = std::max(need, s + length + 3);
        if (units < s + length + 3) short_buffer = true;
        if (text_length > 0) {
          if (!short_buffer) {
            buffer[text_length] = u';';
            buffer[text_length + 1] = u' ';
          }
          text_length += 2;
          s += 2;
        }
        if (!short_buffer) {
          std::memcpy(buffer + text_length, piece.get(), sizeof(char16_t) * std::size_t(length));
          buffer[text_length + length] = 0;
        }
        text_length += length;
        s += length + 1;
        start = end + 1;
      }
      if (short_buffer) {
        // The needed size is value size + 65, unless the joined text needs more.
        *capacity = static_cast<int>(std::max<std::int64_t>(std::int64_t(size) + 65, need));
        return kErrorBadParameter;
      }
      *capacity = static_cast<int>(s);
      return kErrorSuccess;
    }

    std::memset(buffer, 0, sizeof(char16_t) * std::size_t(units));
    if (units == 1) return kErrorUndefined;
    if (std::int64_t(size) <= 2 * std::int64_t(units) - 2) {
      std::memcpy(buffer, item.GetValue(), std::size_t(size));
      *capacity = size / 2 + 1;
      return kErrorSuccess;
    }
    // Enough units for every byte and a terminating unit (also for an odd size).
    *capacity = (size + 1) / 2 + 1;
    return kErrorUndefined;
  } catch (...) {
    return kErrorUndefined;
  }
}

// ---- Changing items ----------------------------------------------------------

int CAPETagStore::SetItemText(const char16_t* key, const char16_t* value, bool split_list) {
  try {
    if (!value || !*value) return RemoveItem(FindItem(key));
    const auto utf8 = ConvertUTF16ToUTF8(value);
    return SetItemText(key, reinterpret_cast<const char*>(utf8.get()), true, split_list);
  } catch (...) {
    return kErrorUndefined;
  }
}

int CAPETagStore::SetItemText(const char16_t* key, const char* value, bool is_utf8, bool split_list) {
  try {
    if (!value || !*value) return RemoveItem(FindItem(key));
    std::vector<char> bytes;
    if (is_utf8) {
      bytes.assign(value, value + ByteLength(value));
    } else {
      const auto utf8 = ConvertANSIToUTF8(value);
      const char* text = reinterpret_cast<const char*>(utf8.get());
      bytes.assign(text, text + ByteLength(text));
    }
    if (split_list) {
      std::size_t out = 0;
      for (std::size_t in = 0; in < bytes.size(); ++in) {
        if (bytes[in] == ';') {
          bytes[out++] = 0;
          if (in + 1 < bytes.size() && bytes[in + 1] == ' ') ++in;
        } else {
          bytes[out++] = bytes[in];
        }
      }
      bytes.resize(out);
    }
    if (bytes.size() > std::size_t(kMaxAPETagItemBytes)) return kErrorUndefined;
    return SetItemBinary(key, bytes.data(), static_cast<std::int32_t>(bytes.size()), kTagItemText);
  } catch (...) {
    return kErrorUndefined;
  }
}

int CAPETagStore::SetItemBinary(const char16_t* key, const void* bytes, std::int32_t size, std::uint32_t flags) {
  try {
    EnsureAnalysed();
    return SetItemBinaryImpl(key, bytes, size, flags);
  } catch (...) {
    return kErrorUndefined;
  }
}

int CAPETagStore::SetItemBinaryImpl(const char16_t* key, const void* bytes, std::int32_t size, std::uint32_t flags) {
  if (!key) return kErrorUndefined;
  const bool removal = !bytes || size <= 0;
  int index = -1;
  for (int i = 0; i < item_count_ && index < 0; ++i)
    if (KeysEqual(items_[i]->GetKey(), key)) index = i;
  if (index < 0) {
    if (removal) return kErrorSuccess;
    if (item_count_ >= kMaxTagItems || !IsWritableKey(key)) return kErrorUndefined;
    items_[item_count_] = std::make_unique<CAPETagItem>(key, bytes, size, flags);
    ++item_count_;
    return kErrorSuccess;
  }
  if (items_[index]->IsReadOnly()) return kErrorUndefined;
  if (removal) return RemoveItem(index);
  items_[index] = std::make_unique<CAPETagItem>(key, bytes, size, flags);
  return kErrorSuccess;
}

int CAPETagStore::RemoveItem(int index) {
  EnsureAnalysed();
  if (index < 0 || index >= item_count_) return kErrorUndefined;
  for (int i = index; i + 1 < item_count_; ++i) items_[i] = std::move(items_[i + 1]);
  items_[--item_count_].reset();
  return kErrorSuccess;
}

int CAPETagStore::ClearItems() {
  // Analysed first, or a later call would bring the file's items back.
  EnsureAnalysed();
  DropItems();
  return kErrorSuccess;
}

void CAPETagStore::DropItems() {
  for (int i = 0; i < item_count_; ++i) items_[i].reset();
  item_count_ = 0;
}

// ---- Removing tags and saving --------------------------------------------------

std::int64_t CAPETagStore::FindTagsStart() {
  std::int64_t end = io_->GetSize();
  if (end < 0) return -1;
  for (bool found = true; found;) {
    found = false;
    unsigned char bytes[kAPETagFooterBytes];
    if (end > kID3v1TagBytes && ReadAt(io_, end - kID3v1TagBytes, bytes, 3) && std::memcmp(bytes, "TAG", 3) == 0) {
      end -= kID3v1TagBytes;
      found = true;
    }
    TagFooter footer{};
    if (end > kAPETagFooterBytes && ReadAt(io_, end - kAPETagFooterBytes, bytes, sizeof(bytes)) &&
        ParseFooter(bytes, &footer)) {
      // Only bytes a tag really covers are cut: never before the start of the file, and not
      // a header that is not there.
      const std::int64_t start = end - footer.Span();
      bool is_tag = start >= 0;
      if (is_tag && (footer.flags & kTagFlagHasHeader))
        is_tag = ReadAt(io_, start, bytes, sizeof(bytes)) && std::memcmp(bytes, kPreamble, sizeof(kPreamble)) == 0 &&
                 (GetLE32(bytes + 20) & kTagFlagIsHeader);
      if (is_tag) {
        end = start;
        found = true;
      }
    }
  }
  return end;
}

int CAPETagStore::CutAt(std::int64_t position) {
  io_->SeekTo(position, kSeekBegin);
  return io_->SetEOF() == kIOSuccess ? kErrorSuccess : kErrorUndefined;
}

int CAPETagStore::RemoveTags(bool reanalyse) {
  if (!io_) return kErrorUndefined;
  int result = kErrorSuccess;
  try {
    const std::int64_t position = io_->GetPosition();
    const std::int64_t size = io_->GetSize();
    const std::int64_t start = FindTagsStart();
    // All tags go in one cut, so a failure leaves every tag in place.
    if (start < 0)
      result = kErrorUndefined;  // the file cannot be read
    else if (start < size)
      result = CutAt(start);
    if (position >= 0) io_->SeekTo(position, kSeekBegin);
  } catch (...) {
    result = kErrorUndefined;
  }
  if (reanalyse && result == kErrorSuccess) ReadTags();
  return result;
}

int CAPETagStore::Save() {
  try {
    EnsureAnalysed();
    return SaveImpl();
  } catch (...) {
    return kErrorUndefined;
  }
}

int CAPETagStore::SaveImpl() {
  if (!io_) return kErrorUndefined;
  const std::int64_t size = io_->GetSize();
  if (size < 0) return kErrorUndefined;

  struct Entry {
    std::int64_t total;  // ANSI key bytes + value size
    std::unique_ptr<char[]> key;
    std::size_t key_length;
    std::unique_ptr<CAPETagItem> item;
  };
  std::vector<Entry> entries;
  entries.reserve(std::size_t(item_count_));
  std::int64_t total = kAPETagFooterBytes;
  for (int i = 0; i < item_count_; ++i) {
    auto key = ConvertUTF16ToANSI(items_[i]->GetKey().c_str());
    const std::size_t key_length = ByteLength(key.get());
    total += 9 + std::int64_t(key_length) + items_[i]->GetValueSize();
    entries.push_back(Entry{std::int64_t(key_length) + items_[i]->GetValueSize(), std::move(key), key_length, nullptr});
  }
  // A tag larger than any reader accepts would lose every item at the next reading.
  if (total - kAPETagFooterBytes > kMaxAPETagItemBytes) return kErrorUndefined;

  const std::int64_t position = io_->GetPosition();
  auto restore_position = [&] {
    if (position >= 0) io_->SeekTo(position, kSeekBegin);
  };
  const std::int64_t start = FindTagsStart();
  if (start < 0) {
    restore_position();
    return kErrorUndefined;
  }
  if (item_count_ == 0) {
    const int result = start < size ? CutAt(start) : kErrorSuccess;
    restore_position();
    return result;
  }

  for (int i = 0; i < item_count_; ++i) entries[std::size_t(i)].item = std::move(items_[i]);
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.total < b.total; });
  for (int i = 0; i < item_count_; ++i) items_[i] = std::move(entries[std::size_t(i)].item);

  std::vector<unsigned char> tag(static_cast<std::size_t>(total));
  unsigned char* out = tag.data();
  for (int i = 0; i < item_count_; ++i) {
    const CAPETagItem& item = *items_[i];
    const Entry& entry = entries[std::size_t(i)];
    PutLE32(out, static_cast<std::uint32_t>(item.GetValueSize()));
    PutLE32(out + 4, item.GetFlags());
    std::memcpy(out + 8, entry.key.get(), entry.key_length + 1);
    out += 8 + entry.key_length + 1;
    std::memcpy(out, item.GetValue(), std::size_t(item.GetValueSize()));
    out += item.GetValueSize();
  }
  std::memcpy(out, kPreamble, sizeof(kPreamble));
  PutLE32(out + 8, 2000);
  PutLE32(out + 12, static_cast<std::uint32_t>(total));
  PutLE32(out + 16, static_cast<std::uint32_t>(item_count_));
  PutLE32(out + 20, kTagFlagWrittenFooter);  // the reserved eight bytes stay zero

  // The old tags are kept until the new one is in place, so any failure can put back the
  // exact bytes that were there.
  std::vector<unsigned char> old_tags(static_cast<std::size_t>(size - start));
  if (!old_tags.empty() && !ReadAt(io_, start, old_tags.data(), static_cast<std::uint32_t>(old_tags.size()))) {
    restore_position();
    return kErrorUndefined;
  }
  auto put_back = [&] {
    io_->SeekTo(start, kSeekBegin);
    if (!old_tags.empty()) io_->Write(old_tags.data(), static_cast<std::uint32_t>(old_tags.size()), nullptr);
    if (io_->GetSize() != size) {
      io_->SeekTo(size, kSeekBegin);
      io_->SetEOF();
    }
  };

  io_->SeekTo(start, kSeekBegin);
  std::uint32_t written = 0;
  int result = io_->Write(tag.data(), static_cast<std::uint32_t>(tag.size()), &written);
  if (result == kIOSuccess && written != tag.size()) result = kErrorIOWrite;
  if (result == kIOSuccess && start + std::int64_t(tag.size()) < size) {
    io_->SeekTo(start + std::int64_t(tag.size()), kSeekBegin);
    if (io_->SetEOF() != kIOSuccess) result = kErrorUndefined;
  }
  if (result != kIOSuccess) put_back();
  restore_position();
  return result;
}

}  // namespace APE
