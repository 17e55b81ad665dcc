/*
 * Drives the frame decoder's output ring with numbered blocks and checks that they come out once,
 * in order and whole. One helper writes a block at the tail and commits it, another takes blocks
 * out and reduces each to its number, and a third builds the expected list. The tests keep their
 * own counts of blocks written and taken, and compare these with the bytes the ring reports as
 * held. Most of the work lies around the wrap point, which is reached by writing more blocks in
 * total than the ring has room for.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codec/APEFrameDecoder.h"

namespace {

using APE::COutputRing;

// Writes blocks numbered from `first` (every byte of a block holds its number's low byte).
void Write(COutputRing& ring, int first, int count, int align) {
  for (int i = 0; i < count; ++i) {
    // The block has to be filled before the commit, which moves the tail on to the next one. The
    // caller makes sure there is room.
    std::memset(ring.Tail(), (first + i) & 0xFF, static_cast<std::size_t>(align));
    ring.CommitBlock();
  }
}

std::vector<int> Take(COutputRing& ring, int count, int align) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count * align));
  ring.Take(bytes.data(), count * align);
  std::vector<int> blocks;
  for (int i = 0; i < count; ++i) {
    // Every byte of a block must match its first, so a block put together from two neighbours is
    // noticed even when its first byte is right.
    for (int j = 1; j < align; ++j) EXPECT_EQ(bytes[i * align], bytes[i * align + j]);
    blocks.push_back(bytes[i * align]);
  }
  return blocks;
}

std::vector<int> Numbers(int first, int count) {
  std::vector<int> v;
  // Numbers are cut to a byte as in Write, so block 4000 is expected as 160. Blocks 256 apart look
  // the same.
  for (int i = 0; i < count; ++i) v.push_back((first + i) & 0xFF);
  return v;
}

TEST(OutputRing, CapacityIsAFramePlus4096BlocksAndTheFreeCountNeverOverfills) {
  for (int align : {1, 4, 6, 32}) {
    SCOPED_TRACE(align);
    COutputRing ring;
    ASSERT_EQ(0, ring.Allocate(100, static_cast<std::uint32_t>(align)));
    EXPECT_EQ(0, ring.BytesHeld());
    const std::int64_t blocks = ring.BytesFree() / align;
    EXPECT_EQ(100 + 4096, blocks);
    Write(ring, 0, static_cast<int>(blocks), align);
    EXPECT_EQ(blocks * align, ring.BytesHeld());
    // The free count may leave a remainder, but not one large enough for another block.
    EXPECT_LT(ring.BytesFree(), align);
  }
}

TEST(OutputRing, WrapsAndHandsOutInOrder) {
  constexpr int kAlign = 4;
  COutputRing ring;
  ASSERT_EQ(0, ring.Allocate(0, kAlign));  // 4096 blocks of room
  int written = 0, taken = 0;
  // Many rounds of unequal writes and reads cross the wrap point at different offsets.
  for (int round = 0; round < 40; ++round) {
    const int room = static_cast<int>(ring.BytesFree() / kAlign);
    // The sizes grow by 37 and 53 blocks a round, so writes and reads drift apart. The minimum
    // keeps a write within the room and a read within what is held.
    const int n = std::min(room, 700 + round * 37);
    Write(ring, written, n, kAlign);
    written += n;
    ASSERT_EQ((written - taken) * kAlign, ring.BytesHeld());
    const int m = std::min(written - taken, 500 + round * 53);
    EXPECT_EQ(Numbers(taken, m), Take(ring, m, kAlign));
    taken += m;
  }
  EXPECT_GT(written, 3 * 4096);  // it did wrap
}

TEST(OutputRing, RetractTakesBackTheNewestBlocksAlsoAcrossTheWrap) {
  constexpr int kAlign = 2;
  COutputRing ring;
  ASSERT_EQ(0, ring.Allocate(0, kAlign));
  Write(ring, 0, 4000, kAlign);
  EXPECT_EQ(Numbers(0, 3900), Take(ring, 3900, kAlign));
  Write(ring, 4000, 300, kAlign);  // crosses the wrap point
  ASSERT_EQ(400 * kAlign, ring.BytesHeld());
  // Blocks 3900 to 4299 are held, and dropping 250 leaves 3900 to 4049. The tail goes back from
  // past the wrap to before it.
  ring.Retract(250 * kAlign);  // back across the wrap
  ASSERT_EQ(150 * kAlign, ring.BytesHeld());
  // These blocks carry the bytes 40 to 49, while the retracted ones at the same place held 210 to
  // 219, so stale data would show.
  Write(ring, 9000, 10, kAlign);  // written where the retracted blocks were
  std::vector<int> expect = Numbers(3900, 150);
  const std::vector<int> again = Numbers(9000, 10);
  expect.insert(expect.end(), again.begin(), again.end());
  EXPECT_EQ(expect, Take(ring, 160, kAlign));
  EXPECT_EQ(0, ring.BytesHeld());
  // Never more than is held.
  Write(ring, 1, 5, kAlign);
  ring.Retract(1000 * kAlign);
  EXPECT_EQ(0, ring.BytesHeld());
}

TEST(OutputRing, FillingBlocksEqualsWritingThemOneByOne) {
  for (int align : {1, 3, 4, 32}) {
    SCOPED_TRACE(align);
    COutputRing a, b;
    ASSERT_EQ(0, a.Allocate(50, static_cast<std::uint32_t>(align)));
    ASSERT_EQ(0, b.Allocate(50, static_cast<std::uint32_t>(align)));
    int taken = 0;
    for (int round = 0; round < 12; ++round) {
      // The rings are filled to within 3 * round blocks of full, from no gap in the first round to
      // 33 blocks in the last, so fills end at changing offsets.
      const int n = static_cast<int>(a.BytesFree() / align) - round * 3;
      for (int i = 0; i < n; ++i) {
        std::memset(a.Tail(), round, static_cast<std::size_t>(align));
        a.CommitBlock();
      }
      b.FillBlocks(static_cast<std::uint8_t>(round), n);
      ASSERT_EQ(a.tail(), b.tail());
      ASSERT_EQ(a.end(), b.end());
      // Leaving 7 * round blocks behind moves the read position too, and makes the next take begin
      // with blocks of the round before.
      const int m = static_cast<int>(a.BytesHeld() / align) - 7 * round;
      EXPECT_EQ(Take(a, m, align), Take(b, m, align));
      taken += m;
    }
    EXPECT_GT(taken, 3 * 4146);
  }
}

}  // namespace
