/*
 * Translates between the host's field names and the keys of APE tag items, in both directions.
 * Construction first corrects wrongly typed items. ReadField then tries one key after another
 * until an item answers, while WriteField marks the mapping modified and, on its first call, moves
 * items of the old naming scheme to plain keys before it stores anything. The front cover takes
 * its own path: it is read out into a temporary picture file, and written by loading a named file
 * and packing its name and bytes into one binary item. Changes reach the borrowed store alone;
 * saving it is left to the owner.
 */
#include "APETagMapping.h"

#include <cstring>
#include <memory>
#include <vector>

#include "TemporaryPicture.h"
#include "codec/LinkFile.h"
#include "codec/PictureType.h"
#include "codec/TextConversion.h"
#include "platform/platform.h"
#include "toolkit/ParsedFileName.h"
#include "vo_daz/IVXDllString.h"

namespace {

struct FieldKey {
  const char16_t* field;
  const char16_t* key;
};

// Entries whose two sides are equal still matter: a field found here gets its plain key even when
// MapFieldName is asked for the old prefix.
constexpr FieldKey kFieldTable[] = {
    {u"Name", u"Title"},
    {u"Artist", u"Artist"},
    {u"Album", u"Album"},
    {u"Comment", u"Comment"},
    {u"Genre", u"Genre"},
    {u"Year", u"Year"},
    {u"Track #", u"Track"},
    {u"Notes", u"Notes"},
    {u"Lyrics", u"Lyrics"},
    {u"Tool Name", u"Tool Name"},
    {u"Tool Version", u"Tool Version"},
    {u"Replay Gain", u"Replay Gain (radio)"},
    {u"Peak Level", u"Peak Level"},
    {u"Composer", u"Composer"},
    {u"Keywords", u"Keywords"},
    {u"Rating", u"Preference"},
};

// Matched without regard to case; a match makes WriteField ask the store to split the value into a
// list.
constexpr const char16_t* kMultiValueFields[] = {
    u"Artist",   u"Genre",        u"Keywords", u"People",   u"Places",    u"Events",
    u"Country",  u"Producer",     u"Language", u"Composer", u"Conductor", u"Soloists",
    u"Director", u"Screenwriter", u"Actors",   u"Studios",  u"Credits",   u"Cinematographer",
    u"Editor",   u"Distributor",  u"Prequel",  u"Sequel",   u"Music By",  u"Author",
};

constexpr char16_t kImageField[] = u"Image File";
constexpr char16_t kFrontCoverKey[] = u"Cover Art (front)";
constexpr char16_t kCoverKeyStart[] = u"Cover Art (";
constexpr char16_t kTrackGainKey[] = u"replaygain_track_gain";
constexpr char16_t kTrackPeakKey[] = u"replaygain_track_peak";
constexpr char16_t kAlbumArtistKey[] = u"ALBUMARTIST";
constexpr char16_t kOldPrefix[] = u"Melodrix: ";
// Must equal the length of kOldPrefix, since PurgeOldScheme both compares and cuts off this many
// characters.
constexpr std::int32_t kOldPrefixLength = 10;
// Items under these keys are dropped whole by PurgeOldScheme, with no value carried over.
constexpr const char16_t* kOldSchemeItems[] = {u"Melodrix Metadata", u"Meoldrix Metadata"};

// Checked before the buffer is allocated, which also keeps the later casts of sizes to 32 bits
// within range.
constexpr std::int32_t kMaxPictureBytes = 16777215;
constexpr std::int32_t kFirstTextBuffer = 256;

bool Same(const char16_t* a, const char16_t* b) { return VXString::IsEqual(a, b); }

// Whole UTF-8 sequences only (no overlong forms, surrogates or values past U+10FFFF); zero
// bytes separate the values of a list.
bool IsValidUtf8(const unsigned char* bytes, std::size_t size) {
  std::size_t i = 0;
  while (i < size) {
    const unsigned char b = bytes[i];
    std::size_t more = 0;
    // min is the smallest value that needs a sequence of this length. C0 80 decodes to 0, below
    // 0x80, and is refused as overlong.
    std::uint32_t min = 0, value = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      more = 1, min = 0x80, value = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      more = 2, min = 0x800, value = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      more = 3, min = 0x10000, value = b & 0x07;
    } else {
      return false;
    }
    // The lead byte counts in size - i, so E2 82 at the end leaves 2 bytes where more is 2, and
    // the cut sequence is refused before anything past the end is read.
    if (size - i <= more) return false;
    for (std::size_t k = 1; k <= more; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
      // Each following byte adds six bits: E2 82 AC starts as 0x02, becomes 0x82 and ends as
      // 0x20AC.
      value = (value << 6) | (bytes[i + k] & 0x3F);
    }
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    i += more + 1;
  }
  return true;
}

