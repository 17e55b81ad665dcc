// Test helper: copies a file with some of its bytes replaced, or cut short, to make damaged
// fixtures for the command-line tests.
//   patch_file IN OUT [OFFSET=HEXBYTES]... [--size N]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: patch_file IN OUT [OFFSET=HEXBYTES]... [--size N]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The buffer iterators do not set the stream's state, so what this catches is a file that could
  // not be opened.
  if (!in.eof() && !in) {
    std::fprintf(stderr, "patch_file: cannot read %s\n", argv[1]);
    return 1;
  }
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--size" && i + 1 < argc) {
      // Growing the size fills with zero bytes. Arguments apply in order, so later offsets are
      // checked against the new size.
      bytes.resize(std::strtoull(argv[++i], nullptr, 0));
      continue;
    }
    const std::size_t equals = arg.find('=');
    // Requires whole bytes: in 16=ff00 four digits follow the sign, while 16=ff0 is refused.
    if (equals == std::string::npos || (arg.size() - equals - 1) % 2 != 0) {
      std::fprintf(stderr, "patch_file: bad patch %s\n", arg.c_str());
      return 2;
    }
    // Base 0 also takes hexadecimal offsets: 0x10=ff00 sets byte 16 to 255 and byte 17 to 0.
    std::size_t at = std::strtoull(arg.substr(0, equals).c_str(), nullptr, 0);
    for (std::size_t h = equals + 1; h < arg.size(); h += 2, ++at) {
      if (at >= bytes.size()) {
        std::fprintf(stderr, "patch_file: offset %zu beyond the file\n", at);
        return 2;
      }
      bytes[at] = static_cast<char>(std::strtoul(arg.substr(h, 2).c_str(), nullptr, 16));
    }
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return out ? 0 : 1;
}
