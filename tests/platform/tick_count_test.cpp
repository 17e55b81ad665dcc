#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/platform.h"

namespace {

// Milliseconds, and the difference is taken modulo 2^32 as callers do across a wrap.
TEST(TickCount, CountsMilliseconds) {
  const std::uint32_t start = vxplat::TickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  const std::uint32_t elapsed = vxplat::TickCount() - start;
  EXPECT_GE(elapsed, 100u);    // the Windows tick has a granularity of 10 to 16 ms
  EXPECT_LT(elapsed, 10000u);  // not microseconds, and no wild jump
}

}  // namespace