// The decimal number after the last "." of the value, or -1 without one.
std::int64_t NumberAfterLastDot(const unsigned char* value, std::int32_t size) {
  std::int32_t dot = -1;
  for (std::int32_t i = 0; i < size; ++i)
    if (value[i] == '.') dot = i;
  if (dot < 0) return -1;
  std::int64_t number = 0;
  // The bound on number stops a long run of digits from overflowing. "9.0.100" gives 100, and a
  // dot with no digit after it gives 0.
  for (std::int32_t i = dot + 1; i < size && value[i] >= '0' && value[i] <= '9' && number < 1000000; ++i)
    number = number * 10 + (value[i] - '0');
  return number;
}

// The name part of a path or address: what follows its last separator.
VXString BaseName(const VXString& path) {
  // A path without a separator comes back whole; one that ends in a separator gives an empty name.
  const char16_t* text = path.c_str();
  const char16_t* start = text;
  for (const char16_t* p = text; *p; ++p)
    if (*p == u'/' || *p == u'\\') start = p + 1;
  return VXString(start);
}

// Bytes the item takes in a saved tag.
std::int64_t StoredItemBytes(const APE::CAPETagItem& item) {
  const auto key = APE::ConvertUTF16ToUTF8(item.GetKey().c_str());
  // Four bytes of size, four of flags, the key with its zero byte, then the value: "Title" with a
  // 4-byte value takes 8 + 5 + 1 + 4 = 18.
  return 8 + static_cast<std::int64_t>(std::strlen(reinterpret_cast<const char*>(key.get()))) + 1 + item.GetValueSize();
}

// The whole file behind the name, through the host's reader when there is a factory.
bool LoadFile(IVXReaderFactory* factory, const VXString& name, std::vector<unsigned char>* bytes) {
  if (factory) {
    IVXReader* reader = factory->CreateReader(name.c_str(), false, -1);
    if (!reader) return false;
    bool ok = reader->Open();
    const std::int64_t size = ok ? reader->GetSize() : -1;
    // An empty file fails here just as an oversized one does, so a successful load has at least
    // one byte.
    ok = ok && size > 0 && size <= kMaxPictureBytes;
    if (ok) {
      bytes->resize(static_cast<std::size_t>(size));
      std::size_t got = 0;
      // A read may deliver less than was asked for, so it is repeated until the buffer is full. An
      // end or error before that leaves got short and the load fails, rather than passing on a
      // truncated picture.
      while (got < bytes->size()) {
        const std::int32_t n = reader->Read(bytes->data() + got, static_cast<std::uint32_t>(bytes->size() - got));
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      ok = got == bytes->size();
    }
    // Reached on success and failure alike once the reader exists, including when Open failed.
    VXRelease(reader);
    return ok;
  }
  vxplat::FileHandle file =
      vxplat::FileOpen(name.c_str(), vxplat::kAccessRead, vxplat::kShareRead, vxplat::FileDisposition::kOpenExisting);
  if (file == vxplat::kInvalidFile) return false;
  const std::int64_t size = vxplat::FileGetSize(file);
  bool ok = size > 0 && size <= kMaxPictureBytes;
  if (ok) {
    bytes->resize(static_cast<std::size_t>(size));
    std::size_t got = 0;
    std::uint32_t n = 0;
    while (got < bytes->size() &&
           vxplat::FileRead(file, bytes->data() + got, static_cast<std::uint32_t>(bytes->size() - got), &n) && n > 0)
      got += n;
    ok = got == bytes->size();
  }
  vxplat::FileClose(file);
  return ok;
}

}  // namespace

