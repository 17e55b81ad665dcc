#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t MsBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
}

// Milliseconds, and the difference is taken modulo 2^32 as callers do across a wrap. The tick
// count is bracketed by the steady clock on both sides, so a loaded machine that stretches the
// sleep or delays a read only widens the bracket: nothing here depends on how long things take.
TEST(TickCount, CountsMilliseconds) {
  constexpr std::int64_t kGranularity = 20;  // the Windows tick moves in steps of 10 to 16 ms
  const Clock::time_point outer_start = Clock::now();
  const std::uint32_t start = vxplat::TickCount();
  const Clock::time_point inner_start = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  const Clock::time_point inner_end = Clock::now();
  const std::uint32_t elapsed = vxplat::TickCount() - start;
  const Clock::time_point outer_end = Clock::now();
  EXPECT_GE(static_cast<std::int64_t>(elapsed), MsBetween(inner_start, inner_end) - kGranularity);
  EXPECT_LE(static_cast<std::int64_t>(elapsed), MsBetween(outer_start, outer_end) + kGranularity);
}

// The count moves, forwards, by what the steady clock saw pass between the two reads.
TEST(TickCount, AdvancesMonotonically) {
  const Clock::time_point outer_start = Clock::now();
  const std::uint32_t a = vxplat::TickCount();
  std::uint32_t b = a;
  // Busy-wait for the clock to move; bounded so a stuck clock fails instead of hanging.
  for (long i = 0; i < 2000000000L && b == a; ++i) b = vxplat::TickCount();
  const Clock::time_point outer_end = Clock::now();
  EXPECT_NE(a, b);
  EXPECT_LE(static_cast<std::int64_t>(static_cast<std::uint32_t>(b - a)), MsBetween(outer_start, outer_end) + 20);
}

}  // namespace
