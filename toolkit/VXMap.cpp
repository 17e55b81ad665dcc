/*
 * Implements chained hash maps whose nodes are opaque to VXMapBase: it links, finds and removes
 * them, while the derived class supplies hashing, comparison and node creation. VXMap does this
 * for pointer keys and values. Node memory comes from the block pool when pool_ is set and from
 * the heap otherwise, so pool_ must not change while nodes exist. Buckets are allocated by the
 * first insertion, and rehashing relinks nodes without moving them.
 */
#include "toolkit/VXMap.h"

#include <cstring>
#include <limits>
#include <new>

#include "toolkit/VXArray.h"

struct CBlockDataContainer::Chunk {
  Chunk* next;
};

namespace {

constexpr std::size_t kAlign = alignof(std::max_align_t);

}  // namespace

// A free block stores the list pointer in its own bytes, hence the minimum size. Rounding keeps
// neighbours aligned: with alignment 16, 24 bytes become 32.
CBlockDataContainer::CBlockDataContainer(std::size_t blockSize, std::int32_t blocksPerChunk)
    : blockSize_(((blockSize < sizeof(void*) ? sizeof(void*) : blockSize) + kAlign - 1) / kAlign * kAlign),
      blocksPerChunk_(blocksPerChunk < 1 ? 1 : blocksPerChunk) {}

// Frees whole chunks, so blocks still handed out become invalid too.
CBlockDataContainer::~CBlockDataContainer() {
  while (chunks_) {
    Chunk* next = chunks_->next;
    ::operator delete(chunks_);
    chunks_ = next;
  }
}

void* CBlockDataContainer::Take() {
  if (!free_) {
    constexpr std::size_t kHeader = kAlign;  // keeps the blocks aligned
    const std::size_t bytes = kHeader + VXCheckedBytes(blockSize_, blocksPerChunk_);
    auto* chunk = static_cast<Chunk*>(::operator new(bytes));
    chunk->next = chunks_;
    chunks_ = chunk;
    char* block = reinterpret_cast<char*>(chunk) + kHeader;
    // Giving every block to the free list means the last one of a chunk is taken first.
    for (std::int32_t i = 0; i < blocksPerChunk_; ++i, block += blockSize_) Give(block);
  }
  void* block = free_;
  std::memcpy(&free_, block, sizeof free_);
  return block;
}

void CBlockDataContainer::Give(void* block) {
  // Overwrites the start of the block with the list link; its old content must no longer be
  // needed.
  std::memcpy(block, &free_, sizeof free_);
  free_ = block;
}

VXMapBase::VXMapBase(std::size_t poolBlockSize) : pool_(new CBlockDataContainer(poolBlockSize)) {}

// Nodes are not destroyed here, as derived overrides are out of reach by now; RemoveAll has to run
// earlier.
VXMapBase::~VXMapBase() {
  ::operator delete(buckets_);
  delete pool_;
}

void VXMapBase::DestroyNode(VXMapNode* node) { FreeNode(node, true); }

std::uint32_t VXMapBase::BucketOf(const VXMapNode* node) const {
  return bucketCount_ > 0 ? HashKey(KeyOf(node)) % static_cast<std::uint32_t>(bucketCount_) : 0;
}

// Returns a power of two minus one, at least 7 and not below target: 7 gives 7, 8 gives 15.
std::int32_t VXMapBase::BucketCountFor(std::int32_t target) {
  std::int64_t c = 8;  // 64 bits: for a target near 2^31 the last doubling passes the int32 range
  while (c <= target) c *= 2;
  return static_cast<std::int32_t>(c - 1);
}

void VXMapBase::Rehash(std::int32_t target) {
  const std::int32_t count = BucketCountFor(target);
  // Allocated before any member changes, so a throw keeps the old table usable.
  auto** buckets = static_cast<VXMapNode**>(::operator new(VXCheckedBytes(sizeof(VXMapNode*), count)));
  std::memset(static_cast<void*>(buckets), 0, sizeof(VXMapNode*) * static_cast<std::size_t>(count));
  VXMapNode** old = buckets_;
  const std::int32_t oldCount = bucketCount_;
  buckets_ = buckets;
  bucketCount_ = count;
  for (std::int32_t b = 0; b < oldCount; ++b) {
    for (VXMapNode* node = old[b]; node;) {
      // Saved first because relinking overwrites node->next.
      VXMapNode* next = node->next;
      const std::uint32_t at = BucketOf(node);
      node->next = buckets[at];
      buckets[at] = node;
      node = next;
    }
  }
  ::operator delete(old);
}

