// The plug-in loaded into a host process from the portable folder: the tools library's
// start-up and shut-down as the stand-ins record them, a start-up that fails, and the
// process block the plug-in leaves for the process's other toolkit users.
#include <gmock/gmock.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "HostFixture.h"
#include "host/reader/FileReader.h"
#include "platform/utf.h"
#include "tests/support/PortablePlugin.h"
#include "toolkit/CInstallationLocator.h"
#include "toolkit/VXProcessBlock.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using vxtest::PortablePlugin;

class PluginLoad : public vxtest::HostTest {};

TEST_F(PluginLoad, StartsTheToolsLibraryAndShutsItDownInOrder) {
  PortablePlugin plugin;
  ASSERT_TRUE(plugin.loaded()) << vxplat::WideToUtf8(plugin.error().text.c_str());
  EXPECT_THAT(
      LogOf({"tools:", "startup:"}),
      ElementsAre("tools: GetVXToolsDLL(200048)", StartsWith("tools: 0 Attach(state "), "tools: 11 GetTextSearch",
                  "tools: 9 GetStartup(1, )", "startup: 1 Start()", "tools: 4 StartupComplete(0)"));
  EXPECT_THAT(Log().back(), Not(HasSubstr("no module"))) << "the tools library knows the plug-in's module";

  EXPECT_EQ(plugin.GetFileInfo(nullptr, nullptr), 0);  // no out pointer: nothing to store into
  const std::size_t before_unload = Log().size();
  plugin.Unload();
  const std::vector<std::string> all = Log();
  EXPECT_THAT(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before_unload), all.end()),
              ElementsAre("tools: 3 ModuleUnloading", "tools: 1 Detach(notify 1, module)"));
}

// Start-up selects the user's default locale for the whole process, once.
TEST_F(PluginLoad, StartUpSelectsTheUsersLocale) {
#if !defined(_WIN32)
  vxplat::SetEnvironment(u"LC_ALL", u"de_DE.UTF-8");
#endif
  std::setlocale(LC_ALL, "C");
  PortablePlugin plugin;
  ASSERT_TRUE(plugin.loaded());
  const std::string selected = std::setlocale(LC_ALL, nullptr);
  EXPECT_NE(selected, "C");
#if !defined(_WIN32)
  EXPECT_EQ(selected.substr(0, 5), "de_DE");
#endif
  std::setlocale(LC_ALL, "C");
}

struct FailingStart {
  const char* settings;
  const char* reason;
};

class PluginFailingStart : public vxtest::HostTest, public ::testing::WithParamInterface<FailingStart> {};

TEST_P(PluginFailingStart, RefusesTheLoadWithTheMessage) {
  Settings(GetParam().settings);
  testing::internal::CaptureStderr();
  PortablePlugin plugin;
  const std::string shown = testing::internal::GetCapturedStderr();
  const std::string expected = "Critical Error\nThe following module has failed to load:\r\n" +
                               vxplat::WideToUtf8(PortablePlugin::Path().c_str()) +
                               "\r\n\r\nIt has reported the following error:\r\n\r\n" + GetParam().reason +
                               "\r\n\r\nPlease reinstall the latest version of the program.\n";
  EXPECT_THAT(shown, HasSubstr(expected));
#if defined(_WIN32)
  EXPECT_FALSE(plugin.loaded());  // the entry point refused the attach
#else
  // dlopen cannot be refused: the exports refuse instead.
  ASSERT_TRUE(plugin.loaded());
  vxhost::CFileReaderFactory factory;
  EXPECT_EQ(plugin.GetInputSource(&factory), nullptr);
  IVXAudioFileInfo* info = reinterpret_cast<IVXAudioFileInfo*>(&factory);
  EXPECT_EQ(plugin.GetFileInfo(&factory, &info), 0);
  EXPECT_EQ(info, nullptr);
#endif
  EXPECT_THAT(LogOf({"tools: 4"}), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Reasons, PluginFailingStart,
                         ::testing::Values(FailingStart{"[Startup]\nFail=1\nError=The disc is not in the drive\n",
                                                        "The disc is not in the drive"},
                                           FailingStart{"[Startup]\nFail=1\n",
                                                        "Unknown error loading product information"},
                                           FailingStart{"[Startup]\nNo Tools Object=1\n", "Failed to load VXTools"}));

// At process exit the other modules may already be gone: no shut-down call reaches them.
TEST_F(PluginLoad, ProcessExitSkipsTheShutDownCalls) {
  // Where a death test's child runs the test afresh (Windows), it logs to this test's log.
  if (!vxplat::GetEnvironment(u"VODAZ_TEST_EXIT_LOG", nullptr))
    vxplat::SetEnvironment(u"VODAZ_TEST_EXIT_LOG", File("log.txt").c_str());
  EXPECT_EXIT(
      {
        std::u16string log;
        vxplat::GetEnvironment(u"VODAZ_TEST_EXIT_LOG", &log);
        vxplat::SetEnvironment(u"VODAZ_HOST_LOG", log.c_str());
        static auto* plugin = new PortablePlugin;  // never unloaded
        std::exit(plugin->loaded() ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_THAT(LogOf({"tools: 4"}), ElementsAre("tools: 4 StartupComplete(0)"));
  EXPECT_THAT(LogOf({"tools: 1 ", "tools: 3 "}), IsEmpty());
}

template <class T>
T At(const unsigned char* block, std::size_t offset) {
  T value;
  std::memcpy(&value, block + offset, sizeof value);
  return value;
}

// This program is a toolkit user too: it finds the block the plug-in set up.
TEST_F(PluginLoad, SecondToolkitModuleReadsTheBlockWithoutDiscovery) {
  PortablePlugin plugin;
  ASSERT_TRUE(plugin.loaded());
  CInstallationLocator* locator = GetInstallationLocator();
  ASSERT_NE(locator->Block(), nullptr);
  EXPECT_FALSE(locator->InitialisedBlock());
  EXPECT_TRUE(locator->IsPortable());
  EXPECT_EQ(std::u16string(GetInstallPath().c_str()), Folder());
  EXPECT_EQ(std::u16string(GetModuleFolder().c_str()), Folder());
  EXPECT_EQ(std::u16string(GetAppDataFolder().c_str()), Folder() + u"Application Data");

  const unsigned char* block = locator->Block();
  EXPECT_EQ(block[0], 1);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(block + 2)), vxplat::ModulePath(nullptr));
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(block + 1046)), Folder());
  EXPECT_EQ(At<std::int64_t>(block, 2624), -2147483647);
  EXPECT_EQ(block[2632], 1);
  EXPECT_EQ(At<std::int32_t>(block, 3168), -1);
  EXPECT_EQ(At<std::int32_t>(block, 3176), 99);
}

}  // namespace