// The repair does not set modified_, so merely opening a tag does not count as an edit.
CAPETagMapping::CAPETagMapping(APE::CAPETagStore* store, IVXReaderFactory* factory) : store_(store), factory_(factory) {
  RepairTypes();
}

// A field outside the table, say "Mood", gives "Mood", or "Melodrix: Mood" with the prefix. Null
// is treated as an empty name.
VXString CAPETagMapping::MapFieldName(const char16_t* field, bool with_prefix) {
  if (!field) field = u"";
  for (const FieldKey& entry : kFieldTable)
    if (Same(entry.field, field)) return entry.key;
  if (!with_prefix) return field;
  return VXString(kOldPrefix) + field;
}

bool CAPETagMapping::IsMultiValueField(const char16_t* field) {
  if (!field) return false;
  for (const char16_t* name : kMultiValueFields)
    if (VXString::CompareNoCase(name, field) == 0) return true;
  return false;
}

// Fetches the text in at most two tries: the first with a fixed buffer, the second with the size
// the store reported back through capacity. When the item is missing, out is left untouched.
bool CAPETagMapping::ReadItemText(const char16_t* key, IVXDllString* out) {
  if (!store_ || !out) return false;
  const int index = store_->FindItem(key);
  if (index < 0 || !store_->GetItem(index)) return false;
  int capacity = kFirstTextBuffer;
  char16_t* buffer = out->GetBuffer(capacity, false);
  if (!buffer) return false;
  int result = store_->GetItemText(key, buffer, &capacity);
  // A failure without a larger capacity is not a matter of room, so it is not tried again.
  if (result != 0 && capacity > kFirstTextBuffer) {
    buffer = out->GetBuffer(capacity, false);
    if (!buffer) return false;
    result = store_->GetItemText(key, buffer, &capacity);
  }
  out->ReleaseBuffer(-1);
  // Clears whatever a failed call may have left in the buffer.
  if (result != 0) out->Empty();
  return result == 0;
}

// The order of the lookups decides which item wins when several hold the same field: the mapped
// key first, then the alternative key of the three fields that have one, and for the others the
// prefixed key of the old scheme.
bool CAPETagMapping::ReadField(const char16_t* field, IVXDllString* out) {
  if (!store_ || !field || !out) return false;
  if (Same(field, kImageField)) return ReadPicture(out);
  if (ReadItemText(MapFieldName(field, false).c_str(), out)) return true;
  if (Same(field, u"Replay Gain")) return ReadItemText(kTrackGainKey, out);
  if (Same(field, u"Peak Level")) return ReadItemText(kTrackPeakKey, out);
  if (Same(field, u"Album Artist")) return ReadItemText(kAlbumArtistKey, out);
  return ReadItemText(MapFieldName(field, true).c_str(), out);
}

bool CAPETagMapping::WriteField(const char16_t* field, const char16_t* value) {
  if (!store_ || !field) return false;
  if (!value) value = u"";
  // Set before the outcome is known, so modified() reports an attempted edit as well as a
  // successful one.
  modified_ = true;
  // Runs once per mapping, and before the value is stored. If "Mood" were cleared first, the purge
  // would find the plain key free and bring the value of "Melodrix: Mood" back.
  if (purge_pending_) {
    purge_pending_ = false;
    PurgeOldScheme();
  }
  if (Same(field, kImageField)) return WritePicture(value);
  if (Same(field, u"Replay Gain")) return SetText(kTrackGainKey, value, false);
  if (Same(field, u"Peak Level")) return SetText(kTrackPeakKey, value, false);
  bool ok = true;
  // An existing ALBUMARTIST item is kept in step with the plain key. Otherwise clearing the field
  // would remove the plain item and let ReadField fall back to the old value.
  if (Same(field, u"Album Artist") && store_->FindItem(kAlbumArtistKey) >= 0)
    ok = SetText(kAlbumArtistKey, value, false);
  // SetText stands before ok so that the plain key is written even when the ALBUMARTIST write
  // failed; either failure makes the result false.
  return SetText(MapFieldName(field, false).c_str(), value, IsMultiValueField(field)) && ok;
}