void VXMapBase::RemoveAll() {
  for (std::int32_t b = 0; b < bucketCount_; ++b) {
    for (VXMapNode* node = buckets_[b]; node;) {
      // Read before DestroyNode gives the memory back.
      VXMapNode* next = node->next;
      DestroyNode(node);
      node = next;
    }
  }
  ::operator delete(buckets_);
  buckets_ = nullptr;
  bucketCount_ = 0;
  count_ = 0;
}

VXMapNode* VXMapBase::FindNode(const void* key) const {
  if (!buckets_) return nullptr;
  for (VXMapNode* node = buckets_[HashKey(key) % static_cast<std::uint32_t>(bucketCount_)]; node; node = node->next)
    if (KeysEqual(KeyOf(node), key)) return node;
  return nullptr;
}

VXMapNode* VXMapBase::FindOrInsertNode(const void* key, bool* isNew) {
  const std::uint32_t hash = HashKey(key);  // once per operation
  VXMapNode** link = nullptr;
  if (buckets_) {
    link = &buckets_[hash % static_cast<std::uint32_t>(bucketCount_)];
    // On a miss, link ends at the chain's null tail, where the new node is attached.
    for (; *link; link = &(*link)->next) {
      if (KeysEqual(KeyOf(*link), key)) {
        if (isNew) *isNew = false;
        return *link;
      }
    }
  }
  // Chains may average about two nodes: with 7 buckets the 17th insertion rehashes, to 31.
  if (!buckets_ || 2 * static_cast<std::int64_t>(bucketCount_) + 2 < static_cast<std::int64_t>(count_) + 1) {
    if (count_ == std::numeric_limits<std::int32_t>::max()) throw std::bad_alloc();
    Rehash(count_ + 1);
    // The old link may point into the freed bucket array, so the tail is searched again.
    link = &buckets_[hash % static_cast<std::uint32_t>(bucketCount_)];
    while (*link) link = &(*link)->next;
  }
  // If this throws, chain and count are still unchanged.
  VXMapNode* node = CreateNode(key);
  node->next = nullptr;
  *link = node;
  ++count_;
  if (isNew) *isNew = true;
  return node;
}

bool VXMapBase::RemoveNode(const void* key) {
  if (!buckets_) return false;
  for (VXMapNode** link = &buckets_[HashKey(key) % static_cast<std::uint32_t>(bucketCount_)]; *link;
       link = &(*link)->next) {
    VXMapNode* node = *link;
    if (KeysEqual(KeyOf(node), key)) {
      *link = node->next;
      DestroyNode(node);
      --count_;
      return true;
    }
  }
  return false;
}

void* VXMapBase::AllocateNode() { return pool_ ? pool_->Take() : ::operator new(static_cast<std::size_t>(NodeSize())); }

void VXMapBase::FreeNodeMemory(VXMapNode* node) {
  if (pool_) {
    pool_->Give(node);
  } else {
    ::operator delete(node);
  }
}

VXMap::VXMap(bool usePool) {
  if (usePool) pool_ = new CBlockDataContainer(sizeof(Node));
}

std::int32_t VXMap::NodeSize() const { return sizeof(Node); }

std::uint32_t VXMap::HashKey(const void* key) const {
  const void* value;
  // key is the address of the pointer key, not the pointer itself; the hash is its low 32 bits.
  std::memcpy(&value, key, sizeof value);
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(value));
}

bool VXMap::KeysEqual(const void* a, const void* b) const { return std::memcmp(a, b, sizeof(void*)) == 0; }

void VXMap::FreeNode(VXMapNode* node, bool freeMemory) {
  if (freeMemory) FreeNodeMemory(node);
}

VXMapNode* VXMap::CreateNode(const void* key) {
  auto* node = static_cast<Node*>(AllocateNode());
  node->link.next = nullptr;
  std::memcpy(&node->key, key, sizeof node->key);
  // A fresh entry reads as null until the caller assigns through FindOrInsert's reference.
  node->value = nullptr;
  return &node->link;
}

bool VXMap::Lookup(const void* key, void*& value) const {
  const VXMapNode* node = FindNode(&key);
  if (!node) return false;
  // The cast relies on link being at the start of Node. On a miss value stays untouched.
  value = reinterpret_cast<const Node*>(node)->value;
  return true;
}

void*& VXMap::FindOrInsert(const void* key, bool* isNew) {
  return reinterpret_cast<Node*>(FindOrInsertNode(&key, isNew))->value;
}
