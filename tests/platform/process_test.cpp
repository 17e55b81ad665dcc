// The process services of the platform layer: modules, identity, environment, shared
// memory, the registry, diagnostics, folders and system strings.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/platform.h"
#include "platform/utf.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using vxtest::TempDir;
using vxtest::Wide;

// VODAZ_PROBE_MODULE is a macro that gives the path of the library to load.
std::u16string ProbePath() { return Wide(std::filesystem::path(VODAZ_PROBE_MODULE)); }

// Brings two spellings of one path to the same form, with links and dot parts resolved, so that
// they can be compared. The weak variant accepts a path whose last parts don't exist.
std::filesystem::path Canonical(const std::u16string& path) {
  return std::filesystem::weakly_canonical(std::filesystem::path(vxplat::WideToUtf8(path.c_str())));
}

TEST(PlatformModule, LoadsCallsLocatesAndFrees) {
  vxplat::ModuleError error;
  vxplat::ModuleHandle module = vxplat::ModuleLoad(ProbePath().c_str(), vxplat::kLoadWithAlteredSearchPath, &error);
  ASSERT_NE(module, nullptr) << vxplat::WideToUtf8(error.text.c_str());
  // ModuleSymbol gives an untyped address, so the cast has to match the signature of the export,
  // int VodazProbeAnswer().
  auto answer = reinterpret_cast<int (*)()>(vxplat::ModuleSymbol(module, "VodazProbeAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 4711);
  EXPECT_EQ(vxplat::ModuleSymbol(module, "NoSuchExport"), nullptr);

  // The module found from an address inside it is the one loaded, and its path is the file's.
  auto own = reinterpret_cast<void* (*)()>(vxplat::ModuleSymbol(module, "VodazProbeOwnModule"));
  ASSERT_NE(own, nullptr);
  // The probe looks up the address of its own VodazProbeAnswer, so the handle it returns has to be
  // the one ModuleLoad gave.
  EXPECT_EQ(own(), module);
  EXPECT_EQ(Canonical(vxplat::ModulePath(module)), Canonical(ProbePath()));
  // Comes last because answer and own point into the module and can't be called once it is
  // unloaded.
  vxplat::ModuleFree(module);
}

// Every failure has the system's reason and a code that is not 0 (dlopen need not set errno).
TEST(PlatformModule, FailureCarriesTheSystemsReason) {
  // text.dll does exist but holds plain text, which separates a file that can't be loaded from one
  // that can't be found.
  TempDir dir;
  vxtest::WriteFile(dir.File("text.dll"), std::string("not a module"));
  struct Case {
    const char* what;
    std::u16string path;
    std::uint32_t code;  // 0: any code but 0
  } cases[] = {
#if defined(_WIN32)
    {"missing", Wide(dir.File("missing.dll")), 126u},  // ERROR_MOD_NOT_FOUND
    {"not a module", Wide(dir.File("text.dll")), 0},
    {"in a missing folder", Wide(dir.File("none") / "x.dll"), 0},
#else
    {"missing", Wide(dir.File("missing.dll")), ENOENT},
    {"not a module", Wide(dir.File("text.dll")), ENOEXEC},
    {"in a missing folder", Wide(dir.File("none") / "x.dll"), ENOENT},
    {"a bare name of nothing", u"vodaz-no-such-module.so", ENOENT},
#endif
  };
  // A case with code 0 accepts any code except 0, and the others need exactly theirs. The reason
  // text must be there in all of them.
  for (const Case& c : cases) {
    vxplat::ModuleError error;
    EXPECT_EQ(vxplat::ModuleLoad(c.path.c_str(), 0, &error), nullptr) << c.what;
    EXPECT_FALSE(error.text.empty()) << c.what;
    if (c.code != 0)
      EXPECT_EQ(error.code, c.code) << c.what;
    else
      EXPECT_NE(error.code, 0u) << c.what;
  }
  // An empty path must fail too and not stand for the program itself. Only the code is checked
  // here, not the text.
  vxplat::ModuleError error;
  EXPECT_EQ(vxplat::ModuleLoad(u"", 0, &error), nullptr);
  EXPECT_NE(error.code, 0u);
}

TEST(PlatformProcess, IdentityAndExecutable) {
  EXPECT_NE(vxplat::ProcessId(), 0u);
  const std::uint32_t main_thread = vxplat::ThreadId();
  // Starts out equal to main_thread, so the test fails if the thread doesn't store its own id. The
  // join comes before the read, and the main thread lives on, so its id can't be given out again.
  std::uint32_t other = main_thread;
  std::thread([&] { other = vxplat::ThreadId(); }).join();
  EXPECT_NE(other, main_thread);

  // A null module stands for the running program.
  const std::u16string exe = vxplat::ModulePath(nullptr);
  EXPECT_NE(vxplat::WideToUtf8(exe.c_str()).find("test_platform"), std::string::npos);
  // One address is from the platform layer and the other from this test. Both have to belong to
  // the same module, which holds as long as the layer is linked into the test program.
  EXPECT_EQ(vxplat::ModuleOfAddress(reinterpret_cast<const void*>(&vxplat::ProcessId)),
            vxplat::ModuleOfAddress(reinterpret_cast<const void*>(&Canonical)));
  EXPECT_NE(vxplat::CommandLine().find(u"test_platform"), std::u16string::npos);
}

TEST(PlatformProcess, EnvironmentSetReadRemove) {
  const char16_t* name = u"VODAZ_TEST_ENVIRONMENT";
  ASSERT_TRUE(vxplat::SetEnvironment(name, u"v\u00e4lue"));
  std::u16string value;
  ASSERT_TRUE(vxplat::GetEnvironment(name, &value));
  EXPECT_EQ(value, u"v\u00e4lue");
  // A null value removes the variable, and reading it then fails instead of giving an empty text.
  ASSERT_TRUE(vxplat::SetEnvironment(name, nullptr));
  EXPECT_FALSE(vxplat::GetEnvironment(name, &value));
}

TEST(PlatformSharedMemory, OneBlockPerNameWithinTheProcess) {
  // The process id in the name keeps test runs going on at the same time from meeting in one
  // block.
  const std::u16string name = u"Vodaz Test Block (" + vxplat::Utf8ToWide(std::to_string(vxplat::ProcessId())) + u")";
  vxplat::SharedMemory first, second, other;
  ASSERT_TRUE(vxplat::SharedMemoryOpen(name.c_str(), 3184, &first));
  EXPECT_TRUE(first.created);
  auto* bytes = static_cast<unsigned char*>(first.address);
  for (int i = 0; i < 3184; ++i) ASSERT_EQ(bytes[i], 0) << i;  // a fresh block is all zeros
  // Marks the last of the 3184 bytes, which shows that the block is usable to its end and lets the
  // second opening prove that it sees the same memory.
  bytes[3183] = 0x5A;

  ASSERT_TRUE(vxplat::SharedMemoryOpen(name.c_str(), 3184, &second));
  EXPECT_FALSE(second.created);
  EXPECT_EQ(static_cast<unsigned char*>(second.address)[3183], 0x5A);

  // This name begins with the whole of the first one, so a lookup that compared only the beginning
  // would wrongly find the first block.
  ASSERT_TRUE(vxplat::SharedMemoryOpen((name + u"x").c_str(), 3184, &other));
  EXPECT_TRUE(other.created);
  EXPECT_EQ(static_cast<unsigned char*>(other.address)[3183], 0);
  // Passes if the call fails, and also if it succeeds without giving an address.
  EXPECT_FALSE(vxplat::SharedMemoryOpen(u"", 3184, &other) && other.address);

  vxplat::SharedMemoryClose(&second);
  vxplat::SharedMemoryClose(&other);
  vxplat::SharedMemoryClose(&first);
}

#if !defined(_WIN32)
// Another user's block, or one others may read, could carry anything: it is refused.
TEST(PlatformSharedMemory, RefusesABlockWithWiderPermissions) {
  const std::u16string name = u"Vodaz Mode Test (" + vxplat::Utf8ToWide(std::to_string(vxplat::ProcessId())) + u")";
  vxplat::SharedMemory mine;
  ASSERT_TRUE(vxplat::SharedMemoryOpen(name.c_str(), 64, &mine));
  // The platform appends to the name it is given, so the object is found by how its file name
  // starts: rfind(text, 0) == 0 is true only for a match at position 0.
  std::filesystem::path object;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm"))
    if (entry.path().filename().string().rfind(vxplat::WideToUtf8(name.c_str()), 0) == 0) object = entry.path();
  ASSERT_FALSE(object.empty());
  // The starting point is exactly 0600. Without this check the refusal below could have another
  // cause.
  EXPECT_EQ(std::filesystem::status(object).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Adding keeps the owner's bits, so the mode goes from 0600 to 0644.
  std::filesystem::permissions(object, std::filesystem::perms::group_read | std::filesystem::perms::others_read,
                               std::filesystem::perm_options::add);
  vxplat::SharedMemory again;
  // Name, size and user are the same as before and only the mode has changed, so the mode is what
  // makes this fail.
  EXPECT_FALSE(vxplat::SharedMemoryOpen(name.c_str(), 64, &again));
  vxplat::SharedMemoryClose(&mine);
}

// A block whose process is gone (killed: nothing ran to remove it) is removed by a later
// start-up; a live process's block stays. The name's process id and the start time the
// platform appends tell them apart: a block naming process 1 with this process's start time
// was not made by process 1, so it is left over from a process that had that id.
TEST(PlatformSharedMemory, BlocksOfEndedProcessesAreRemoved) {
  // Three blocks differ in one respect each: own has this prefix and a live maker, gone has this
  // prefix and a process id that didn't make it, and the third has another prefix.
  const std::u16string prefix = u"Vodaz Stale Test (";
  const std::u16string own = prefix + vxplat::Utf8ToWide(std::to_string(vxplat::ProcessId())) + u")";
  const std::u16string gone = prefix + u"1)";
  vxplat::SharedMemory mine, stale, other;
  ASSERT_TRUE(vxplat::SharedMemoryOpen(own.c_str(), 64, &mine));
  ASSERT_TRUE(vxplat::SharedMemoryOpen(gone.c_str(), 64, &stale));
  ASSERT_TRUE(vxplat::SharedMemoryOpen((u"Vodaz Other Test (1)"), 64, &other));
  // Compares only the beginning of the file name, because the platform's own ending follows the
  // name given here.
  const auto listed = [](const std::u16string& name) {
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm"))
      if (entry.path().filename().string().rfind(vxplat::WideToUtf8(name.c_str()), 0) == 0) return true;
    return false;
  };
  // Shows that the block was there before the removal. Otherwise its absence afterwards would
  // prove nothing.
  ASSERT_TRUE(listed(gone));
  vxplat::SharedMemoryRemoveStale(prefix.c_str());
  EXPECT_FALSE(listed(gone));
  EXPECT_TRUE(listed(own));
  EXPECT_TRUE(listed(u"Vodaz Other Test (1)"));  // another prefix: not asked about
  // The mapping stays usable; the name is free for a new block.
  static_cast<unsigned char*>(stale.address)[0] = 1;
  // stale still maps the old memory while its name is gone, so opening the same name makes a
  // second block and created is true.
  vxplat::SharedMemory again;
  ASSERT_TRUE(vxplat::SharedMemoryOpen(gone.c_str(), 64, &again));
  EXPECT_TRUE(again.created);
  // stale and again share a name but are separate mappings, so both are closed.
  for (vxplat::SharedMemory* m : {&mine, &stale, &other, &again}) vxplat::SharedMemoryClose(m);
}

// The process that made a block removes its name when it ends: nothing is left behind.
TEST(PlatformSharedMemory, TheMakerRemovesTheNameAtExit) {
  // Built before EXPECT_EXIT starts the child, so with GoogleTest's default fork style the child
  // and the check after it use the same name. The id in it is the parent's.
  const std::string name = "Vodaz Exit Test (" + std::to_string(vxplat::ProcessId()) + ")";
  // The child exits with 0 only if it made the block and saw it listed, so a block that never
  // existed can't pass as one that was removed. It doesn't close the block, and std::exit runs
  // exit handlers but no destructors of locals, which leaves the removal to what happens at exit.
  EXPECT_EXIT(
      {
        vxplat::SharedMemory memory;
        const bool made = vxplat::SharedMemoryOpen(vxplat::Utf8ToWide(name).c_str(), 64, &memory) && memory.created;
        bool listed = false;
        for (const auto& entry : std::filesystem::directory_iterator("/dev/shm"))
          listed = listed || entry.path().filename().string().rfind(name, 0) == 0;
        std::exit(made && listed ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // Runs in the parent once the child has ended.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm"))
    EXPECT_NE(entry.path().filename().string().rfind(name, 0), 0u) << entry.path();
}
#endif

TEST(PlatformRegistry, ReadsValuesAndEnumeratesSubkeysInOrder) {
  const std::string root = "Software\\VodazPlatformTest" + std::to_string(vxplat::ProcessId());
  // Each entry is a key, a value name and a text. The empty value name is the key's default value,
  // read below with a null name. Deeper lies two levels down and Gamma has no Path, for the checks
  // on enumeration and on missing values.
  vxtest::ScopedRegistry registry(root, {{root, "", "Beta"},
                                         {root + "\\Alpha", "Path", "C:\\A"},
                                         {root + "\\Beta", "Path", "C:\\B b"},
                                         {root + "\\Beta\\Deeper", "Path", "x"},
                                         {root + "\\Gamma", "Other", "y"}});
  const std::u16string key = vxplat::Utf8ToWide(root);
  std::u16string value;
  ASSERT_TRUE(vxplat::RegistryReadText(key.c_str(), nullptr, &value));
  EXPECT_EQ(value, u"Beta");
  ASSERT_TRUE(vxplat::RegistryReadText((key + u"\\beta").c_str(), u"PATH", &value));  // names ignore case
  EXPECT_EQ(value, u"C:\\B b");
  // Here the key exists but the value doesn't; in the next line the key itself is missing. Both
  // give false.
  EXPECT_FALSE(vxplat::RegistryReadText((key + u"\\Gamma").c_str(), u"Path", &value));
  EXPECT_FALSE(vxplat::RegistryReadText((key + u"\\Missing").c_str(), u"Path", &value));

  std::vector<std::u16string> names;
  // Counts up from 0 until the call fails, which happens at index 3 after Alpha, Beta and Gamma.
  // Beta\Deeper must not appear, since only direct subkeys count.
  for (std::uint32_t i = 0; vxplat::RegistryEnumSubkey(key.c_str(), i, &value); ++i) names.push_back(value);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Alpha", u"Beta", u"Gamma"}));
  EXPECT_FALSE(vxplat::RegistryEnumSubkey((key + u"\\Missing").c_str(), 0, &value));
}

TEST(PlatformDiagnostics, MessageBoxAndDebugLineReachTheStandardError) {
#if defined(_WIN32)
  // Has to be set before the call, so that the text goes to the standard error, where the capture
  // can read it, and not to a window.
  vxplat::SetEnvironment(u"VODAZ_MESSAGE_BOX", u"stderr");
#endif
  testing::internal::CaptureStderr();
  vxplat::ShowMessageBox(u"Critical Error", u"first line\r\nsecond");
  // The title gets a line of its own, the text keeps its \r\n, and a newline ends the output.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Critical Error\nfirst line\r\nsecond\n");
#if !defined(_WIN32)
  // The debugger line only when asked for.
  testing::internal::CaptureStderr();
  // Removed first, so that a value inherited from outside doesn't matter. One capture spans both
  // calls, and the second prints because the variable is looked at again after it was set.
  vxplat::SetEnvironment(u"VODAZ_DEBUG_OUTPUT", nullptr);
  vxplat::DebugOutput(u"unseen\n");
  vxplat::SetEnvironment(u"VODAZ_DEBUG_OUTPUT", u"1");
  vxplat::DebugOutput(u"seen\n");
  vxplat::SetEnvironment(u"VODAZ_DEBUG_OUTPUT", nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "seen\n");
#endif
}

TEST(PlatformFolders, TreesAndApplicationData) {
  TempDir dir;
  // Neither a nor a/b exists yet, so three levels have to be made in one call.
  const std::u16string deep = Wide(dir.File("a") / "b" / "c");
  ASSERT_TRUE(vxplat::CreateFolderTree(deep.c_str()));
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("a") / "b" / "c"));
  EXPECT_TRUE(vxplat::CreateFolderTree(deep.c_str()));  // already there
  vxtest::WriteFile(dir.File("a") / "b" / "file.txt", std::string("x"));
  // A plain file stands where the tree would need a folder, so nothing can be created below it.
  vxtest::WriteFile(dir.File("blocker"), std::string("x"));
  EXPECT_FALSE(vxplat::CreateFolderTree(Wide(dir.File("blocker") / "sub").c_str()));
  // The folder holds the nested b/c and a file in b, so the removal has to go through all levels
  // and take files as well.
  ASSERT_TRUE(vxplat::RemoveFolderTree(Wide(dir.File("a")).c_str()));
  EXPECT_FALSE(std::filesystem::exists(dir.File("a")));

  EXPECT_FALSE(vxplat::AppDataFolder().empty());
#if !defined(_WIN32)
  std::u16string saved;
  // had tells an unset variable from an empty one. At the end an unset one is removed again with
  // null and not left behind as an empty text.
  const bool had = vxplat::GetEnvironment(u"XDG_CONFIG_HOME", &saved);
  vxplat::SetEnvironment(u"XDG_CONFIG_HOME", u"/somewhere/config");
  EXPECT_EQ(vxplat::AppDataFolder(), u"/somewhere/config");
  vxplat::SetEnvironment(u"XDG_CONFIG_HOME", had ? saved.c_str() : nullptr);
#endif
}

TEST(PlatformSysString, AllocatesCountedTerminatedText) {
  vxplat::SysString text = vxplat::SysStringAlloc(u"abc\u20ac");
  ASSERT_NE(text, nullptr);
  // The length counts UTF-16 units: three letters and the euro sign make 4. In bytes that is 4 * 2
  // = 8, the number stored in the 32 bits before the text, without the terminator.
  EXPECT_EQ(vxplat::SysStringLength(text), 4u);
  EXPECT_EQ(std::u16string(text), u"abc\u20ac");
  EXPECT_EQ(reinterpret_cast<const std::uint32_t*>(text)[-1], 8u);  // the byte count in front
  vxplat::SysStringFree(text);

  const char16_t with_zero[] = {u'a', 0, u'b'};
  // With an explicit length the zero in the middle is content and doesn't end the text. The
  // terminator comes after the 3 units, at index 3.
  text = vxplat::SysStringAlloc(with_zero, 3);
  EXPECT_EQ(vxplat::SysStringLength(text), 3u);
  EXPECT_EQ(text[2], u'b');
  EXPECT_EQ(text[3], 0);
  vxplat::SysStringFree(text);

  // A null text gives an empty string and not a null pointer, so the result still has to be freed.
  text = vxplat::SysStringAlloc(nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(vxplat::SysStringLength(text), 0u);
  vxplat::SysStringFree(text);
  // Null itself is accepted by both calls: freeing it does nothing, and its length is 0.
  vxplat::SysStringFree(nullptr);
  EXPECT_EQ(vxplat::SysStringLength(nullptr), 0u);
}

}  // namespace
