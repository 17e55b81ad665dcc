// The system's bag of named values: text keys compared without regard to case, text values,
// typed getters and setters that go through text, a compact token form and an XML form.
//
// The 21 virtual slots are fixed: the host and the other modules call them. The destructor
// is not virtual (it takes no slot).
//
// Slots 1, 16 and 20 give a VXString. The host's compiler returns a class through a hidden
// pointer passed after the object; GCC passes it before the object on Windows too. These
// slots therefore take that pointer explicitly (uninitialised storage, constructed by the
// slot, and returned), which lays them out as the host expects on every compiler; Get,
// SaveToXML and Dump are the same operations returning the string.
#pragma once

#include <cstdint>

#include "toolkit/VXString.h"
#include "toolkit/VXStringMap.h"

class XMLDocument;

class VXPropertyMap {
 public:
  VXPropertyMap() = default;
  VXPropertyMap(const VXPropertyMap& other) { Assign(other); }
  VXPropertyMap& operator=(const VXPropertyMap& other) {
    Assign(other);
    return *this;
  }
  ~VXPropertyMap();

  virtual bool Contains(const char16_t* key) const;  // 0
  // The value, or the default (empty for null) when the key is missing.
  virtual VXString* GetInto(VXString* result, const char16_t* key, const char16_t* defaultText) const;  // 1
  virtual std::int32_t GetInt(const char16_t* key, std::int32_t defaultValue) const;                    // 2
  virtual double GetDouble(const char16_t* key, double defaultValue) const;                             // 3
  // A value may carry a "0x" prefix.
  virtual std::uint64_t GetPointer(const char16_t* key, std::uint64_t defaultValue) const;  // 4
  // With removeIfEmpty an empty value removes the key. Returns true.
  virtual bool Set(const char16_t* key, const VXString& value, bool removeIfEmpty);  // 5
  virtual bool SetInt(const char16_t* key, std::int32_t value);                      // 6
  // Sixteen upper-case hexadecimal digits, no prefix.
  virtual bool SetPointer(const char16_t* key, std::uint64_t value);  // 7
  virtual bool SetDouble(const char16_t* key, double value);          // 8
  virtual void Clear();                                               // 9
  virtual bool Remove(const char16_t* key);                           // 10
  // This map becomes a copy of other, entries inserted in other's iteration order.
  virtual bool Assign(const VXPropertyMap& other);  // 11
  // Same entry count, and every key of this map has the same value text in other.
  virtual bool IsSameAs(const VXPropertyMap& other) const;  // 12
  // Appends the entry count and every key and value as tokens; without includeEntries
  // only a count of 0.
  virtual void SaveTokens(VXString& out, bool includeEntries) const;  // 13
  // Replaces the entries with those read from the tokens at position, which moves past them.
  virtual void LoadTokensAt(const VXString& text, std::int32_t& position);  // 14
  virtual void LoadTokens(const VXString& text);                            // 15
  // The XML form: a root element with a version attribute, one "Item" element with a
  // "Name" attribute per entry.
  virtual VXString* SaveToXMLInto(VXString* result, const VXString& root, bool onlyIfNotEmpty,
                                  double version) const;                                 // 16
  virtual bool LoadFromXML(const VXString& text, const VXString& root, double version);  // 17
  virtual void WriteItems(XMLDocument& document) const;                                  // 18
  virtual void ReadItems(XMLDocument& document);                                         // 19
  // Every entry as lineStart, key, ": ", value, lineEnd.
  virtual VXString* DumpInto(VXString* result, const char16_t* lineStart, const char16_t* lineEnd) const;  // 20

  VXString Get(const char16_t* key, const char16_t* defaultText) const;
  VXString SaveToXML(const VXString& root, bool onlyIfNotEmpty, double version) const;
  VXString Dump(const char16_t* lineStart, const char16_t* lineEnd) const;

  std::int32_t GetCount() const { return map_ ? map_->GetCount() : 0; }
  bool IsEmpty() const { return GetCount() == 0; }
  // The string map, null while the map holds no entries.
  const VXStringMap* GetMap() const { return map_; }

  // f(key, value) for every entry in iteration order; f must not change the map.
  template <class F>
  void ForEach(F&& f) const {
    if (map_) map_->ForEach(f);
  }

 private:
  // Made by the first Set; gone again once the map holds no entries.
  VXStringMap* map_ = nullptr;
};
