// A host process's surroundings for one test: the stand-ins' call log and settings file.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/TestSupport.h"

namespace vxtest {

class HostTest : public ::testing::Test {
 protected:
  HostTest();
  ~HostTest() override;

  // Replaces the settings file's text.
  void Settings(const std::string& text);
  // The call log's lines so far.
  std::vector<std::string> Log() const;
  // The log lines that begin with one of the prefixes, in order.
  std::vector<std::string> LogOf(std::initializer_list<const char*> prefixes) const;
  // The portable folder (this program's folder), with its separator.
  static std::u16string Folder();
  std::u16string File(const char* name) const { return Wide(dir_.File(name)); }

  TempDir dir_;
};

}  // namespace vxtest
