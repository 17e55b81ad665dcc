/*
 * Supplies the key and node handling that VXMap needs to map text to text. Keys pass through the
 * base class as the address of a text pointer, so a caller's plain pointer and a stored VXString
 * are hashed and compared by the same code.
 */
#include "toolkit/VXStringMap.h"

#include <cstring>

namespace {

const char16_t* TextAt(const void* key) {
  const char16_t* text;
  std::memcpy(&text, key, sizeof text);
  return text;
}

}  // namespace

std::int32_t VXStringMap::NodeSize() const { return sizeof(Node); }

std::uint32_t VXStringMap::HashKey(const void* key) const { return HashText(TextAt(key)); }

// CompareNoCase(a, b) == 0, folding only where the units differ: keys found again are
// mostly the very text they were stored with.
bool VXStringMap::KeysEqual(const void* a, const void* b) const {
  // Null equals the empty text here, in line with the hash, which is 0 for both.
  static const char16_t kNone[1] = {0};
  const char16_t* x = TextAt(a);
  const char16_t* y = TextAt(b);
  if (!x) x = kNone;
  if (!y) y = kNone;
  const VXStringGlobals* manager = GetStringManager();
  for (;; ++x, ++y) {
    if (*x == *y) {
      if (!*x) return true;
    } else if (manager->Fold(*x) != manager->Fold(*y)) {
      return false;
    }
  }
}

void VXStringMap::FreeNode(VXMapNode* node, bool freeMemory) {
  Node* entry = reinterpret_cast<Node*>(node);
  entry->key.~VXString();
  entry->value.~VXString();
  // Without freeMemory only the two strings are destroyed, and the node's memory stays with the
  // caller.
  if (freeMemory) FreeNodeMemory(node);
}

VXMapNode* VXStringMap::CreateNode(const void* key) {
  void* memory = AllocateNode();
  Node* entry = static_cast<Node*>(memory);
  entry->link.next = nullptr;
  try {
    new (&entry->key) VXString();
    new (&entry->value) VXString();
    entry->key.SetFromWide(TextAt(key));
  } catch (...) {
    // The copy of the key can throw; the node's memory is given back before the exception goes on.
    FreeNodeMemory(&entry->link);
    throw;
  }
  return &entry->link;
}

bool VXStringMap::Lookup(const char16_t* key, VXString& value) const {
  const VXString* found = Find(key);
  // A missing key leaves value untouched.
  if (!found) return false;
  value = *found;
  return true;
}

const VXString* VXStringMap::Find(const char16_t* key) const {
  const VXMapNode* node = FindNode(&key);
  return node ? &reinterpret_cast<const Node*>(node)->value : nullptr;
}

VXString& VXStringMap::FindOrInsert(const char16_t* key, bool* isNew) {
  return reinterpret_cast<Node*>(FindOrInsertNode(&key, isNew))->value;
}
