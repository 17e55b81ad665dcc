/*
 * Two hash sets on top of VXMap, one of bare 64-bit hashes with a tag and one of texts. Each
 * public call builds a key on the stack and passes its address to the base map, which works with
 * it through the overrides here. A node stores its key fields in the same layout as that stack
 * key, so either can be compared with the other.
 */
#include "toolkit/VXUniqueList.h"

#include <cstddef>
#include <cstring>

#include "toolkit/VXStringMap.h"

std::uint64_t VXStringHashBase::Hash(const char16_t* text) { return VXFoldedTextHash<std::uint64_t>(text); }

namespace {

// Reads the first eight bytes of the key, which works for both sets because the hash comes first
// in each key.
std::uint64_t HashAt(const void* key) {
  std::uint64_t hash;
  std::memcpy(&hash, key, sizeof hash);
  return hash;
}

}  // namespace

std::int32_t VXStringCRCUniqueList::NodeSize() const { return sizeof(Node); }

std::uint32_t VXStringCRCUniqueList::HashKey(const void* key) const { return static_cast<std::uint32_t>(HashAt(key)); }

// All 64 bits are compared because HashKey keeps only the low 32: 0x100000005 and 5 give the same
// HashKey but are different members.
bool VXStringCRCUniqueList::KeysEqual(const void* a, const void* b) const { return HashAt(a) == HashAt(b); }

void VXStringCRCUniqueList::FreeNode(VXMapNode* node, bool freeMemory) {
  if (freeMemory) FreeNodeMemory(node);
}

VXMapNode* VXStringCRCUniqueList::CreateNode(const void* key) {
  auto* node = static_cast<Node*>(AllocateNode());
  node->link.next = nullptr;
  node->key.hash = HashAt(key);
  node->tag = 0;
  return &node->link;
}

bool VXStringCRCUniqueList::Insert(std::uint64_t hash, std::int32_t tag, std::int32_t* existingTag) {
  const VXStringHashBase key{hash};
  bool isNew = false;
  Node* node = reinterpret_cast<Node*>(FindOrInsertNode(&key, &isNew));
  if (isNew) {
    node->tag = tag;
  } else if (existingTag) {
    *existingTag = node->tag;
  }
  return isNew;
}

bool VXStringCRCUniqueList::Contains(std::uint64_t hash) const {
  const VXStringHashBase key{hash};
  return FindNode(&key) != nullptr;
}

bool VXStringCRCUniqueList::Remove(std::uint64_t hash) {
  const VXStringHashBase key{hash};
  return RemoveNode(&key);
}

std::int32_t VXStringUniqueList::NodeSize() const { return sizeof(Node); }

std::uint32_t VXStringUniqueList::HashKey(const void* key) const { return static_cast<std::uint32_t>(HashAt(key)); }

bool VXStringUniqueList::KeysEqual(const void* a, const void* b) const {
  const auto* x = static_cast<const Key*>(a);
  const auto* y = static_cast<const Key*>(b);
  return x->hash.hash == y->hash.hash && VXString::CompareNoCase(x->text, y->text) == 0;
}

void VXStringUniqueList::FreeNode(VXMapNode* node, bool freeMemory) {
  // The string was built by placement new in raw node memory, so its destructor must be called by
  // hand, even when the memory itself is kept.
  reinterpret_cast<Node*>(node)->text.~VXString();
  if (freeMemory) FreeNodeMemory(node);
}

VXMapNode* VXStringUniqueList::CreateNode(const void* key) {
  auto* node = static_cast<Node*>(AllocateNode());
  node->link.next = nullptr;
  node->hash = static_cast<const Key*>(key)->hash;
  new (&node->text) VXString();
  try {
    node->text.SetFromWide(static_cast<const Key*>(key)->text);
  } catch (...) {
    // The caller never receives this node when the copy throws, so its memory is given back before
    // the exception goes on.
    FreeNodeMemory(&node->link);
    throw;
  }
  return &node->link;
}

bool VXStringUniqueList::Add(const VXString& text) {
  const Key key{{VXStringHashBase::Hash(text.c_str())}, text.c_str()};
  bool isNew = false;
  Node* node = reinterpret_cast<Node*>(FindOrInsertNode(&key, &isNew));
  if (isNew) node->text = text;  // shares the block instead of the copy the node was made with
  return isNew;
}

bool VXStringUniqueList::Contains(const char16_t* text) const {
  const Key key{{VXStringHashBase::Hash(text)}, text};
  return FindNode(&key) != nullptr;
}

bool VXStringUniqueList::Remove(const char16_t* text) {
  const Key key{{VXStringHashBase::Hash(text)}, text};
  return RemoveNode(&key);
}
