// Format against snprintf for the texts the plug-in builds on hot paths (times and rates).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "toolkit/VXString.h"

namespace {

// Times VXString::Format on UTF-16 text against std::snprintf on a char buffer, each pair running
// the same format over the same sequence of values. The text object or buffer is reused throughout
// a run.
void BM_FormatTime(benchmark::State& state) {
  VXString text;
  int seconds = 0;
  for (auto _ : state) {
    text.Format(u"%d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    benchmark::DoNotOptimize(text.c_str());
    // Wrapping at 36000 keeps the hours to one digit: the largest value, 35999, prints as 9:59:59.
    seconds = (seconds + 7) % 36000;
  }
}
BENCHMARK(BM_FormatTime);

void BM_SnprintfTime(benchmark::State& state) {
  char text[64];
  int seconds = 0;
  for (auto _ : state) {
    std::snprintf(text, sizeof text, "%d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    benchmark::DoNotOptimize(text);
    seconds = (seconds + 7) % 36000;
  }
}
BENCHMARK(BM_SnprintfTime);

void BM_FormatFixed(benchmark::State& state) {
  VXString text;
  double value = 1.0;
  for (auto _ : state) {
    text.Format(u"%.2f", value);
    benchmark::DoNotOptimize(text.c_str());
    // Never reset, so longer runs reach values with more digits before the point.
    value += 0.37;
  }
}
BENCHMARK(BM_FormatFixed);

void BM_SnprintfFixed(benchmark::State& state) {
  char text[64];
  double value = 1.0;
  for (auto _ : state) {
    std::snprintf(text, sizeof text, "%.2f", value);
    benchmark::DoNotOptimize(text);
    value += 0.37;
  }
}
BENCHMARK(BM_SnprintfFixed);

}  // namespace