bool CAPETagMapping::SetText(const char16_t* key, const char16_t* value, bool split) {
  // Removing what is not there is no failure.
  if (!*value && store_->FindItem(key) < 0) return true;
  return store_->SetItemText(key, value, split) == 0;
}

void CAPETagMapping::PurgeOldScheme() {
  for (const char16_t* key : kOldSchemeItems) {
    const int index = store_->FindItem(key);
    if (index >= 0) store_->RemoveItem(index);
  }
  int index = 0;
  // The index advances only past items that stay. After a removal the same index is looked at
  // again, as the next item has moved into its place.
  while (const APE::CAPETagItem* item = store_->GetItem(index)) {
    const std::u16string& key = item->GetKey();
    if (VXString::CompareNoCase(key.c_str(), kOldPrefix, kOldPrefixLength) != 0) {
      ++index;
      continue;
    }
    // The old item's value moves to the plain key unless that already holds one.
    const std::u16string plain = key.substr(kOldPrefixLength);
    const bool migrate = !plain.empty() && store_->FindItem(plain.c_str()) < 0;
    // Value, flags and plain key are copied out before RemoveItem, because item and key refer to
    // what the store is about to drop.
    std::vector<unsigned char> value(item->GetValue(), item->GetValue() + item->GetValueSize());
    const std::uint32_t flags = item->GetFlags();
    store_->RemoveItem(index);
    if (migrate && !value.empty())
      store_->SetItemBinary(plain.c_str(), value.data(), static_cast<std::int32_t>(value.size()), flags);
  }
}

// Acts on tags from one range of tool versions and leaves others alone. The name must match
// including its zero byte, the version must start with 9, and its last number must lie from 92 to
// 107: "9.0.100" is repaired, "9.0.108" is not.
void CAPETagMapping::RepairTypes() {
  if (!store_) return;
  const int name_index = store_->FindItem(u"Tool Name");
  const int version_index = store_->FindItem(u"Tool Version");
  const APE::CAPETagItem* name = store_->GetItem(name_index);
  const APE::CAPETagItem* version = store_->GetItem(version_index);
  if (!name || !version) return;
  static constexpr char kToolName[] = "Sonavista";  // with its zero byte
  if (name->GetValueSize() != static_cast<std::int32_t>(sizeof kToolName) ||
      std::memcmp(name->GetValue(), kToolName, sizeof kToolName) != 0)
    return;
  if (version->GetValueSize() < 7 || version->GetValue()[0] != '9') return;
  const std::int64_t minor = NumberAfterLastDot(version->GetValue(), version->GetValueSize());
  if (minor < 92 || minor > 107) return;

  // Rewritten one by one as text items; a picture, or bytes that are no text, stay binary.
  const int count = store_->GetItemCount();
  // Keys are gathered first and the items changed afterwards, since a removal and re-adding shifts
  // positions and would upset a loop running by index.
  std::vector<std::u16string> keys;
  for (int i = 0; i < count; ++i) {
    const APE::CAPETagItem* item = store_->GetItem(i);
    if (!item || !(item->GetFlags() & APE::kTagItemBinary)) continue;
    if (VXString::CompareNoCase(item->GetKey().c_str(), kCoverKeyStart,
                                static_cast<std::int32_t>(std::char_traits<char16_t>::length(kCoverKeyStart))) == 0)
      continue;
    if (!IsValidUtf8(item->GetValue(), static_cast<std::size_t>(item->GetValueSize()))) continue;
    keys.push_back(item->GetKey());
  }
  for (const std::u16string& key : keys) {
    const APE::CAPETagItem* item = store_->GetItem(store_->FindItem(key.c_str()));
    if (!item) continue;
    const std::vector<unsigned char> value(item->GetValue(), item->GetValue() + item->GetValueSize());
    // The type is a two-bit number in which reserved sets both bits and text is zero, so this mask
    // turns binary into text and keeps the remaining flags, such as read-only.
    const std::uint32_t flags = item->GetFlags() & ~APE::kTagItemReserved;
    // Replaced in place, keeping its position; a read-only item is not replaced, so it is
    // removed and added again.
    const std::int32_t size = static_cast<std::int32_t>(value.size());
    if (store_->SetItemBinary(key.c_str(), value.data(), size, flags) != 0 &&
        store_->RemoveItem(store_->FindItem(key.c_str())) == 0)
      store_->SetItemBinary(key.c_str(), value.data(), size, flags);
  }
}

