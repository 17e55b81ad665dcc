/*
 * Gives a test its own call log and settings file, both empty at first, and names them in
 * environment variables for the modules it loads. A test writes settings before the code that
 * reads them runs, then checks what was logged. The destructor clears both file variables, so
 * later code in the process is not pointed at this test's files.
 */
#include "HostFixture.h"

#include <sstream>

namespace vxtest {

HostTest::HostTest() {
  WriteFile(dir_.File("log.txt"), std::string());
  Settings("");
  const std::u16string log = Wide(dir_.File("log.txt"));
  const std::u16string settings = Wide(dir_.File("settings.ini"));
  vxplat::SetEnvironment(u"VODAZ_HOST_LOG", log.c_str());
  vxplat::SetEnvironment(u"VODAZ_HOST_SETTINGS", settings.c_str());
  vxplat::SetEnvironment(u"VODAZ_MESSAGE_BOX", u"stderr");
}

HostTest::~HostTest() {
  vxplat::SetEnvironment(u"VODAZ_HOST_LOG", nullptr);
  vxplat::SetEnvironment(u"VODAZ_HOST_SETTINGS", nullptr);
}

void HostTest::Settings(const std::string& text) { WriteFile(dir_.File("settings.ini"), text); }

std::vector<std::string> HostTest::Log() const {
  const Bytes bytes = ReadFile(dir_.File("log.txt"));
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> HostTest::LogOf(std::initializer_list<const char*> prefixes) const {
  std::vector<std::string> lines;
  for (const std::string& line : Log())
    for (const char* prefix : prefixes)
      if (line.rfind(prefix, 0) == 0) {
        lines.push_back(line);
        // A line that matches two prefixes is still listed once.
        break;
      }
  return lines;
}

std::u16string HostTest::Folder() {
  std::u16string folder = vxplat::ModulePath(nullptr);
  // The last separator stays; with none, npos + 1 is 0 and the result is empty.
  folder.erase(folder.find_last_of(u"\\/") + 1);
  return folder;
}

}  // namespace vxtest
