// Property-map lookups and insertions at growing sizes: the time per operation should stay
// flat (amortised constant), since the maps keep about two entries per bucket.
#include <benchmark/benchmark.h>

#include <vector>

#include "toolkit/VXPropertyMap.h"

namespace {

constexpr std::int32_t kLookups = 1 << 20;

std::vector<VXString> MakeKeys(std::int64_t n) {
  std::vector<VXString> keys;
  keys.reserve(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) {
    VXString key;
    key.Format(u"Property.%d.Name", i);
    keys.push_back(key);
  }
  return keys;
}

// 1 M lookups of present keys, in an order unrelated to the buckets, per iteration.
void BM_PropertyMapLookup(benchmark::State& state) {
  const std::vector<VXString> keys = MakeKeys(state.range(0));
  VXPropertyMap map;
  for (const VXString& key : keys) map.Set(key.c_str(), key, false);
  std::vector<const char16_t*> order;
  for (std::int32_t i = 0; i < kLookups; ++i)
    order.push_back(keys[static_cast<std::size_t>((i * 2654435761u) % keys.size())].c_str());
  for (auto _ : state) {
    std::int32_t found = 0;
    for (const char16_t* key : order) found += map.Contains(key);
    if (found != kLookups) state.SkipWithError("a key went missing");
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_PropertyMapLookup)->RangeMultiplier(16)->Range(16, 1 << 20)->Unit(benchmark::kMillisecond);

// Get copies the value out (a shared block, no allocation).
void BM_PropertyMapGet(benchmark::State& state) {
  const std::vector<VXString> keys = MakeKeys(state.range(0));
  VXPropertyMap map;
  for (const VXString& key : keys) map.Set(key.c_str(), key, false);
  std::size_t i = 0;
  for (auto _ : state) {
    VXString value = map.Get(keys[i].c_str(), nullptr);
    benchmark::DoNotOptimize(value.c_str());
    i = (i + 7919) % keys.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PropertyMapGet)->RangeMultiplier(64)->Range(16, 1 << 20);

// Filling a map from empty, rehashes included.
void BM_PropertyMapFill(benchmark::State& state) {
  const std::vector<VXString> keys = MakeKeys(state.range(0));
  for (auto _ : state) {
    VXPropertyMap map;
    for (const VXString& key : keys) map.Set(key.c_str(), key, false);
    benchmark::DoNotOptimize(map.GetCount());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PropertyMapFill)->RangeMultiplier(64)->Range(16, 1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
