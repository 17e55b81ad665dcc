// Chained hash maps. The bucket count is always 2^k - 1; a node is linked at the end of its
// chain, and a rehash relinks every node at the head of its new bucket, so the iteration
// order (buckets in index order, each chain from its head) depends on the hashes and on the
// history of insertions and rehashes.
//
// The eight virtual slots are fixed: other modules call them (see VXInterface.h for slot 0).
// A key is passed to slots 4, 5 and 7 as the address of the key in the form a node stores
// it, right after the node's link: a pointer map's key value, a string map's units pointer
// (a VXString is that one pointer), a hash list's 64-bit hash.
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolkit/VXDestroy.h"

struct VXMapNode {
  VXMapNode* next;
  // The key and the value follow.
};

// Fixed-size blocks carved from larger chunks: an optional source of node memory. Blocks
// given back are reused; the chunks are freed with the container.
class CBlockDataContainer {
 public:
  explicit CBlockDataContainer(std::size_t blockSize, std::int32_t blocksPerChunk = 64);
  ~CBlockDataContainer();
  CBlockDataContainer(const CBlockDataContainer&) = delete;
  CBlockDataContainer& operator=(const CBlockDataContainer&) = delete;

  std::size_t GetBlockSize() const { return blockSize_; }
  void* Take();
  void Give(void* block);

 private:
  struct Chunk;
  std::size_t blockSize_;
  std::int32_t blocksPerChunk_;
  Chunk* chunks_ = nullptr;
  void* free_ = nullptr;
};

class VXMapBase {
 public:
  virtual void* Destroy(std::uint32_t flags) = 0;  // 0
  // Slot 6 with the free-memory flag set.
  virtual void DestroyNode(VXMapNode* node);  // 1
  // HashKey of the node's key modulo the bucket count.
  virtual std::uint32_t BucketOf(const VXMapNode* node) const;     // 2
  virtual std::int32_t NodeSize() const = 0;                       // 3
  virtual std::uint32_t HashKey(const void* key) const = 0;        // 4
  virtual bool KeysEqual(const void* a, const void* b) const = 0;  // 5
  // Releases what the node holds; its memory goes back only when asked (to the pool when
  // the map has one).
  virtual void FreeNode(VXMapNode* node, bool freeMemory) = 0;  // 6
  // A node holding the key (and an empty value), not yet linked.
  virtual VXMapNode* CreateNode(const void* key) = 0;  // 7

  std::int32_t GetCount() const { return count_; }
  bool IsEmpty() const { return count_ == 0; }
  std::int32_t GetBucketCount() const { return bucketCount_; }

  // The bucket count a rehash for target entries chooses: c = 8, doubled while c <= target,
  // minus one. Ends for every target.
  static std::int32_t BucketCountFor(std::int32_t target);
  void Rehash(std::int32_t target);
  // Destroys every node and frees the buckets.
  void RemoveAll();

  // Calls f(node) for every node in iteration order; f must not change the map.
  template <class F>
  void ForEachNode(F&& f) const {
    for (std::int32_t b = 0; b < bucketCount_; ++b)
      for (VXMapNode* node = buckets_[b]; node; node = node->next) f(node);
  }

  static const void* KeyOf(const VXMapNode* node) { return node + 1; }

 protected:
  VXMapBase() = default;
  explicit VXMapBase(std::size_t poolBlockSize);
  // Every concrete map's destructor calls RemoveAll first, while its own slots still run.
  ~VXMapBase();
  VXMapBase(const VXMapBase&) = delete;
  VXMapBase& operator=(const VXMapBase&) = delete;

  VXMapNode* FindNode(const void* key) const;
  VXMapNode* FindOrInsertNode(const void* key, bool* isNew);
  bool RemoveNode(const void* key);

  // Memory for a node of NodeSize() bytes, from the pool when there is one.
  void* AllocateNode();
  void FreeNodeMemory(VXMapNode* node);

  std::int32_t count_ = 0;
  std::int32_t bucketCount_ = 0;
  CBlockDataContainer* pool_ = nullptr;
  VXMapNode** buckets_ = nullptr;
};

// Pointer-sized keys to pointer values; a key hashes to its own value.
class VXMap : public VXMapBase {
 public:
  VXMap() = default;
  // With usePool, nodes come from a block pool the map owns.
  explicit VXMap(bool usePool);
  ~VXMap() { RemoveAll(); }
  VX_IMPLEMENT_CLASS_DESTROY(VXMap)

  std::int32_t NodeSize() const override;
  std::uint32_t HashKey(const void* key) const override;
  bool KeysEqual(const void* a, const void* b) const override;
  void FreeNode(VXMapNode* node, bool freeMemory) override;
  VXMapNode* CreateNode(const void* key) override;

  bool Lookup(const void* key, void*& value) const;
  // The value slot of the key, inserted (null) when missing.
  void*& FindOrInsert(const void* key, bool* isNew = nullptr);
  void SetAt(const void* key, void* value) { FindOrInsert(key) = value; }
  bool RemoveKey(const void* key) { return RemoveNode(&key); }

 protected:
  explicit VXMap(std::size_t poolBlockSize) : VXMapBase(poolBlockSize) {}

 private:
  struct Node {
    VXMapNode link;
    const void* key;
    void* value;
  };
};
