#include "tests/support/RegistryFixture.h"

#include <cstdlib>
#include <stdexcept>

#include "platform/platform.h"
#include "platform/utf.h"

namespace vxtest {
namespace {

#if defined(_WIN32)
void Reg(const std::string& arguments, bool must) {
  // reg.exe says what it did on its standard output: keep the test's output readable.
  const std::string command = "reg " + arguments + " >NUL 2>&1";
  if (std::system(command.c_str()) != 0 && must) throw std::runtime_error("failed: " + command);
}
#endif

}  // namespace

ScopedRegistry::ScopedRegistry(std::string root, const std::vector<RegistryValue>& values) : root_(std::move(root)) {
#if defined(_WIN32)
  Reg("delete \"HKLM\\" + root_ + "\" /f", false);
  for (const RegistryValue& v : values) {
    const std::string name = v.name.empty() ? " /ve" : " /v \"" + v.name + "\"";
    Reg("add \"HKLM\\" + v.key + "\"" + name + " /t REG_SZ /d \"" + v.value + "\" /f", true);
  }
#else
  std::string text;
  for (const RegistryValue& v : values)
    text += "[" + v.key + "]\n" + (v.name.empty() ? std::string("@") : v.name) + "=" + v.value + "\n";
  WriteFile(dir_.File("registry.txt"), text);
  const std::u16string file = Wide(dir_.File("registry.txt"));
  vxplat::SetEnvironment(u"VODAZ_REGISTRY", file.c_str());
#endif
}

ScopedRegistry::~ScopedRegistry() {
#if defined(_WIN32)
  Reg("delete \"HKLM\\" + root_ + "\" /f", false);
#else
  vxplat::SetEnvironment(u"VODAZ_REGISTRY", nullptr);
#endif
}

}  // namespace vxtest
