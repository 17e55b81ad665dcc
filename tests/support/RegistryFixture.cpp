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
  // Deleting a root that does not exist fails too, so deletions pass false for `must` and only
  // additions throw.
  if (std::system(command.c_str()) != 0 && must) throw std::runtime_error("failed: " + command);
}
#else
// One store file for the process, holding the values of every live scope.
std::vector<RegistryValue>& Live() {
  static std::vector<RegistryValue> values;
  return values;
}

// The added backslash keeps siblings apart: root A\B covers A\B\C but not A\BC.
bool Under(const std::string& key, const std::string& root) { return key == root || key.rfind(root + "\\", 0) == 0; }

void Forget(const std::string& root) {
  auto& live = Live();
  std::erase_if(live, [&](const RegistryValue& v) { return Under(v.key, root); });
}

void Store() {
  static TempDir dir;
  // A new file for each version: the store is parsed again when it changes, which a rewrite
  // of the same size within one clock tick would not show.
  static int version = 0;
  const std::filesystem::path file = dir.File("registry-" + std::to_string(++version) + ".txt");
  std::string text;
  for (const RegistryValue& v : Live())
    text += "[" + v.key + "]\n" + (v.name.empty() ? std::string("@") : v.name) + "=" + v.value + "\n";
  WriteFile(file, text);
  const std::u16string name = Wide(file);
  vxplat::SetEnvironment(u"VODAZ_REGISTRY", name.c_str());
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
  Forget(root_);
  // Keys should lie under root_, since the destructor removes nothing else.
  Live().insert(Live().end(), values.begin(), values.end());
  Store();
#endif
}

ScopedRegistry::~ScopedRegistry() {
#if defined(_WIN32)
  // With false, a failed deletion does not throw out of the destructor.
  Reg("delete \"HKLM\\" + root_ + "\" /f", false);
#else
  // Values of other live scopes stay in the list and are written again, unless their keys lie
  // under this root too.
  Forget(root_);
  Store();
#endif
}

}  // namespace vxtest
