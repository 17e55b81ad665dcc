// The host's shared modules as this program's own toolkit loads them from the portable
// installation: reader substitution, the borrowed text search, shut-down order, and load
// failures.
#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <vector>

#include "CWrappingReader.h"
#include "HostFixture.h"
#include "SubstituteReader.h"
#include "host/reader/FileReader.h"
#include "platform/utf.h"
#include "tests/support/PortablePlugin.h"
#include "tests/support/RecordingReader.h"
#include "toolkit/CInstallationLocator.h"
#include "toolkit/VXSharedTools.h"
#include "toolkit/VXTextSearch.h"
#include "tools/apeenc/Fixtures.h"
#include "vo_daz/IVXAudioInput.h"
#include "vo_daz/IVXTools.h"

namespace {

using ::testing::AllOf;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;
using vxtest::RecordingReader;

class SharedModules : public vxtest::HostTest {
 protected:
  // Rewrites the file on each call. Its ten digits differ from the texts the recording readers are
  // given, so the bytes read back show which source a reader uses.
  std::u16string Audio() {
    vxtest::WriteFile(dir_.File("audio.ape"), std::string("0123456789"));
    return File("audio.ape");
  }
};

// The host's settings as its tools library answers them: a changed file is read again, and
// one larger than 1 MiB (a host's is a few kilobytes) is not read at all.
TEST_F(SharedModules, SettingsAreReadAgainWhenChangedAndBounded) {
  const auto enabled = [] {
    IVXSettingsSection* section = VXGetSettingsSection(u"Reader Cache");
    if (!section) return -7;
    const std::int32_t value = section->GetInt(u"Enabled", -1);
    VXRelease(section);
    return value;
  };
  Settings("[Reader Cache]\nEnabled=1\n");
  EXPECT_EQ(enabled(), 1);
  Settings("[Reader Cache]\nEnabled=22\n");
  EXPECT_EQ(enabled(), 22);
  Settings("[Other]\nEnabled=3\n");
  EXPECT_EQ(enabled(), -1);
  const std::string padding = "; " + std::string(1 << 20, 'x') + "\n";
  Settings(padding + "[Reader Cache]\nEnabled=1\n");
  EXPECT_EQ(enabled(), -1);
  Settings(padding.substr(0, 1000) + "\n[Reader Cache]\nEnabled=4\n");
  EXPECT_EQ(enabled(), 4);
}

TEST_F(SharedModules, CachedReaderIsWrappedAndTheFactoryReaderReleased) {
  Settings("[Reader Cache]\nEnabled=1\n[Playback Engine]\nPlay Files From Memory=1\n");
  const std::u16string path = Audio();
  bool released = false;
  IVXReader* result = SubstituteReader(new RecordingReader("factory", &released), path.c_str());
  auto* wrapper = dynamic_cast<CWrappingReader*>(result);
  ASSERT_NE(wrapper, nullptr);
  EXPECT_TRUE(released);
  IVXReader* shared = wrapper->Shared();
  EXPECT_EQ(shared, VXGetToolsReader(path.c_str())) << "the tools library's own cached reader";
  char bytes[4] = {};
  EXPECT_EQ(wrapper->Read(bytes, 4), 4);
  EXPECT_EQ(std::string(bytes, 4), "0123");

  // Closing the wrapper closes the shared reader (the file is let go); destroying it leaves
  // the shared reader as it is, and the next wrapper around it opens it again.
  wrapper->Close();
  EXPECT_FALSE(wrapper->IsOpen());
  EXPECT_FALSE(shared->IsOpen());
  VXRelease(result);
  EXPECT_FALSE(shared->IsOpen());
  result = SubstituteReader(new RecordingReader("factory"), path.c_str());
  wrapper = dynamic_cast<CWrappingReader*>(result);
  ASSERT_NE(wrapper, nullptr);
  EXPECT_EQ(wrapper->Shared(), shared);
  EXPECT_TRUE(shared->IsOpen());
  EXPECT_EQ(wrapper->Read(bytes, 4), 4);
  EXPECT_EQ(std::string(bytes, 4), "0123");
  VXRelease(result);
  EXPECT_EQ(shared->Seek(8, 0), 8);
  EXPECT_EQ(shared->Read(bytes, 4), 2);
  EXPECT_THAT(LogOf({"reader:"}), IsEmpty()) << "no memory copy was asked for";
}

// The host's Control(2) through the plug-in lets the tools library's reader go too (on Windows
// its file handle); a later source on the same file still gets the whole file from it.
TEST_F(SharedModules, ControlTwoClosesTheToolsLibrarysReader) {
  Settings("[Reader Cache]\nEnabled=1\n");
  const vxfix::PcmFormat format{44100, 2, 16};
  vxtest::WriteFile(dir_.File("song.ape"), vxfix::EncodeApe(vxfix::GenerateMusic(std::size_t{20000}, format), format));
  const std::u16string path = File("song.ape");
  vxtest::PortablePlugin plugin;
  ASSERT_TRUE(plugin.loaded());
  vxhost::CFileReaderFactory factory;
  std::vector<std::vector<char>> played;
  for (int round = 0; round < 2; ++round) {
    std::unique_ptr<IVXAudioInput, VXReleaser> source(plugin.GetInputSource(&factory));
    ASSERT_TRUE(source);
    ASSERT_EQ(source->Open(path.c_str()), 0) << round;
    IVXReader* shared = VXGetToolsReader(path.c_str());
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(shared->IsOpen()) << round;
    std::vector<char> pcm(20000 * 4);
    EXPECT_EQ(source->GetData(pcm.data(), static_cast<std::int32_t>(pcm.size())), 20000 * 4) << round;
    played.push_back(pcm);
    EXPECT_EQ(source->Control(2), 0);
    EXPECT_FALSE(shared->IsOpen()) << round;
    EXPECT_EQ(source->Control(2), 0) << "nothing left to close";
  }
  EXPECT_EQ(played[0], played[1]);
  // Both sources and this test's own look-ups got the one cached reader.
  EXPECT_THAT(LogOf({"tools: 22"}), AllOf(SizeIs(4), Each(HasSubstr(" cached"))));
}

TEST_F(SharedModules, PlayFromMemoryGivesTheReaderLibrarysCopy) {
  Settings("[Playback Engine]\nPlay Files From Memory=1\n");
  const std::u16string path = Audio();
  bool released = false;
  auto* factory = new RecordingReader("from the factory", &released);
  IVXReader* result = SubstituteReader(factory, path.c_str());
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(released);
  // "from the factory" is 16 bytes long and the file on disk has 10, so the size already tells
  // that the copy was filled from the factory's reader and not from the path.
  EXPECT_EQ(result->GetSize(), 16);
  char bytes[16] = {};
  EXPECT_EQ(result->Read(bytes, 16), 16);
  EXPECT_EQ(std::string(bytes, 16), "from the factory");
  VXRelease(result);
  // The tools are asked for a cached reader first, and the setting is read after that gives none.
  // The reader library is then initialised on demand, ahead of the copy, and the settings section
  // is released last.
  EXPECT_THAT(
      LogOf({"tools: 22", "tools: 24", "section:", "reader:"}),
      ElementsAre(StartsWith("tools: 22 GetReaderForPath("), "tools: 24 GetSettingsSection(Playback Engine, 0)",
                  "section: 2 GetInt(Play Files From Memory) = 1", StartsWith("reader: VXReaderInitialize(state "),
                  StartsWith("reader: VXDiscInitialize(state "), "reader: CreateFromMemoryReaderDLL 16 bytes",
                  "section: 0 Release(Playback Engine)"));
}

struct KeepCase {
  const char* what;
  const char* settings;
  // A local file's path can't stand in the table, because the temporary directory exists only
  // while a test runs; the test body calls Audio() instead.
  const char16_t* path;  // null: a local file
};

class SharedModulesKeep : public SharedModules, public ::testing::WithParamInterface<KeepCase> {};

TEST_P(SharedModulesKeep, FactoryReaderStays) {
  Settings(GetParam().settings);
  const std::u16string path = GetParam().path ? GetParam().path : Audio();
  bool released = false;
  auto* factory = new RecordingReader("factory", &released);
  // When nothing replaces it, the same pointer comes back unreleased, and the caller still owns
  // it. That is why the test releases it at the end.
  EXPECT_EQ(SubstituteReader(factory, path.c_str()), factory) << GetParam().what;
  EXPECT_FALSE(released);
  VXRelease(static_cast<IVXReader*>(factory));
}

// In the third case a memory copy is asked for but the reader library refuses to initialise, so
// the factory's reader must survive the failed attempt. The URL cases keep it although the cache
// is switched on, whatever the case of the scheme. Tests are named by index, since the
// descriptions contain spaces, which test names may not.
INSTANTIATE_TEST_SUITE_P(
    Cases, SharedModulesKeep,
    ::testing::Values(
        KeepCase{"setting 0", "[Reader Cache]\nEnabled=0\n[Playback Engine]\nPlay Files From Memory=0\n", nullptr},
        KeepCase{"no setting", "", nullptr},
        KeepCase{"reader library missing",
                 "[Playback Engine]\nPlay Files From Memory=1\n[Reader Library]\nInitialize Fails=1\n", nullptr},
        KeepCase{"upper-case URL", "[Reader Cache]\nEnabled=1\n[Playback Engine]\nPlay Files From Memory=1\n",
                 u"HTTPS://example.org/a.ape"},
        KeepCase{"URL", "[Reader Cache]\nEnabled=1\n", u"http://example.org/a.ape"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(SharedModules, UrlIsNeverOfferedToTheTools) {
  Settings("[Reader Cache]\nEnabled=1\n");
  auto* factory = new RecordingReader("factory");
  EXPECT_EQ(SubstituteReader(factory, u"HTTPS://example.org/a.ape"), factory);
  VXRelease(static_cast<IVXReader*>(factory));
  // Getting the factory's reader back would also fit a lookup that found nothing; the missing log
  // line proves that no lookup was made.
  EXPECT_THAT(LogOf({"tools: 22"}), IsEmpty());
}

TEST_F(SharedModules, ReaderLibraryThatFailsToInitialiseIsReleased) {
  Settings("[Reader Library]\nInitialize Fails=1\n");
  RecordingReader source("x");
  EXPECT_EQ(CreateFromMemoryReader(&source), nullptr);
  EXPECT_EQ(CreateGenericReader(u"anything"), nullptr);
  // Each request tries again; none calls an export of a library that refused.
  EXPECT_THAT(LogOf({"reader:"}), ElementsAre(HasSubstr("failed"), HasSubstr("failed")));
}

TEST_F(SharedModules, ShutDownOrderAndNoReloadAfterwards) {
  ASSERT_NE(GetToolsObject(true), nullptr);
  // Creating a reader brings in the reader library, so the shut-down below has two modules to deal
  // with. The reader itself is released before its library is shut down.
  IVXReader* reader = CreateGenericReader(Audio().c_str());
  ASSERT_NE(reader, nullptr);
  VXRelease(reader);
  const std::size_t before = Log().size();
  ShutDownSharedModules(true);
  std::vector<std::string> all = Log();
  std::vector<std::string> shut(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  ASSERT_EQ(shut.size(), 4u);
  // The tools hear of the unloading first and are detached last, with the reader library shut down
  // in between. Its two parts end in the reverse of their starting order: disc, then reader.
  EXPECT_EQ(shut[0], "tools: 3 ModuleUnloading");
  EXPECT_THAT(shut[1], StartsWith("reader: VXDiscUninitialize(state "));
  EXPECT_THAT(shut[2], StartsWith("reader: VXReaderUninitialize(state "));
  EXPECT_EQ(shut[3], "tools: 1 Detach(notify 1, module)");
  // The values given at initialisation come back at shut-down.
  const std::vector<std::string> init = LogOf({"reader: VXReaderInitialize"});
  ASSERT_EQ(init.size(), 1u);
  // The function names differ, so the comparison starts at "state" and covers just the values
  // passed.
  EXPECT_EQ(init[0].substr(init[0].find("state")), shut[2].substr(shut[2].find("state")));

  // Shut-down is final: later requests return null, and the single GetVXToolsDLL line shows that
  // the tools library was not loaded again.
  EXPECT_EQ(GetToolsObject(true), nullptr);
  EXPECT_EQ(CreateGenericReader(u"anything"), nullptr);
  EXPECT_THAT(LogOf({"tools: GetVXToolsDLL"}), ElementsAre("tools: GetVXToolsDLL(200048)"));
}

TEST_F(SharedModules, StringsBorrowTheToolsSearchWhileItIsLoaded) {
  // Taken before the tools are loaded, to compare with the function in use after shut-down.
  const VXTextSearchFunction built_in = VXGetTextSearch();
  ASSERT_NE(GetToolsObject(true), nullptr);
  EXPECT_NE(VXGetTextSearch(), built_in);
  // With case ignored, "WORLD" is found at index 6 of "Hello World". The built-in search could
  // give the same answer, so the log line below is what proves the tools' search ran.
  EXPECT_EQ(VXGetTextSearch()(u"Hello World", u"WORLD", kVXSearchNoCase), 6);
  EXPECT_THAT(LogOf({"search:"}), ElementsAre("search: 1 Find(mode 3)"));
  ShutDownSharedModules(true);
  EXPECT_EQ(VXGetTextSearch(), built_in);
}

TEST_F(SharedModules, InstallationPathNoticeReachesTheTools) {
  // The tools must be loaded before the discovery, so that there is an object to receive the
  // notice.
  ASSERT_NE(GetToolsObject(true), nullptr);
  GetInstallationLocator()->Discover(VXString(), false);
  EXPECT_THAT(LogOf({"tools: 33"}), ElementsAre("tools: 33 InstallPathKnown"));
  EXPECT_EQ(std::u16string(GetInstallPath().c_str()), Folder());
}

TEST_F(SharedModules, LoadFailureNamesTheSystemsReasonOnTheStandardError) {
  ASSERT_NE(GetToolsObject(true), nullptr);
  const VXString missing(File("missing.dll").c_str());
  vxplat::ModuleHandle module = nullptr;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // One failed load is reported twice, on standard error and as a line in the call log, while
  // standard output stays empty and the handle stays null.
  EXPECT_FALSE(VXLoadLibrary(&module, missing, vxplat::kLoadWithAlteredSearchPath | kVXLoadLogFailure));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(module, nullptr);
  EXPECT_THAT(err, HasSubstr("ERROR in VXLoadLibrary: error="));
  EXPECT_THAT(err, HasSubstr(vxplat::WideToUtf8(missing.c_str())));
  vxplat::ModuleError error;
  // The system's wording varies by platform, so the same load is repeated directly to get the text
  // to expect.
  vxplat::ModuleLoad(missing.c_str(), 0, &error);
  EXPECT_THAT(err, HasSubstr(vxplat::WideToUtf8(error.text.c_str())));
  EXPECT_THAT(LogOf({"log:"}), ElementsAre(StartsWith("log: VXLoadLibrary: Loading " +
                                                      vxplat::WideToUtf8(missing.c_str()) + " failed, error: ")));
}

// A module found in a later place is no error: nothing is reported for the places before it.
// When no place has it, every place tried is reported.
TEST_F(SharedModules, OnlyAModuleFoundNowhereIsReported) {
  const VXString missing(File("missing.dll").c_str());
  const VXString reader((Folder() + kVXReaderLibraryName).c_str());
  vxplat::ModuleHandle module = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(VXLoadFirstModule(&module, {missing, reader}, vxplat::kLoadWithAlteredSearchPath));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_NE(module, nullptr);
  vxplat::ModuleFree(module);
  module = nullptr;

  const VXString second(File("second.dll").c_str());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(VXLoadFirstModule(&module, {missing, second}, vxplat::kLoadWithAlteredSearchPath));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(module, nullptr);
  const std::size_t first_at = err.find("ERROR in VXLoadLibrary: error=");
  ASSERT_NE(first_at, std::string::npos) << err;
  EXPECT_NE(err.find("ERROR in VXLoadLibrary: error=", first_at + 1), std::string::npos) << err;
  EXPECT_LT(err.find(vxplat::WideToUtf8(missing.c_str())), err.find(vxplat::WideToUtf8(second.c_str())));
  EXPECT_EQ(err.find("error=0,"), std::string::npos) << "the system's code, not 0: " << err;
}

TEST_F(SharedModules, ModulesLoadFromTheInstallationsModuleFolder) {
  ASSERT_TRUE(LoadSharedModule(VXHostModule::kReader, kVXReaderLibraryName));
  EXPECT_EQ(std::u16string(GetModuleFolder().c_str()), Folder());
  EXPECT_TRUE(LoadSharedModule(VXHostModule::kReader, kVXReaderLibraryName));  // held: no second load
  // Two successful requests with a single initialisation line show that the second one reused the
  // loaded library.
  EXPECT_THAT(LogOf({"reader: VXReaderInitialize"}), ElementsAre(StartsWith("reader: VXReaderInitialize")));
}

}  // namespace

namespace {

// The loads actually tried for a module the installation lacks: the module folder, then its
// x64 folder; nothing through the system's search path.
TEST_F(SharedModules, MissingModuleIsLookedForInTheModuleFolderAndItsX64Folder) {
  testing::internal::CaptureStderr();
  EXPECT_FALSE(LoadSharedModule(VXHostModule::kPlayer, u"VXMissing.dll"));
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string folder = vxplat::WideToUtf8(Folder().c_str());
  const char separator = static_cast<char>(vxplat::kPathSeparator);
  // The colon closes the file name, and the x64 part keeps the two patterns from matching the same
  // text, so their positions can be compared.
  const std::string first = "file=" + folder + "VXMissing.dll:";
  const std::string second = "file=" + folder + "x64" + separator + "VXMissing.dll:";
  ASSERT_THAT(err, HasSubstr(first));
  ASSERT_THAT(err, HasSubstr(second));
  EXPECT_LT(err.find(first), err.find(second));
  // Counting every failure catches a third attempt, such as one by bare file name, which the two
  // checks above would miss. Each search resumes one character past the last match, so no report
  // is counted twice.
  std::size_t attempts = 0;
  for (std::size_t at = err.find("ERROR in VXLoadLibrary"); at != std::string::npos;
       at = err.find("ERROR in VXLoadLibrary", at + 1))
    ++attempts;
  EXPECT_EQ(attempts, 2u);
}

}  // namespace
