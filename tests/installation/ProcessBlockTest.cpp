// The process block: its bytes as the host's modules read them, and a second toolkit user
// that finds it set up.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/utf.h"
#include "tests/support/RegistryFixture.h"
#include "toolkit/CInstallationLocator.h"
#include "toolkit/VXProcessBlock.h"

namespace {

// Constructs installation locators and checks the raw bytes of the process block behind them, then
// what a second locator on the same block sees. The first locator for a name runs discovery and
// fills the block; a later one only reads it. The registry records therefore have to be set before
// the first locator is constructed. At and Text read numbers and texts at byte offsets.
template <class T>
T At(const unsigned char* block, std::size_t offset) {
  T value;
  // Copied instead of cast, so the offset need not suit the alignment of T.
  std::memcpy(&value, block + offset, sizeof value);
  return value;
}

std::u16string Text(const unsigned char* block, std::size_t offset) {
  // Reads up to the first 0 unit, so the field must be terminated.
  return std::u16string(reinterpret_cast<const char16_t*>(block + offset));
}

// The suffix gives each test a block of its own, apart from the one under the plain process name.
VXString BlockName(const char* which) {
  VXString name = VXProcessBlockName();
  name += vxplat::Utf8ToWide(which).c_str();
  return name;
}

const std::string kKey = "Software\\Zandrel\\Brimvale\\Installations";
#if defined(_WIN32)
const std::string kInstall = "C:\\Brimvale Test";
#else
const std::string kInstall = "/opt/brimvale test";
#endif

TEST(InstallProcessBlock, LayoutAtItsOffsets) {
  vxtest::ScopedRegistry registry("Software\\Zandrel", {{kKey, "", "Main"}, {kKey + "\\Main", "Path", kInstall}});
  CInstallationLocator locator(BlockName(" layout"));
  ASSERT_NE(locator.Block(), nullptr);
  EXPECT_TRUE(locator.InitialisedBlock());
  const unsigned char* block = locator.Block();
  const std::u16string install = vxplat::Utf8ToWide(kInstall);
  EXPECT_EQ(block[0], 1);
  // The text fields start 522 bytes apart: 2, 524, 1046, 1568 and 2090.
  EXPECT_EQ(Text(block, 2), vxplat::ModulePath(nullptr));
  EXPECT_EQ(Text(block, 524), install);
  EXPECT_EQ(Text(block, 1046), install);
  EXPECT_EQ(Text(block, 1568), install);
  EXPECT_EQ(Text(block, 2090), vxplat::AppDataFolder());
  EXPECT_EQ(At<std::uint32_t>(block, 2616), vxplat::ThreadId());
  // Read as 64 bits, so the sign has to reach into the upper four bytes as well.
  EXPECT_EQ(At<std::int64_t>(block, 2624), -2147483647);
  EXPECT_EQ(block[2632], 0);
  EXPECT_EQ(At<std::int32_t>(block, 3168), -1);
  EXPECT_EQ(At<std::int32_t>(block, 3176), 99);
  // Nothing else is written: the gaps stay 0.
  for (std::size_t i = 2636; i < 3168; ++i) ASSERT_EQ(block[i], 0) << i;
  EXPECT_EQ(std::u16string(locator.Field(vxblock::kModuleFolder).c_str()), install);
}

TEST(InstallProcessBlock, ASecondUserReadsTheBlockWithoutDiscovery) {
  const VXString name = BlockName(" shared");
  vxtest::ScopedRegistry first_records("Software\\Zandrel", {{kKey + "\\Main", "Path", kInstall}, {kKey, "", "Main"}});
  CInstallationLocator first(name);
  ASSERT_TRUE(first.InitialisedBlock());

  // The records change; a later module must still see what the first one found.
  vxtest::ScopedRegistry second_records("Software\\Zandrel",
                                        {{kKey, "", "Else"}, {kKey + "\\Else", "Path", kInstall + "2"}});
  // The first locator is still alive, so its block is found set up. A new discovery would return
  // the path ending in "2".
  CInstallationLocator second(name);
  ASSERT_NE(second.Block(), nullptr);
  EXPECT_FALSE(second.InitialisedBlock());
  EXPECT_EQ(std::u16string(second.Field(vxblock::kInstallFolder).c_str()), vxplat::Utf8ToWide(kInstall));
}

// Modules of one process that start at once: exactly one of them (the block's creator) sets
// the block up, and every one of them reads the fields it published, in every round.
TEST(InstallProcessBlock, OnlyTheCreatorSetsTheBlockUpWhenOpenersRace) {
  vxtest::ScopedRegistry registry("Software\\Zandrel", {{kKey, "", "Main"}, {kKey + "\\Main", "Path", kInstall}});
  constexpr int kRounds = 40, kOpeners = 6;
  for (int round = 0; round < kRounds; ++round) {
    const VXString name = BlockName((" race " + std::to_string(round)).c_str());
    // Every locator stays open until all have opened: a block whose last user let it go
    // would be made anew (on Windows) by the next.
    std::vector<std::unique_ptr<CInstallationLocator>> locators(kOpeners);
    std::latch start(kOpeners);
    std::vector<std::thread> threads;
    for (int i = 0; i < kOpeners; ++i)
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        locators[i] = std::make_unique<CInstallationLocator>(name);
      });
    for (std::thread& thread : threads) thread.join();
    int initialisers = 0;
    for (const auto& locator : locators) {
      ASSERT_NE(locator->Block(), nullptr) << round;
      initialisers += locator->InitialisedBlock() ? 1 : 0;
      EXPECT_EQ(locator->Block()[vxblock::kInitialised], 1) << round;
      EXPECT_EQ(std::u16string(locator->Field(vxblock::kInstallFolder).c_str()), vxplat::Utf8ToWide(kInstall)) << round;
      EXPECT_EQ(Text(locator->Block(), vxblock::kProcessPath), vxplat::ModulePath(nullptr)) << round;
    }
    ASSERT_EQ(initialisers, 1) << "round " << round;
  }
}

