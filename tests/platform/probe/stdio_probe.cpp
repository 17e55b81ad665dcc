// Reports on the standard streams through the platform layer, for check_stdio.cmake, which
// runs it with its streams sent to files.
//   stdio_probe terminal   prints whether stdout and stderr are terminals
//   stdio_probe text       writes "a\nb\n" to stdout as it is
//   stdio_probe binary     the same after SetBinaryMode(kOut)
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  if (std::strcmp(argv[1], "terminal") == 0) {
    std::printf("out=%d err=%d\n", vxplat::IsTerminal(vxplat::StdStream::kOut) ? 1 : 0,
                vxplat::IsTerminal(vxplat::StdStream::kErr) ? 1 : 0);
    return 0;
  }
  if (std::strcmp(argv[1], "binary") == 0) {
    if (!vxplat::SetBinaryMode(vxplat::StdStream::kOut)) return 3;
  } else if (std::strcmp(argv[1], "text") != 0) {
    return 2;
  }
  std::fputs("a\nb\n", stdout);
  return 0;
}
