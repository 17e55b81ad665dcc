// Installation records for tests: on POSIX a registry store file (VODAZ_REGISTRY), on
// Windows the real registry through reg.exe. Keys are under the local machine hive.
#pragma once

#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace vxtest {

struct RegistryValue {
  std::string key;    // e.g. Software\Zandrel\Brimvale\Installations\Main
  std::string name;   // empty: the key's default value
  std::string value;  // without a trailing backslash (reg.exe would read it as an escape)
};

// Replaces everything under root with the values (a value with an empty key and name only
// creates nothing); removes root again when it goes away.
class ScopedRegistry {
 public:
  ScopedRegistry(std::string root, const std::vector<RegistryValue>& values);
  ~ScopedRegistry();
  ScopedRegistry(const ScopedRegistry&) = delete;
  ScopedRegistry& operator=(const ScopedRegistry&) = delete;

 private:
  std::string root_;
};

}  // namespace vxtest
