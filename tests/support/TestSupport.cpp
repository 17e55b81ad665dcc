/*
 * Gives tests their files and digests: unique temporary folders, whole-file reads and writes, the
 * corpus location and MD5 text. Failing to create a folder or to open a file throws, which stops a
 * test early, while a missing corpus is reported as an empty path that the caller can test for.
 */
#include "tests/support/TestSupport.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

#include "codec/MD5.h"
#include "platform/utf.h"

namespace vxtest {

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The counter differs for each attempt in this process; the random number makes a clash with
    // other processes unlikely.
    auto candidate = base / ("vodaz-test-" + std::to_string(rd()) + "-" + std::to_string(counter++));
    std::error_code ec;
    // Returns false for a folder that already exists, so an existing one is never adopted and the
    // next name is tried.
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // Write-protected files inside must not keep the folder alive.
  for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ec))
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ec);
  // An error lands in ec and is ignored, so a folder that cannot be removed is left behind.
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  // The characters are written unchanged, with no line-end conversion, because the other overload
  // opens the file in binary mode.
  WriteFile(path, Bytes(text.begin(), text.end()));
}

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Only a file that does not open is refused here; an empty one gives an empty result.
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::u16string Wide(const std::filesystem::path& path) { return path.u16string(); }

std::filesystem::path CorpusDir() {
  std::filesystem::path dir;
  // The environment variable wins over the built-in folder. If it names something that is not a
  // folder, the result is empty and the built-in folder is not tried.
  if (const char* env = std::getenv("VODAZ_CORPUS"))
    dir = env;
  else
    dir = VODAZ_CORPUS_DIR;
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return {};
  return dir;
}

std::string Md5Hex(const std::uint8_t* data, std::size_t size) {
  APE::CMD5 md5;
  md5.Update(data, size);
  std::string hex;
  static const char digits[] = "0123456789abcdef";
  for (std::uint8_t byte : md5.Final()) {
    // High half first: 0x3C gives 3 and then 12, written as "3c".
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  return hex;
}

}  // namespace vxtest
