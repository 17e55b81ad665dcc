// Helpers shared by the test programs: temporary files and the shared corpus.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vxtest {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder removed with everything in it when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path File(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void WriteFile(const std::filesystem::path& path, const Bytes& bytes);
void WriteFile(const std::filesystem::path& path, const std::string& text);
Bytes ReadFile(const std::filesystem::path& path);

// The path as the UTF-16 text the system's interfaces take.
std::u16string Wide(const std::filesystem::path& path);

// The shared corpus folder, or an empty path when it is absent.
std::filesystem::path CorpusDir();

// MD5 of bytes as 32 lower-case hex digits.
std::string Md5Hex(const std::uint8_t* data, std::size_t size);
inline std::string Md5Hex(const Bytes& bytes) { return Md5Hex(bytes.data(), bytes.size()); }

}  // namespace vxtest

// Skips the current test when the shared corpus is absent.
#define VXTEST_REQUIRE_CORPUS()                                            \
  do {                                                                     \
    if (::vxtest::CorpusDir().empty()) GTEST_SKIP() << "no shared corpus"; \
  } while (0)
