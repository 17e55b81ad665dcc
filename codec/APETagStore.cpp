#include "codec/APETagStore.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "codec/ByteOrder.h"
#include "codec/CRC32.h"
#include "codec/CodecErrors.h"
#include "codec/HandleFileIO.h"
#include "codec/ID3Genres.h"
#include "codec/PrefixIO.h"
#include "codec/TextConversion.h"
#include "platform/platform.h"

namespace APE {
namespace {

constexpr char kPreamble[8] = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};

struct TagFooter {
  std::int32_t version;
  std::int32_t size;
  std::int32_t count;
  std::uint32_t flags;
  std::uint32_t reserved[2];
};

// Footers that span what an interrupted save left behind carry one of these marks in their
// first reserved word. The old tag's footer (kOldTagMark) gives the old tag's count and its
// size reaches back to the old item area, which it starts; the second word is 1 + the length
// of that area (0: no tag at all). The new tag's footer (kNewCopyMark) is an ordinary footer
// of the copy of the new tag right before it, so that any reader takes the copy; the second
// word is the length of the whole span from the old tags' start to the footer's end, so that
// removing the tag removes the leftovers with it. kOldCopyMark is the earlier form of the
// new tag's footer (the span in the size, 1 + the copy's area in the second word), still read.
constexpr std::uint32_t kOldTagMark = 0x6A7A6476u;   // "vdzj"
constexpr std::uint32_t kOldCopyMark = 0x6B7A6476u;  // "vdzk"
constexpr std::uint32_t kNewCopyMark = 0x6C7A6476u;  // "vdzl"
// Such a span holds the old tag, the new one and the gap between them.
constexpr std::int64_t kMaxLeftoverSpan = 4 * std::int64_t(kMaxAPETagItemBytes);

bool IsLeftoverMark(std::uint32_t word) { return word == kOldTagMark || word == kOldCopyMark; }

// The footer checks shared by reading and removing (the header bit is tested by the caller).
bool ParseFooter(const unsigned char* b, TagFooter* footer) {
  if (std::memcmp(b, kPreamble, sizeof(kPreamble)) != 0) return false;
  footer->version = static_cast<std::int32_t>(GetLE32(b + 8));
  footer->size = static_cast<std::int32_t>(GetLE32(b + 12));
  footer->count = static_cast<std::int32_t>(GetLE32(b + 16));
  footer->flags = GetLE32(b + 20);
  footer->reserved[0] = GetLE32(b + 24);
  footer->reserved[1] = GetLE32(b + 28);
  const std::int64_t limit = IsLeftoverMark(footer->reserved[0]) ? kMaxLeftoverSpan : kMaxAPETagItemBytes;
  return footer->version <= 2000 && footer->count <= kMaxAPETagItemCount && footer->size >= kAPETagFooterBytes &&
         std::int64_t(footer->size) - kAPETagFooterBytes <= limit;
}

// Reads exactly `bytes` at an absolute position.
bool ReadAt(CIO* io, std::int64_t position, void* buffer, std::uint32_t bytes) {
  if (position < 0) return false;
  io->SeekTo(position, kSeekBegin);
  std::uint32_t got = 0;
  return io->Read(buffer, bytes, &got) == kIOSuccess && got == bytes;
}

// Where tags may start: from `hard` on, and from `proven` on (-1: nowhere before `hard`) when
// the tag's items prove it one (a file cut short inside its audio, tagged afterwards).
struct TagBound {
  std::int64_t hard = 0;
  std::int64_t proven = -1;
  // Where an ID3v1 tag or the leftovers of our own save may start: `hard`, unless the stream
  // states no frame data size (the layout before 3.98), where only an APE tag its items prove
  // counts as one, and this is the least the header allows.
  std::int64_t plain = 0;
  bool whole_chain_proven = false;  // the earlier tags too may be proven ones
  std::int64_t lowest() const { return proven >= 0 ? std::min(proven, hard) : hard; }
};

// An APE tag ending at `end`, as reading and removing both see it.
struct APETagAt {
  TagFooter footer{};
  std::int64_t start = 0;  // its first byte (the header's, when it has one)
  std::int64_t items = 0;  // the item area
  std::int64_t item_bytes = 0;
  bool holds_tag = true;  // false: a leftover footer over a file that had no APE tag
};

// Whether the item area holds exactly the items the footer counts (at least one), each with a
// printable key, and nothing but zeros after them.
bool ItemsFillArea(CIO* io, const APETagAt& tag) {
  if (tag.footer.count <= 0 || tag.item_bytes <= 0) return false;
  std::vector<unsigned char> area(static_cast<std::size_t>(tag.item_bytes));
  if (!ReadAt(io, tag.items, area.data(), static_cast<std::uint32_t>(area.size()))) return false;
  std::size_t at = 0;
  for (std::int32_t i = 0; i < tag.footer.count; ++i) {
    if (area.size() - at < 10) return false;
    const std::uint32_t value_size = GetLE32(&area[at]);
    std::size_t key = at + 8, end = key;
    while (end < area.size() && area[end] >= 0x20 && area[end] <= 0x7E) ++end;
    if (end == key || end >= area.size() || area[end] != 0 || value_size > area.size() - end - 1) return false;
    at = end + 1 + value_size;
  }
  for (; at < area.size(); ++at)
    if (area[at] != 0) return false;
  return true;
}

// A tag never starts before the bound. A header the flags promise but that is not there (a
// writer that set the bit wrongly) leaves the tag as the footer gives it; for reading, a footer
// flagged as a header is not one.
bool FindAPETag(CIO* io, std::int64_t end, const TagBound& bound, bool reading, APETagAt* tag) {
  unsigned char raw[kAPETagFooterBytes];
  TagFooter& f = tag->footer;
  if (end - kAPETagFooterBytes < bound.lowest() || !ReadAt(io, end - kAPETagFooterBytes, raw, sizeof(raw)) ||
      !ParseFooter(raw, &f))
    return false;
  if (reading && (f.flags & kTagFlagIsHeader)) return false;
  tag->item_bytes = std::int64_t(f.size) - kAPETagFooterBytes;
  tag->holds_tag = true;
  if (f.reserved[0] == kNewCopyMark) {
    const std::int64_t span = f.reserved[1];
    if (span < f.size || span - kAPETagFooterBytes > kMaxLeftoverSpan || end - span < bound.plain) return false;
    tag->items = end - f.size;
    tag->start = end - span;
    return tag->item_bytes <= kMaxAPETagItemBytes;
  }
  tag->items = end - f.size;
  tag->start = tag->items;
  if ((f.flags & kTagFlagHasHeader) && tag->items - kAPETagFooterBytes >= bound.lowest() &&
      ReadAt(io, tag->items - kAPETagFooterBytes, raw, sizeof(raw)) &&
      std::memcmp(raw, kPreamble, sizeof(kPreamble)) == 0 && (GetLE32(raw + 20) & kTagFlagIsHeader))
    tag->start = tag->items - kAPETagFooterBytes;
  if (tag->start < bound.lowest()) return false;
  if (IsLeftoverMark(f.reserved[0])) {
    if (tag->start < bound.plain) return false;
    const std::int64_t bytes = std::int64_t(f.reserved[1]) - 1;
    if (bytes > kMaxAPETagItemBytes || bytes > tag->item_bytes) return false;
    tag->holds_tag = bytes >= 0;
    tag->item_bytes = std::max<std::int64_t>(bytes, 0);
    if (f.reserved[0] == kOldCopyMark) tag->items = end - kAPETagFooterBytes - tag->item_bytes;
    return true;
  }
  if (tag->item_bytes > kMaxAPETagItemBytes) return false;
  return tag->start >= bound.hard || ItemsFillArea(io, *tag);
}

// The ID3v1 fields an item maps to: the text fields, then the track and the genre bytes.
struct ID3Field {
  const char16_t* key;
  int offset;
  int width;
};
constexpr ID3Field kID3Fields[] = {{u"Title", 3, 30},    {u"Artist", 33, 30}, {u"Album", 63, 30}, {u"Year", 93, 4},
                                   {u"Comment", 97, 28}, {u"Track", 126, 1},  {u"Genre", 127, 1}};
constexpr int kID3FieldCount = int(sizeof(kID3Fields) / sizeof(kID3Fields[0]));

bool ID3v1At(CIO* io, std::int64_t end, const TagBound& bound, unsigned char* tag) {
  return end - kID3v1TagBytes >= bound.plain && ReadAt(io, end - kID3v1TagBytes, tag, kID3v1TagBytes) &&
         std::memcmp(tag, "TAG", 3) == 0;
}

// The tags a reader takes: an APE tag at the end, or an ID3v1 tag with an APE tag before it or not.
struct TagsAtEnd {
  bool id3 = false;
  unsigned char id3_bytes[kID3v1TagBytes] = {};
  bool ape = false;
  APETagAt ape_tag;
  std::int64_t start = 0;  // where the tags begin
};

TagsAtEnd FindTagsAtEnd(CIO* io, std::int64_t size, const TagBound& bound) {
  TagsAtEnd t;
  t.start = size;
  if (FindAPETag(io, size, bound, true, &t.ape_tag)) {
    t.ape = true;
  } else if (ID3v1At(io, size, bound, t.id3_bytes)) {
    t.id3 = true;
    t.start = size - kID3v1TagBytes;
    t.ape = FindAPETag(io, t.start, bound, true, &t.ape_tag);
  }
  if (t.ape) t.start = t.ape_tag.start;
  return t;
}

// Where the chain of tags ending at `end` begins (an APE tag, an ID3v1 tag, another APE tag in
// front...), and how many tags it holds. `reading`: only tags a reader takes (for counting the
// tags a save would hide); otherwise also a lone header block, which a removal cuts with them.
// Only the last APE tag may be one that its items prove (see TagBound).
std::int64_t ChainStart(CIO* io, std::int64_t end, TagBound bound, bool reading, int* count) {
  for (;;) {
    APETagAt ape;
    unsigned char id3[kID3v1TagBytes];
    if (FindAPETag(io, end, bound, reading, &ape)) {
      end = ape.start;
      if (!bound.whole_chain_proven) bound.proven = -1;
    } else if (ID3v1At(io, end, bound, id3))
      end -= kID3v1TagBytes;
    else
      return end;
    if (count) ++*count;
  }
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

CAPETagItem::CAPETagItem(const char16_t* key, const void* value, std::int32_t value_size, std::uint32_t flags,
                         bool ansi_text)
    : key_(key ? key : u""), value_size_(value_size < 0 ? 0 : value_size), flags_(flags), ansi_text_(ansi_text) {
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

CAPETagStore::CAPETagStore(CIO* io, bool analyse, std::int64_t audio_end)
    : io_(io), audio_end_(std::max<std::int64_t>(audio_end, 0)) {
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

struct CAPETagStore::Bounds {
  TagBound bound;
};

CAPETagStore::Bounds CAPETagStore::TagBounds() {
  Bounds b;
  b.bound.hard = b.bound.plain = audio_end_;
  if (older_layout_) {
    // The header gives a least audio end only: an APE tag after it counts when its items prove
    // it; an ID3v1 tag is told from terminating data by the decoder (OlderLayoutAudioEnd).
    b.bound.hard = std::numeric_limits<std::int64_t>::max() / 4;
    b.bound.proven = audio_end_;
    b.bound.whole_chain_proven = true;
    return b;
  }
  // A file as long as its header declares holds no tag inside its audio. One of another
  // length may have been cut short there and tagged afterwards: a tag its items prove counts.
  if (proven_from_ >= 0 && io_ && io_->GetSize() != audio_end_) b.bound.proven = proven_from_;
  return b;
}

CAPETagStore::Fingerprint CAPETagStore::TakeFingerprint(std::int64_t size, std::int64_t start) {
  Fingerprint f;
  f.size = size;
  f.start = start;
  std::vector<unsigned char> chunk(static_cast<std::size_t>(std::clamp<std::int64_t>(size - start, 0, 65536)));
  std::uint32_t crc = 0;
  for (std::int64_t at = start; at < size;) {
    const auto bytes = static_cast<std::uint32_t>(std::min<std::int64_t>(size - at, std::int64_t(chunk.size())));
    if (!ReadAt(io_, at, chunk.data(), bytes)) {
      f.size = -2;  // unreadable: never equal to a readable state
      break;
    }
    crc = CRC32Update(crc, chunk.data(), bytes);
    at += bytes;
  }
  f.crc = crc;
  return f;
}

int CAPETagStore::ReadTagsImpl() {
  DropItems();
  tag_bytes_ = 0;
  analysed_ = true;
  has_id3_ = false;
  has_ape_ = false;
  ape_version_ = -1;
  unloaded_ = false;
  stacked_ = 0;
  stacked_resolved_ = false;
  id3_keys_loaded_ = 0;
  fingerprint_ = Fingerprint{};
  if (!io_) return kErrorSuccess;
  const std::int64_t position = io_->GetPosition();
  const std::int64_t size = io_->GetSize();

  const TagBound bound = TagBounds().bound;
  const TagsAtEnd tags = FindTagsAtEnd(io_, size, bound);
  tag_bytes_ = static_cast<std::int32_t>(size - tags.start);  // bounded by the footer checks
  has_id3_ = tags.id3;
  has_ape_ = tags.ape && tags.ape_tag.holds_tag;
  if (has_ape_) {
    const APETagAt& ape = tags.ape_tag;
    ape_version_ = ape.footer.version;
    // Bounded by the checks above: at most 16 MiB and never more than the file holds.
    const auto item_bytes = static_cast<std::uint32_t>(ape.item_bytes);
    std::int64_t offset = 0;
    bool complete = item_bytes == 0;
    if (item_bytes > 0) {
      std::unique_ptr<unsigned char[]> area(new (std::nothrow) unsigned char[item_bytes]);
      if (area && ReadAt(io_, ape.items, area.get(), item_bytes)) {
        // The items the footer counts, then any that follow them: a writer that counted too
        // few (or wrote a negative count) still wrote them, and saving without them would
        // delete them.
        for (std::int64_t i = 0; offset < std::int64_t(item_bytes) && i < kMaxAPETagItemCount; ++i) {
          std::int64_t used = 0;
          if (LoadItem(area.get() + offset, std::int64_t(item_bytes) - offset, &used) != kErrorSuccess) break;
          offset += used;
        }
        // What is left after the items may be zero padding; anything else is an item the
        // store could not take.
        complete = true;
        for (std::int64_t at = offset; at < std::int64_t(item_bytes) && complete; ++at)
          complete = area[std::size_t(at)] == 0;
      }
    }
    unloaded_ = !complete;
  } else if (has_id3_) {
    ReadID3v1Items(tags.id3_bytes);
  }
  for (int field = 0; field < kID3FieldCount; ++field)
    if (FindItem(kID3Fields[field].key) >= 0) id3_keys_loaded_ |= 1u << field;
  TagBound earlier_bound = bound;
  if (!bound.whole_chain_proven) earlier_bound.proven = -1;
  ChainStart(io_, tags.start, earlier_bound, true, &stacked_);
  fingerprint_ = TakeFingerprint(size, tags.start);
  if (position >= 0) io_->SeekTo(position, kSeekBegin);
  return kErrorSuccess;
}

void CAPETagStore::SetAudioEnd(std::int64_t position, std::int64_t proven_from) {
  position = std::max<std::int64_t>(position, 0);
  const bool changed = position != audio_end_ || proven_from != proven_from_;
  audio_end_ = position;
  proven_from_ = proven_from;
  if (changed && analysed_ && io_) ReadTags();
}

void CAPETagStore::SetOlderLayout(bool on) {
  const bool changed = on != older_layout_;
  older_layout_ = on;
  if (changed && analysed_ && io_) ReadTags();
}

int CAPETagStore::StackedTagCount() {
  EnsureAnalysed();
  return stacked_resolved_ ? 0 : stacked_;
}

std::vector<std::int64_t> CAPETagStore::TagStarts() {
  std::vector<std::int64_t> starts;
  try {
    EnsureAnalysed();
    if (!io_ || tag_bytes_ <= 0) return starts;
    TagBound bound = TagBounds().bound;
    if (!bound.whole_chain_proven) bound.proven = -1;
    std::int64_t end = io_->GetSize() - tag_bytes_;
    starts.push_back(end);
    // The earlier tags, as the stacked count walks them.
    for (int i = 0; i < stacked_; ++i) {
      APETagAt ape;
      unsigned char id3[kID3v1TagBytes];
      if (FindAPETag(io_, end, bound, true, &ape))
        end = ape.start;
      else if (ID3v1At(io_, end, bound, id3))
        end -= kID3v1TagBytes;
      else
        break;
      starts.push_back(end);
    }
    std::reverse(starts.begin(), starts.end());
  } catch (...) {
    starts.clear();
  }
  return starts;
}

void CAPETagStore::DropStackedTags() {
  EnsureAnalysed();
  stacked_resolved_ = true;
}

int CAPETagStore::MergeStackedTags() {
  try {
    EnsureAnalysed();
    if (stacked_ == 0 || stacked_resolved_) return kErrorSuccess;
    std::int64_t end = io_->GetSize() - tag_bytes_;
    // Nearer tags first: a key the read tag or a later tag holds keeps that value.
    for (int i = 0; i < stacked_; ++i) {
      CPrefixIO view(io_, end);
      CAPETagStore earlier(&view, false, audio_end_);
      earlier.older_layout_ = older_layout_;
      earlier.ReadTags();
      if (earlier.HasUnloadedItems()) return kErrorUndefined;
      for (int k = 0; k < earlier.GetItemCount(); ++k) {
        const CAPETagItem& item = *earlier.GetItem(k);
        if (FindItem(item.GetKey().c_str()) >= 0) continue;
        if (item_count_ >= kMaxTagItems) return kErrorUndefined;
        items_[item_count_++] = std::make_unique<CAPETagItem>(item.GetKey().c_str(), item.GetValue(),
                                                              item.GetValueSize(), item.GetFlags(), item.IsAnsiText());
      }
      if (earlier.TagBytesAtEnd() <= 0) break;
      end -= earlier.TagBytesAtEnd();
    }
    stacked_resolved_ = true;
    return kErrorSuccess;
  } catch (...) {
    return kErrorUndefined;
  }
}

bool CAPETagStore::HasUnloadedItems() {
  EnsureAnalysed();
  return unloaded_;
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
  // An APEv1 tag holds its text in the ANSI code page; a save converts it.
  return SetItemBinaryImpl(key16.get(), key + key_length + 1, value_size, flags, has_ape_ && ape_version_ < 2000);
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
      // Items the store made itself hold UTF-8; only those read from a tag with a version
      // below 2000 hold text in the ANSI code page.
      const bool ansi = item.IsAnsiText();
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

int CAPETagStore::SetItemBinaryImpl(const char16_t* key, const void* bytes, std::int32_t size, std::uint32_t flags,
                                    bool ansi) {
  if (!key) return kErrorUndefined;
  const bool removal = !bytes || size <= 0;
  int index = -1;
  for (int i = 0; i < item_count_ && index < 0; ++i)
    if (KeysEqual(items_[i]->GetKey(), key)) index = i;
  if (index < 0) {
    if (removal) return kErrorSuccess;
    if (item_count_ >= kMaxTagItems || !IsWritableKey(key)) return kErrorUndefined;
    items_[item_count_] = std::make_unique<CAPETagItem>(key, bytes, size, flags, ansi);
    ++item_count_;
    return kErrorSuccess;
  }
  if (items_[index]->IsReadOnly()) return kErrorUndefined;
  if (removal) return RemoveItem(index);
  items_[index] = std::make_unique<CAPETagItem>(key, bytes, size, flags, ansi);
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
  unloaded_ = false;  // dropped on purpose with the rest
  return kErrorSuccess;
}

void CAPETagStore::DropItems() {
  for (int i = 0; i < item_count_; ++i) items_[i].reset();
  item_count_ = 0;
}

// ---- Removing tags and saving --------------------------------------------------

std::int64_t CAPETagStore::FindTagsStart() {
  const std::int64_t end = io_->GetSize();
  if (end < 0) return -1;
  // Chained tags (an APE tag, an ID3v1 tag, another APE tag in front...) go as one.
  return ChainStart(io_, end, TagBounds().bound, false, nullptr);
}

int CAPETagStore::CutAt(std::int64_t position) {
  io_->SeekTo(position, kSeekBegin);
  if (io_->GetPosition() != position) return kErrorUndefined;
  return io_->SetEOF() == kIOSuccess ? kErrorSuccess : kErrorUndefined;
}

void CAPETagStore::SetLockPath(const char16_t* path) { lock_path_ = path ? path : u""; }

CHandleFileIO* CAPETagStore::SaveFile(std::unique_ptr<CHandleFileIO>* opened) {
  if (auto* file = dynamic_cast<CHandleFileIO*>(io_)) return file;
  if (lock_path_.empty()) return nullptr;
  auto file = std::make_unique<CHandleFileIO>();
  if (file->Open(lock_path_.c_str(), false) != kIOSuccess) return nullptr;
  *opened = std::move(file);
  return opened->get();
}

namespace {

// Holds the save lock of a file for a scope (when the file has one and it was not held
// already). A file system without locks still saves: the check of the tag under the lock is
// then all that protects another program's save.
class ScopedSaveLock {
 public:
  explicit ScopedSaveLock(CHandleFileIO* file) {
    if (file && !file->IsLocked() && file->Lock() == kIOSuccess) file_ = file;
  }
  ~ScopedSaveLock() {
    if (file_) file_->Unlock();
  }
  ScopedSaveLock(const ScopedSaveLock&) = delete;
  ScopedSaveLock& operator=(const ScopedSaveLock&) = delete;

 private:
  CHandleFileIO* file_ = nullptr;
};

}  // namespace

int CAPETagStore::RemoveTags(bool reanalyse) {
  if (!io_) return kErrorUndefined;
  int result = kErrorSuccess;
  try {
    std::unique_ptr<CHandleFileIO> opened;
    CHandleFileIO* file = SaveFile(&opened);
    ScopedSaveLock lock(file);
    const std::int64_t position = io_->GetPosition();
    const std::int64_t size = io_->GetSize();
    const std::int64_t start = FindTagsStart();
    // All tags go in one cut, so a failure leaves every tag in place.
    if (start < 0)
      result = kErrorUndefined;  // the file cannot be read
    else if (start < size)
      result = CutAt(start);
    if (result == kErrorSuccess && start < size && file && file->Flush() != kIOSuccess) result = kErrorIOWrite;
    if (position >= 0) io_->SeekTo(position, kSeekBegin);
  } catch (...) {
    result = kErrorUndefined;
  }
  if (reanalyse && result == kErrorSuccess) ReadTags();
  return result;
}

int CAPETagStore::Save() {
  report_ = TagSaveReport{};
  report_.state = TagSaveState::kRefused;
  try {
    EnsureAnalysed();
    report_.result = SaveImpl();
  } catch (...) {
    report_.result = kErrorUndefined;
    if (!*report_.reason) report_.reason = "out of memory";
  }
  return report_.result;
}

int CAPETagStore::Refuse(int result, const char* reason) {
  report_.state = TagSaveState::kRefused;
  report_.reason = reason;
  return result;
}

void CAPETagStore::ConvertAnsiItems() {
  for (int i = 0; i < item_count_; ++i) {
    const CAPETagItem& item = *items_[i];
    if (!item.IsAnsiText()) continue;
    std::vector<unsigned char> utf8;
    const auto* value = reinterpret_cast<const char*>(item.GetValue());
    for (std::int32_t at = 0; at < item.GetValueSize();) {
      const auto piece = ConvertANSIToUTF8(value + at);
      const auto* bytes = reinterpret_cast<const unsigned char*>(piece.get());
      if (at > 0) utf8.push_back(0);
      utf8.insert(utf8.end(), bytes, bytes + ByteLength(reinterpret_cast<const char*>(bytes)));
      at += static_cast<std::int32_t>(ByteLength(value + at)) + 1;
    }
    if (item.GetValueSize() > 0 && value[item.GetValueSize() - 1] == 0) utf8.push_back(0);
    items_[i] = std::make_unique<CAPETagItem>(item.GetKey().c_str(), utf8.data(),
                                              static_cast<std::int32_t>(utf8.size()), item.GetFlags(), false);
  }
}

std::u16string CAPETagStore::ItemTextOf(int index) {
  const CAPETagItem& item = *items_[index];
  std::vector<char16_t> buffer(std::size_t(item.GetValueSize()) + 65);
  int capacity = static_cast<int>(buffer.size());
  int result = GetItemText(item.GetKey().c_str(), buffer.data(), &capacity);
  if (result == kErrorBadParameter) {
    buffer.assign(std::size_t(capacity), 0);
    result = GetItemText(item.GetKey().c_str(), buffer.data(), &capacity);
  }
  return result == kErrorSuccess ? std::u16string(buffer.data()) : std::u16string();
}

void CAPETagStore::UpdateID3v1(unsigned char* tag) {
  for (int field = 0; field < kID3FieldCount; ++field) {
    const ID3Field& f = kID3Fields[field];
    const int index = FindItem(f.key);
    if (index >= 0 && items_[index]->GetType() != kTagItemText) continue;  // nothing a field can hold
    if (index < 0 && !(id3_keys_loaded_ & (1u << field))) continue;        // never had one: kept
    const std::u16string text = index >= 0 ? ItemTextOf(index) : std::u16string();
    const auto ansi = ConvertUTF16ToANSI(text.c_str());
    const char* bytes = ansi.get();
    if (f.width > 1) {
      std::memset(tag + f.offset, 0, std::size_t(f.width));
      std::memcpy(tag + f.offset, bytes, std::min<std::size_t>(ByteLength(bytes), std::size_t(f.width)));
      continue;
    }
    // Track and genre: a number 0 to 255 ("2/10" is track 2); a genre also by its name.
    int number = -1;
    if (bytes[0] >= '0' && bytes[0] <= '9') {
      number = 0;
      for (const char* p = bytes; *p >= '0' && *p <= '9' && number <= 255; ++p) number = number * 10 + (*p - '0');
      if (number > 255) number = -1;
    }
    if (f.offset == 126) {
      tag[125] = 0;  // ID3v1.1: the comment's last byte marks the track byte
      tag[126] = static_cast<unsigned char>(number < 0 ? 0 : number);
    } else {
      for (int genre = 0; genre < kID3GenreCount && number < 0; ++genre) {
        const char* name = ID3GenreName(genre);
        std::size_t i = 0;
        while (name[i] && bytes[i] &&
               std::tolower(static_cast<unsigned char>(name[i])) == std::tolower(static_cast<unsigned char>(bytes[i])))
          ++i;
        if (name[i] == 0 && bytes[i] == 0) number = genre;
      }
      tag[127] = static_cast<unsigned char>(number < 0 ? 255 : number);
    }
  }
  // The tag's last 32 bytes are the file's: kept bytes that spell an APE footer there would be
  // read as an APE tag at the very end, hiding both tags. Such a comment is no text; it goes.
  if (std::memcmp(tag + kID3v1TagBytes - kAPETagFooterBytes, kPreamble, sizeof(kPreamble)) == 0)
    std::memset(tag + 97, 0, 28);
}

// The save never writes over the old tags before the new ones are complete elsewhere, so that
// whatever moment interrupts it (a kill, a crash of the process) leaves a readable tag at the
// end of the file, for this reader and for one that takes the tag as the last `size` bytes:
//   1. a footer is placed at the end of the file's new, larger size, whose reserved words mark
//      it as covering the leftovers of a save: it reads as the old tag (its size reaches back
//      to the old item area, and its count is the old one), followed by a copy of the old
//      ID3v1 tag when there was one;
//   2. a copy of the new tag is written in the gap between the old tags and that footer;
//   3. the copy's own footer (and the new ID3v1 tag) replaces the covering one: the end of
//      the file is now the new tag, complete, an ordinary tag whose reserved words give the
//      span of the leftovers;
//   4. the new tag is written again where the old tags began;
//   5. the file is cut after it.
// Steps 1 and 3 each write at most 160 bytes within one 4 KiB page, which an operating system
// completes or does not start when it kills a process; the other steps may stop anywhere. A
// barrier (the data through to the disk) follows every step, so that a power loss cannot
// reorder them. The time taken follows the size of the tags, not of the file. All of it runs
// under the file's save lock, after checking that the tags are still the ones the items were
// read from. A write, seek, cut or barrier that fails (a full disk, a file-size limit) puts
// the old bytes back and cuts the file to its old size; when even that fails, the report says
// what the file holds.
int CAPETagStore::SaveImpl() {
  if (!io_) return Refuse(kErrorUndefined, "no file is open");
  // Writing back only the items it holds would delete the others.
  if (unloaded_) return Refuse(kErrorUndefined, "the tag holds items that could not be read");
  if (stacked_ > 0 && !stacked_resolved_) return Refuse(kErrorUndefined, "earlier tags lie in front of the tag");
  vxplat::TestHook("tag-save-begin");
  std::unique_ptr<CHandleFileIO> opened;
  CHandleFileIO* file = SaveFile(&opened);
  if (dynamic_cast<CHandleFileIO*>(io_) && file->IsReadOnly())
    return Refuse(kErrorIOWrite, "the file is write-protected or cannot be written");
  ScopedSaveLock lock(file);
  vxplat::TestHook("tag-save-locked");
  const std::int64_t position = io_->GetPosition();
  struct RestorePosition {
    CIO* io;
    std::int64_t position;
    ~RestorePosition() {
      if (position >= 0) io->SeekTo(position, kSeekBegin);
    }
  } restore_position{io_, position};

  const std::int64_t size = io_->GetSize();
  if (size < 0) return Refuse(kErrorIORead, "the file's size cannot be read");
  const TagBound bound = TagBounds().bound;
  const TagsAtEnd old = FindTagsAtEnd(io_, size, bound);
  // Under the lock: another program's save between our reading and now would be lost.
  if (TakeFingerprint(size, old.start) != fingerprint_)
    return Refuse(kErrorTagChanged, "another program changed the tag after it was read");

  ConvertAnsiItems();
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
  if (total - kAPETagFooterBytes > kMaxAPETagItemBytes) return Refuse(kErrorUndefined, "the tag would be too large");

  const std::int64_t start = FindTagsStart();
  if (start < 0) return Refuse(kErrorIORead, "the file cannot be read");
  auto fail_os = [&](int result, const char* reason) {
    if (!report_.os_error) report_.os_error = vxplat::LastError();
    report_.reason = reason;
    return result;
  };
  auto barrier = [&] { return !file || file->Flush() == kIOSuccess; };
  if (item_count_ == 0) {
    if (start < size) {
      report_.state = TagSaveState::kUnknown;
      if (CutAt(start) != kErrorSuccess) {
        report_.state = TagSaveState::kUnchanged;  // a cut that fails changes nothing
        return fail_os(kErrorIOWrite, "the file could not be cut");
      }
      if (!barrier()) return fail_os(kErrorIOWrite, "writing through to the disk failed");
    }
    report_.state = TagSaveState::kSaved;
    fingerprint_ = TakeFingerprint(start, start);
    return kErrorSuccess;
  }

  for (int i = 0; i < item_count_; ++i) entries[std::size_t(i)].item = std::move(items_[i]);
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.total < b.total; });
  for (int i = 0; i < item_count_; ++i) items_[i] = std::move(entries[std::size_t(i)].item);

  // A tag appended to a text file that does not end its last line starts on a line of its own.
  std::vector<unsigned char> lead;
  if (line_break_ && start == size && size > 0) {
    unsigned char last = 0;
    if (!ReadAt(io_, size - 1, &last, 1)) return Refuse(kErrorIORead, "the file cannot be read");
    if (last != '\n') lead = {'\r', '\n'};
  }

  // The new tags: the APE tag, then the ID3v1 tag when the file had one.
  const std::size_t id3_bytes = old.id3 ? kID3v1TagBytes : 0;
  const std::size_t tail_bytes = kAPETagFooterBytes + id3_bytes;
  std::vector<unsigned char> tag(lead.size() + static_cast<std::size_t>(total) + id3_bytes);
  std::copy(lead.begin(), lead.end(), tag.begin());
  unsigned char* out = tag.data() + lead.size();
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
  if (old.id3) {
    std::memcpy(out + kAPETagFooterBytes, old.id3_bytes, kID3v1TagBytes);
    UpdateID3v1(out + kAPETagFooterBytes);
  }
  const auto new_bytes = static_cast<std::int64_t>(tag.size());
  const unsigned char* body = tag.data() + lead.size();  // the tag without the line break
  const auto body_bytes = static_cast<std::int64_t>(tag.size() - lead.size());

  // Where the copy goes: after the old tags and clear of where the new tag finally lies, moved
  // on so that its tail does not straddle a page.
  constexpr std::int64_t kPage = 4096;
  std::int64_t copy = std::max(size, start + new_bytes);
  const std::int64_t tail_at = copy + body_bytes - std::int64_t(tail_bytes);
  if (tail_at / kPage != (tail_at + std::int64_t(tail_bytes) - 1) / kPage) copy += kPage - tail_at % kPage;
  const std::int64_t new_end = copy + body_bytes;

  // The covering footer (and the old ID3v1 tag after it).
  std::vector<unsigned char> cover(tail_bytes, 0);
  const std::int64_t cover_footer = new_end - std::int64_t(tail_bytes);
  const bool old_ape = old.ape && old.ape_tag.holds_tag;
  const std::int64_t cover_items = old_ape ? old.ape_tag.items : start;
  const std::uint32_t cover_flags = old_ape ? old.ape_tag.footer.flags : kTagFlagWrittenFooter;
  std::memcpy(cover.data(), kPreamble, sizeof(kPreamble));
  PutLE32(cover.data() + 8, static_cast<std::uint32_t>(old_ape ? old.ape_tag.footer.version : 2000));
  PutLE32(cover.data() + 12, static_cast<std::uint32_t>(cover_footer + kAPETagFooterBytes - cover_items));
  PutLE32(cover.data() + 16, static_cast<std::uint32_t>(old_ape ? old.ape_tag.footer.count : 0));
  // The header bit only where the old header is in its place in front of the items.
  const bool old_header = old_ape && old.ape_tag.start < old.ape_tag.items;
  PutLE32(cover.data() + 20,
          (cover_flags & ~kTagFlagIsHeader & ~kTagFlagHasHeader) | (old_header ? kTagFlagHasHeader : 0));
  PutLE32(cover.data() + 24, kOldTagMark);
  PutLE32(cover.data() + 28, old_ape ? static_cast<std::uint32_t>(old.ape_tag.item_bytes + 1) : 0u);
  if (old.id3) std::memcpy(cover.data() + kAPETagFooterBytes, old.id3_bytes, kID3v1TagBytes);
  if (cover_footer + kAPETagFooterBytes - start - kAPETagFooterBytes > kMaxLeftoverSpan)
    return Refuse(kErrorUndefined, "the old tags are too large to be replaced safely");

  // The old tags are kept until the new one is in place, so any failure can put back the
  // exact bytes that were there.
  std::vector<unsigned char> old_tags(static_cast<std::size_t>(size - start));
  if (!old_tags.empty() && !ReadAt(io_, start, old_tags.data(), static_cast<std::uint32_t>(old_tags.size())))
    return Refuse(kErrorIORead, "the file cannot be read");
  // Cutting is the one change that cannot be undone by writing: a file that cannot be cut is
  // not touched.
  if (CutAt(size) != kErrorSuccess) {
    fail_os(kErrorIOWrite, "the file cannot be written");
    return Refuse(kErrorIOWrite, report_.reason);
  }
  auto write_at = [&](std::int64_t at, const unsigned char* bytes, std::size_t count) {
    io_->SeekTo(at, kSeekBegin);
    if (io_->GetPosition() != at) return fail_os(kErrorIOWrite, "a seek in the file failed");
    std::uint32_t written = 0;
    const int result = io_->Write(bytes, static_cast<std::uint32_t>(count), &written);
    if (result != kIOSuccess || written != count) return fail_os(kErrorIOWrite, "writing to the file failed");
    return kErrorSuccess;
  };
  auto step = [&](int result) {
    if (result == kErrorSuccess && !barrier()) result = fail_os(kErrorIOWrite, "writing through to the disk failed");
    return result;
  };
  // After a failure: the file as it was, byte for byte, when the old size comes back.
  auto unchanged = [&] {
    if (io_->GetSize() != size) return false;
    if (old_tags.empty()) return true;
    std::unique_ptr<unsigned char[]> now(new unsigned char[old_tags.size()]);
    return ReadAt(io_, start, now.get(), static_cast<std::uint32_t>(old_tags.size())) &&
           std::memcmp(now.get(), old_tags.data(), old_tags.size()) == 0;
  };
  // Otherwise the covering footer at the end makes it read as the old tag again.
  auto settle_as_old = [&] {
    if (CutAt(size) == kErrorSuccess && barrier() && unchanged()) {
      report_.state = TagSaveState::kUnchanged;
    } else if (write_at(cover_footer, cover.data(), cover.size()) == kErrorSuccess && io_->GetSize() == new_end &&
               barrier()) {
      report_.state = TagSaveState::kOldTagWithLeftovers;
      report_.leftover_bytes = new_end - size;
    } else {
      report_.state = TagSaveState::kUnknown;
    }
  };

  // The copy's own footer gives the span from the old tags' start, so that the leftovers go
  // with it should the save stop before the end.
  std::vector<unsigned char> copy_tail(body + body_bytes - std::ptrdiff_t(tail_bytes), body + body_bytes);
  PutLE32(copy_tail.data() + 24, kNewCopyMark);
  PutLE32(copy_tail.data() + 28, static_cast<std::uint32_t>(cover_footer + kAPETagFooterBytes - start));

  report_.state = TagSaveState::kUnknown;
  int result = step(write_at(cover_footer, cover.data(), cover.size()));
  if (result == kErrorSuccess) result = step(write_at(copy, body, std::size_t(body_bytes) - tail_bytes));
  if (result == kErrorSuccess) result = step(write_at(cover_footer, copy_tail.data(), tail_bytes));
  if (result != kErrorSuccess) {
    settle_as_old();  // the old tags were not touched
    return result;
  }
  result = step(write_at(start, tag.data(), tag.size()));
  vxplat::TestHook("tag-save-cut");
  if (result == kErrorSuccess && CutAt(start + new_bytes) != kErrorSuccess)
    result = fail_os(kErrorIOWrite, "the file could not be cut");
  if (result == kErrorSuccess) result = step(kErrorSuccess);
  if (result != kErrorSuccess) {
    // A failed save leaves the file as it was. Should the old bytes not go back, the new tag
    // stays readable from its copy at the end.
    // When the old size cannot come back either, the new tag goes back in its place: with
    // its copy still at the end, every reader takes the new tag, and the next save removes
    // the leftovers.
    auto settle_as_new = [&] {
      if (io_->GetSize() != new_end || write_at(start, tag.data(), tag.size()) != kErrorSuccess || !barrier())
        return false;
      report_.state = TagSaveState::kNewTagWithLeftovers;
      report_.leftover_bytes = new_end - (start + new_bytes);
      return true;
    };
    if (!old_tags.empty() && write_at(start, old_tags.data(), old_tags.size()) != kErrorSuccess) {
      if (!settle_as_new()) report_.state = TagSaveState::kUnknown;
    } else if (CutAt(size) == kErrorSuccess && barrier() && unchanged()) {
      report_.state = TagSaveState::kUnchanged;
    } else if (!settle_as_new()) {
      settle_as_old();
    }
    return result;
  }
  report_.state = TagSaveState::kSaved;
  report_.reason = "";
  fingerprint_ = TakeFingerprint(start + new_bytes, start + std::int64_t(lead.size()));
  return kErrorSuccess;
}

}  // namespace APE
