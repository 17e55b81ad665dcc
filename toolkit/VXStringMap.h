// A hash map from VXString keys to VXString values; keys compare without regard to case
// (CompareNoCase) and hash with the folded-text hash, so no lower-case copy is ever made.
#pragma once

#include "toolkit/VXMap.h"
#include "toolkit/VXString.h"

// h = h * 65,599 + fold(u) over the units up to the terminator, in the width of H (wrapping);
// a null text gives 0.
template <class H>
H VXFoldedTextHash(const char16_t* text) {
  H h = 0;
  if (!text) return h;
  const VXStringGlobals* manager = GetStringManager();
  for (; *text; ++text) h = h * 65599u + manager->Fold(*text);
  return h;
}

class VXStringMap final : public VXMap {
 public:
  VXStringMap() = default;
  ~VXStringMap() { RemoveAll(); }
  VX_IMPLEMENT_CLASS_DESTROY(VXStringMap)

  std::int32_t NodeSize() const override;
  // The key points at a text pointer (a node's VXString key is one).
  std::uint32_t HashKey(const void* key) const override;
  bool KeysEqual(const void* a, const void* b) const override;
  void FreeNode(VXMapNode* node, bool freeMemory) override;
  VXMapNode* CreateNode(const void* key) override;

  static std::uint32_t HashText(const char16_t* text) { return VXFoldedTextHash<std::uint32_t>(text); }

  bool Lookup(const char16_t* key, VXString& value) const;
  // The stored value, or null when the key is missing.
  const VXString* Find(const char16_t* key) const;
  // The value of the key, inserted empty when missing; an existing entry keeps the key text
  // it was first stored with.
  VXString& FindOrInsert(const char16_t* key, bool* isNew = nullptr);
  void SetAt(const char16_t* key, const VXString& value) { FindOrInsert(key) = value; }
  bool RemoveKey(const char16_t* key) { return RemoveNode(&key); }

  // f(key, value) for every entry in iteration order; f must not change the map.
  template <class F>
  void ForEach(F&& f) const {
    ForEachNode([&f](const VXMapNode* node) {
      const Node* entry = reinterpret_cast<const Node*>(node);
      f(entry->key, entry->value);
    });
  }

 private:
  struct Node {
    VXMapNode link;
    VXString key;
    VXString value;
  };
};