// The item holds a UTF-8 file name, a zero byte, then the picture. The caller receives the path of
// a temporary copy, not the picture's bytes.
bool CAPETagMapping::ReadPicture(IVXDllString* out) {
  const APE::CAPETagItem* item = store_->GetItem(store_->FindItem(kFrontCoverKey));
  if (!item) return false;
  const unsigned char* value = item->GetValue();
  const std::size_t size = static_cast<std::size_t>(item->GetValueSize());
  const void* zero = size > 0 ? std::memchr(value, 0, size) : nullptr;
  // Without a zero byte, or with an empty name before it, the value does not have this layout.
  if (!zero || zero == value) return false;
  const std::size_t name_bytes = static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - value);
  // With "a.jpg" the zero byte is at 5 and the picture starts at 6, so a value of 6 bytes ends
  // before any picture.
  if (name_bytes + 1 >= size) return false;  // a name but no picture
  const auto name = APE::ConvertUTF8ToUTF16(value, name_bytes);
  VXString path;
  if (!WriteTemporaryPicture(VXString(static_cast<const char16_t*>(name.get())), value + name_bytes + 1,
                             size - name_bytes - 1, &path))
    return false;
  out->SetText(path.c_str(), path.GetLength());
  return true;
}

bool CAPETagMapping::WritePicture(const char16_t* value) {
  // An empty value removes the cover, and a cover that was not there counts as removed.
  if (!*value) {
    const int index = store_->FindItem(kFrontCoverKey);
    return index < 0 || store_->RemoveItem(index) == 0;
  }
  ParsedFileName parsed;
  parsed.fileName = value;
  ParseFileName(parsed);
  std::vector<unsigned char> picture;
  // A device (COM1, a FIFO) would block the read for ever.
  if (APE::LocalFileRefusal(parsed.fileName.c_str())) return false;
  if (!LoadFile(factory_, parsed.fileName, &picture)) return false;
  // Only a picture becomes the cover: any file the host is pointed at (a password file, a
  // program) would otherwise travel inside the tag.
  if (APE::DetectPictureType(picture.data(), picture.size()) == APE::PictureType::kNone) return false;

  // The tag keeps the picture's name only: the user's folders and addresses stay private.
  const auto name = APE::ConvertUTF16ToUTF8(BaseName(parsed.fileName).c_str());
  const std::size_t name_bytes = std::strlen(reinterpret_cast<const char*>(name.get()));
  // Builds the layout that ReadPicture takes apart; the zero byte marks where the picture starts.
  std::vector<unsigned char> item(name.get(), name.get() + name_bytes);
  item.push_back(0);
  item.insert(item.end(), picture.begin(), picture.end());

  // A picture that would make the tag too large to be read back is refused by itself.
  std::int64_t tag_bytes =
      8 + static_cast<std::int64_t>(sizeof "Cover Art (front)") + static_cast<std::int64_t>(item.size());
  // The sum starts with the new cover: a 1000-byte picture named "a.jpg" makes an item of 1006
  // bytes, plus 8 and the 18 of the key with its zero byte, 1032. A front cover already in the tag
  // is left out because the new one replaces it.
  for (int i = 0; const APE::CAPETagItem* other = store_->GetItem(i); ++i)
    if (VXString::CompareNoCase(other->GetKey().c_str(), kFrontCoverKey) != 0) tag_bytes += StoredItemBytes(*other);
  if (tag_bytes > APE::kMaxAPETagItemBytes) return false;
  return store_->SetItemBinary(kFrontCoverKey, item.data(), static_cast<std::int32_t>(item.size()),
                               APE::kTagItemBinary) == 0;
}