// An opener waits for the creator's flag and then reads what the creator wrote; when the
// flag never comes (the creator failed on the way), it sets the block up itself without
// clearing it.
TEST(InstallProcessBlock, AnOpenerWaitsForTheCreatorAndTakesOverFromOneThatFailed) {
  vxtest::ScopedRegistry registry("Software\\Zandrel", {{kKey, "", "Main"}, {kKey + "\\Main", "Path", kInstall}});
  {
    const VXString name = BlockName(" late creator");
    VXSharedMemory creator;
    ASSERT_TRUE(creator.Open(name));
    ASSERT_TRUE(creator.Created());
    std::unique_ptr<CInstallationLocator> opener;
    std::thread thread([&] { opener = std::make_unique<CInstallationLocator>(name, INT32_MAX); });
    VXStorePathField(creator.Address(), vxblock::kInstallFolder, u"written by the creator");
    std::atomic_ref<unsigned char>(creator.Address()[vxblock::kInitialised]).store(1, std::memory_order_release);
    thread.join();
    EXPECT_FALSE(opener->InitialisedBlock());
    EXPECT_EQ(std::u16string(opener->Field(vxblock::kInstallFolder).c_str()), u"written by the creator");
  }
  {
    const VXString name = BlockName(" failed creator");
    VXSharedMemory creator;
    ASSERT_TRUE(creator.Open(name));
    creator.Address()[3000] = 7;  // something the creator wrote before it failed
    CInstallationLocator opener(name, 0);
    EXPECT_TRUE(opener.InitialisedBlock());
    EXPECT_EQ(opener.Block()[vxblock::kInitialised], 1);
    EXPECT_EQ(std::u16string(opener.Field(vxblock::kInstallFolder).c_str()), vxplat::Utf8ToWide(kInstall));
    EXPECT_EQ(opener.Block()[3000], 7);
  }
}

TEST(InstallProcessBlock, BlockNameCarriesTheProcess) {
  EXPECT_EQ(std::u16string(VXProcessBlockName().c_str()),
            u"Zandrel Process v26 (" + vxplat::Utf8ToWide(std::to_string(vxplat::ProcessId())) + u")");
}

}  // namespace
