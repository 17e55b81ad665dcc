// Hash sets keyed by the 64-bit folded-text hash of a string (VXStringHashBase).
#pragma once

#include <cstddef>

#include "toolkit/VXMap.h"
#include "toolkit/VXString.h"

// The key of the hash sets: a text's 64-bit folded hash.
struct VXStringHashBase {
  std::uint64_t hash;

  // h = h * 65,599 + fold(u) over the units, in 64 bits; an empty or null text gives 0.
  static std::uint64_t Hash(const char16_t* text);
};

// A set of hashes, each with a 32-bit tag given when it was first inserted. Two texts with
// the same hash are the same member: callers that must tell them apart keep the texts.
class VXStringCRCUniqueList final : public VXMap {
 public:
  VXStringCRCUniqueList() = default;
  ~VXStringCRCUniqueList() { RemoveAll(); }
  VX_IMPLEMENT_CLASS_DESTROY(VXStringCRCUniqueList)

  std::int32_t NodeSize() const override;
  // The key points at a VXStringHashBase; its low 32 bits are the hash.
  std::uint32_t HashKey(const void* key) const override;
  bool KeysEqual(const void* a, const void* b) const override;
  void FreeNode(VXMapNode* node, bool freeMemory) override;
  VXMapNode* CreateNode(const void* key) override;

  // True when the hash was new; otherwise existingTag (when given) gets the first tag.
  bool Insert(std::uint64_t hash, std::int32_t tag = 0, std::int32_t* existingTag = nullptr);
  bool Add(const char16_t* text) { return Insert(VXStringHashBase::Hash(text)); }
  bool Contains(std::uint64_t hash) const;
  bool Contains(const char16_t* text) const { return Contains(VXStringHashBase::Hash(text)); }
  bool Remove(std::uint64_t hash);

 private:
  struct Node {
    VXMapNode link;
    VXStringHashBase key;
    std::int32_t tag;
  };
};

// A set of strings without regard to case. Lookups go by the 64-bit hash and are confirmed
// with CompareNoCase, so two different texts whose hashes collide are both members.
class VXStringUniqueList final : public VXMap {
 public:
  VXStringUniqueList() = default;
  ~VXStringUniqueList() { RemoveAll(); }
  VX_IMPLEMENT_CLASS_DESTROY(VXStringUniqueList)

  std::int32_t NodeSize() const override;
  // The key points at a VXStringHashBase followed by the text's units pointer.
  std::uint32_t HashKey(const void* key) const override;
  bool KeysEqual(const void* a, const void* b) const override;
  void FreeNode(VXMapNode* node, bool freeMemory) override;
  VXMapNode* CreateNode(const void* key) override;

  // True when the text was not yet a member; the member keeps the text first added.
  bool Add(const VXString& text);
  bool Contains(const char16_t* text) const;
  bool Remove(const char16_t* text);

  // f(text) for every member in iteration order; f must not change the set.
  template <class F>
  void ForEach(F&& f) const {
    ForEachNode([&f](const VXMapNode* node) { f(reinterpret_cast<const Node*>(node)->text); });
  }

 private:
  struct Key {
    VXStringHashBase hash;
    const char16_t* text;
  };
  struct Node {
    VXMapNode link;
    VXStringHashBase hash;
    VXString text;
  };
  // A node's key has the form of Key.
  static_assert(offsetof(Node, text) - offsetof(Node, hash) == offsetof(Key, text));
};
