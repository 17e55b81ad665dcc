// Damaged and hostile tags: nothing is read or written out of bounds (the sanitizer build
// checks that) and nothing larger than the tag in the file is allocated.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include "codec/APETagStore.h"
#include "tests/support/ByteHelpers.h"
#include "tests/tags/TagFixtures.h"

namespace {

std::atomic<bool> g_tracking{false};
std::atomic<std::size_t> g_largest{0};

void* TrackedAlloc(std::size_t size) {
  if (g_tracking.load(std::memory_order_relaxed)) {
    std::size_t seen = g_largest.load(std::memory_order_relaxed);
    while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
    }
  }
  return std::malloc(size ? size : 1);
}

}  // namespace

// The test program counts the largest single allocation while a store reads a tag. The
// replacements pair malloc with free, which GCC cannot see through once they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
  if (void* p = TrackedAlloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = TrackedAlloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return TrackedAlloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return TrackedAlloc(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using namespace vxtest;
using APE::CAPETagStore;

Bytes Item(std::uint32_t value_size, const std::string& key_and_rest) {
  // Sized once and copied into: GCC 12 at -O3 takes the insert of an 8-byte vector's end for an
  // out-of-bounds access (-Warray-bounds).
  Bytes b(8 + key_and_rest.size(), 0);
  Store32(b, 0, value_size);
  std::copy(key_and_rest.begin(), key_and_rest.end(), b.begin() + 8);
  return b;
}

struct HostileCase {
  const char* name;
  Bytes tail;     // after 500 bytes of audio
  int max_items;  // at most this many items may load
  bool tag_accepted;
};

Bytes ManyItems(int n, std::int64_t count) {
  std::vector<ItemSpec> items;
  // Not "K" + std::to_string(i): GCC 12 at -O3 warns falsely (-Wrestrict) on a literal + temporary.
  for (int i = 0; i < n; ++i) items.push_back({std::string(1, 'K').append(std::to_string(i)), "v"});
  Bytes all;
  for (const auto& item : items) {
    const Bytes b = ItemBytes(item);
    all.insert(all.end(), b.begin(), b.end());
  }
  return APETag(all, n, {.count = count});
}

std::vector<HostileCase> Cases() {
  const Bytes ok = ItemBytes({"Good", "1"});
  auto tag = [&](const Bytes& bad) { return APETag(Concat({ok, bad}), 2); };
  return {
      {"Count65536FewItems", ManyItems(3, 65536), 3, true},
      {"Count65536ManyItems", ManyItems(1000, 65536), APE::kMaxTagItems, true},
      {"ValueNear16MiB", tag(Item(16 * 1024 * 1024 - 1, std::string("K\0v", 3))), 1, true},
      {"ValueMaxInt", tag(Item(0x7FFFFFFF, std::string("K\0v", 3))), 1, true},
      {"ValueNegative", tag(Item(0xFFFFFFF8u, std::string("K\0v", 3))), 1, true},
      {"ValueWrapsA32BitSum", tag(Item(0xFFFFFFF7u, std::string("K\0", 2))), 1, true},
      {"KeyWithoutTerminator", tag(Item(0, std::string(40, 'A'))), 1, true},
      {"KeyRunsIntoTheFooter", tag(Item(1, "ABCDEFG")), 1, true},
      {"TruncatedItemHeader", tag(Bytes{1, 0, 0}), 1, true},
      {"FooterClaims16MiBInASmallFile", APETag(ok, 1, {.size = 16 * 1024 * 1024 + 32}), 0, false},
      {"FooterSizeMaxInt", APETag(ok, 1, {.size = 0x7FFFFFFF}), 0, false},
      {"FooterCountNegative", APETag(ok, 1, {.count = 0xFFFFFFFFu}), 1, true},
      // No header in front: the tag is as long as its footer says.
      {"HeaderBitPushesPastTheStart", APETag(ok, 1, {.flags = APE::kTagFlagHasHeader, .size = 532}), 0, true},
  };
}

class HostileTags : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileTags, BoundedReading) {
  const HostileCase& c = GetParam();
  CFakeIO io(Concat({Audio(500), c.tail}));
  const Bytes before = io.data;
  g_largest = 0;
  g_tracking = true;
  std::unique_ptr<CAPETagStore> store;
  store = std::make_unique<CAPETagStore>(&io);
  g_tracking = false;
  EXPECT_LE(g_largest.load(), std::max<std::size_t>(c.tail.size(), 4096)) << "allocated more than the tag holds";
  EXPECT_EQ(store->HasAPE(), c.tag_accepted);
  EXPECT_LE(store->GetItemCount(), c.max_items);
  EXPECT_LE(store->TagBytesAtEnd(), static_cast<std::int32_t>(io.data.size()));
  for (int i = 0; i < store->GetItemCount(); ++i) {
    const APE::CAPETagItem* item = store->GetItem(i);
    std::vector<char16_t> buffer(16);
    int capacity = 16;
    if (store->GetItemText(item->GetKey().c_str(), buffer.data(), &capacity) == 5000) {
      buffer.assign(static_cast<std::size_t>(capacity), 0);
      EXPECT_EQ(store->GetItemText(item->GetKey().c_str(), buffer.data(), &capacity), 0);
    }
  }
  EXPECT_EQ(io.data, before) << "reading never writes";
}

INSTANTIATE_TEST_SUITE_P(Tags, HostileTags, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HostileTagsLarge, ItemAreaOfExactly16MiBIsReadAndOneByteMoreIsNot) {
  const std::int64_t area = APE::kMaxAPETagItemBytes;
  for (std::int64_t extra : {0, 1}) {
    SCOPED_TRACE(extra);
    // One item filling the area (plus `extra` bytes that make the footer invalid).
    const std::int64_t value_size = area + extra - 8 - 2;
    Bytes item = Item(static_cast<std::uint32_t>(value_size), std::string("K\0", 2));
    item.resize(std::size_t(area + extra), 'x');
    CFakeIO io(Concat({Audio(100), APETag(item, 1)}));
    g_largest = 0;
    g_tracking = true;
    CAPETagStore store(&io);
    g_tracking = false;
    EXPECT_LE(g_largest.load(), std::size_t(area + extra)) << "no more than the item area";
    EXPECT_EQ(store.HasAPE(), extra == 0);
    ASSERT_EQ(store.GetItemCount(), extra == 0 ? 1 : 0);
    if (extra == 0) {
      EXPECT_EQ(store.GetItem(0)->GetValueSize(), value_size);
    }
  }
}

}  // namespace
