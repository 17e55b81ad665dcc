/*
 * Turns UTF-16 text into UTF-8 on the standard error, flushed piece by piece; null writes nothing,
 * so a message without a title still keeps two lines.
 */
#include "platform/diagnostics.h"

#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "platform/utf.h"

namespace vxplat {

void WriteStdErr(const char16_t* text) {
  if (!text) return;
  const std::string bytes = WideToUtf8(text);
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  std::fflush(stderr);
}

void WriteMessageToStdErr(const char16_t* title, const char16_t* text) {
  WriteStdErr(title);
  WriteStdErr(u"\n");
  WriteStdErr(text);
  WriteStdErr(u"\n");
}

}  // namespace vxplat
