// Where a host module is looked for.
#include <gtest/gtest.h>

#include "platform/utf.h"
#include "toolkit/VXSharedTools.h"

namespace {

// Checks the list of paths that are tried for a host module, in their order. The texts are
// converted to VXString, passed to VXModuleLoadCandidates and converted back, so whole lists can
// be compared. Only path text is handled here, so none of the files has to exist.
std::vector<std::string> Candidates(const char* name, const char* module_folder, const char* own, const char* program) {
  std::vector<std::string> result;
  for (const VXString& c : VXModuleLoadCandidates(
           VXString(vxplat::Utf8ToWide(name).c_str()), VXString(vxplat::Utf8ToWide(module_folder).c_str()),
           VXString(vxplat::Utf8ToWide(own).c_str()), VXString(vxplat::Utf8ToWide(program).c_str())))
    result.push_back(vxplat::WideToUtf8(c.c_str()));
  return result;
}

using List = std::vector<std::string>;

TEST(InstallLoadCandidates, ModuleFolderThenItsX64Folder) {
#if defined(_WIN32)
  EXPECT_EQ(Candidates("VXReader.dll", "C:\\P\\", "C:\\Own\\", "C:\\Prog\\"),
            (List{"C:\\P\\VXReader.dll", "C:\\P\\x64\\VXReader.dll"}));
#else
  EXPECT_EQ(Candidates("VXReader.dll", "/P/", "/Own/", "/Prog/"), (List{"/P/VXReader.dll", "/P/x64/VXReader.dll"}));
#endif
}

TEST(InstallLoadCandidates, AbsoluteNamesLoadUnchanged) {
  // A drive letter or a leading double backslash makes the name absolute on either platform: the
  // module folder is not put in front and no x64 variant is added.
  EXPECT_EQ(Candidates("D:\\Other\\X.dll", "C:\\P\\", "", ""), (List{"D:\\Other\\X.dll"}));
  EXPECT_EQ(Candidates("\\\\server\\share\\X.dll", "C:\\P\\", "", ""), (List{"\\\\server\\share\\X.dll"}));
#if !defined(_WIN32)
  EXPECT_EQ(Candidates("/other/X.dll", "/P/", "", ""), (List{"/other/X.dll"}));
#endif
}

// Without a module folder a bare name would go through the system's search path, which
// may hold anything: only this module's folder and the program folder are tried.
TEST(InstallLoadCandidates, WithoutModuleFolderOnlyKnownFolders) {
  EXPECT_EQ(Candidates("VXReader.dll", "", "C:\\Own\\", "C:\\Prog\\"),
            (List{"C:\\Own\\VXReader.dll", "C:\\Prog\\VXReader.dll"}));
  // The two folders differ only in case and count as one; the first spelling is kept.
  EXPECT_EQ(Candidates("VXReader.dll", "", "C:\\Same\\", "c:\\same\\"), (List{"C:\\Same\\VXReader.dll"}));
  // With no folder known the list is empty, so the bare name is not offered as a last resort.
  EXPECT_EQ(Candidates("VXReader.dll", "", "", ""), List{});
}

TEST(InstallToolsLibrary, NameHasElevenUnits) { EXPECT_EQ(VXToolsLibraryName().GetLength(), 11); }

}  // namespace
