/*
 * Keeps text values under text keys in a string map that Set makes and that goes away again with
 * its last key. The typed getters turn their default into text, pass it through Get and parse the
 * result, so a stored value and a default take the same path. SaveTokens writes a count and then
 * key and value pairs, which LoadTokensAt reads back in that order through Set.
 */
#include "toolkit/VXPropertyMap.h"

#include <new>

namespace {

constexpr std::int32_t kDoubleDecimals = 16;

// Sixteen upper-case digits of all 64 bits. ("%p" prints only the low half of a value
// from 0xFFFFFFFF00000000 up, as it would a sign-extended 32-bit one, which would not
// read back.)
VXString FormatPointer(std::uint64_t value) {
  // The value 0x1F gives 000000000000001F, which ParseHex64 reads back as 0x1F.
  char16_t digits[32];
  const std::int32_t n = VXString::FormatUnsigned(digits, 32, 0, value, 16, 16);
  return VXString(digits, n);
}

}  // namespace

VXPropertyMap::~VXPropertyMap() { delete map_; }

// Placement new builds over whatever lies at result without destroying it, and the caller must
// destroy the string later.
VXString* VXPropertyMap::GetInto(VXString* result, const char16_t* key, const char16_t* defaultText) const {
  return new (result) VXString(Get(key, defaultText));
}

VXString* VXPropertyMap::SaveToXMLInto(VXString* result, const VXString& root, bool onlyIfNotEmpty,
                                       double version) const {
  return new (result) VXString(SaveToXML(root, onlyIfNotEmpty, version));
}

VXString* VXPropertyMap::DumpInto(VXString* result, const char16_t* lineStart, const char16_t* lineEnd) const {
  return new (result) VXString(Dump(lineStart, lineEnd));
}

bool VXPropertyMap::Contains(const char16_t* key) const { return map_ && map_->Find(key); }

VXString VXPropertyMap::Get(const char16_t* key, const char16_t* defaultText) const {
  // The default is for a missing key only: a stored empty value comes back empty.
  if (const VXString* value = map_ ? map_->Find(key) : nullptr) return *value;
  VXString text;
  text.SetFromWide(defaultText);
  return text;
}

std::int32_t VXPropertyMap::GetInt(const char16_t* key, std::int32_t defaultValue) const {
  // Text that does not start with a number gives 0 and not the default: "12ab" reads as 12, "abc"
  // as 0.
  return VXString::ParseInt(Get(key, VXString::FromInt(defaultValue).c_str()).c_str());
}

double VXPropertyMap::GetDouble(const char16_t* key, double defaultValue) const {
  const VXString fallback = VXString::FromDouble(defaultValue, kDoubleDecimals, false, 0);
  return VXString::ParseDouble(Get(key, fallback.c_str()).c_str());
}

std::uint64_t VXPropertyMap::GetPointer(const char16_t* key, std::uint64_t defaultValue) const {
  const VXString text = Get(key, FormatPointer(defaultValue).c_str());
  const char16_t* digits = text.c_str();
  // ParseHex64 stops at the x, so "0x1F" would read as 0 without this skip.
  if (digits[0] == u'0' && digits[1] == u'x') digits += 2;
  return VXString::ParseHex64(digits);
}

bool VXPropertyMap::Set(const char16_t* key, const VXString& value, bool removeIfEmpty) {
  if (removeIfEmpty && value.IsEmpty()) {
    Remove(key);
    return true;
  }
  if (!map_) map_ = new VXStringMap;
  map_->FindOrInsert(key) = value;
  return true;
}

bool VXPropertyMap::SetInt(const char16_t* key, std::int32_t value) {
  return Set(key, VXString::FromInt(value), false);
}

bool VXPropertyMap::SetPointer(const char16_t* key, std::uint64_t value) {
  return Set(key, FormatPointer(value), false);
}

bool VXPropertyMap::SetDouble(const char16_t* key, double value) {
  return Set(key, VXString::FromDouble(value, kDoubleDecimals, false, 0), false);
}

void VXPropertyMap::Clear() {
  delete map_;
  map_ = nullptr;
}

bool VXPropertyMap::Remove(const char16_t* key) {
  if (!map_) return false;
  const bool removed = map_->RemoveKey(key);
  // Other methods take a null map as empty, so the map goes with its last entry.
  if (map_->IsEmpty()) Clear();
  return removed;
}

bool VXPropertyMap::Assign(const VXPropertyMap& other) {
  // Must come before Clear, which would wipe the entries about to be copied.
  if (&other == this) return true;
  Clear();
  if (other.IsEmpty()) return true;
  auto* map = new VXStringMap;
  // The copy is built aside; if it fails halfway it is freed, and this map stays empty because
  // Clear has already run.
  try {
    other.map_->ForEach([map](const VXString& key, const VXString& value) { map->FindOrInsert(key.c_str()) = value; });
  } catch (...) {
    delete map;
    throw;
  }
  map_ = map;
  return true;
}

bool VXPropertyMap::IsSameAs(const VXPropertyMap& other) const {
  if (&other == this) return true;
  // Keys are unique, so with equal counts one pass over this map's keys is enough. It also means
  // other.map_ is not null whenever the lambda below runs.
  if (GetCount() != other.GetCount()) return false;
  bool same = true;
  ForEach([&](const VXString& key, const VXString& value) {
    const VXString* theirs = other.map_->Find(key.c_str());
    if (same) same = VXString::IsEqual(value.c_str(), theirs ? theirs->c_str() : nullptr);
  });
  return same;
}

void VXPropertyMap::SaveTokens(VXString& out, bool includeEntries) const {
  const VXString count = VXString::FromInt(includeEntries ? GetCount() : 0);
  out.AppendToken(count.c_str(), count.GetLength());
  if (!includeEntries) return;
  ForEach([&out](const VXString& key, const VXString& value) {
    out.AppendToken(key.c_str(), key.GetLength());
    out.AppendToken(value.c_str(), value.GetLength());
  });
}

void VXPropertyMap::LoadTokensAt(const VXString& text, std::int32_t& position) {
  Clear();
  const std::int32_t count = VXString::ReadTokenInt(text, position, 0);
  VXString key;
  VXString value;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t start = position;
    VXString::ReadToken(text, position, key);
    VXString::ReadToken(text, position, value);
    // Passing false keeps entries whose value is empty; a key read twice keeps the later value.
    Set(key.c_str(), value, false);
    // A pair that did not move the position would be read the same way every time after:
    // its empty entry is stored once and a crafted count cannot keep the loop going.
    if (position == start) break;
  }
}

void VXPropertyMap::LoadTokens(const VXString& text) {
  std::int32_t position = 0;
  LoadTokensAt(text, position);
}

VXString VXPropertyMap::Dump(const char16_t* lineStart, const char16_t* lineEnd) const {
  VXString out;
  ForEach([&](const VXString& key, const VXString& value) {
    out.AppendFormat(u"%s%s: %s%s", lineStart, key, value, lineEnd);
  });
  return out;
}
