// Uses the installed libraries: builds a WAV header through the plug-in's export, opens a
// small memory stream with the codec (refused: not an APE file) and converts text with the
// platform layer. Exit 0 when every answer is the expected one.
#include <cstdio>
#include <cstring>

#include "codec/APEStreamInfo.h"
#include "codec/CodecErrors.h"
#include "codec/MemoryIO.h"
#include "platform/utf.h"
#include "vo_daz/vo_daz.h"

int main() {
  VXWaveFormatEx format{};
  VXWaveHeader header{};
  FillWaveFormatEx(&format, 44100, 16, 2);
  FillWaveHeader(&header, 1000, &format, 0);
  const bool header_ok = std::memcmp(header.bytes, "RIFF", 4) == 0 && header.bytes[4] == 0x0C &&
                         header.bytes[5] == 0x04 && format.block_align == 4;

  const char not_ape[] = "this is not a Monkey's Audio stream";
  APE::CMemoryIO io(not_ape, sizeof not_ape);
  int code = 0;
  APE::CAPEStreamInfo info(&io, nullptr, &code);
  const bool refused = code != APE::kErrorSuccess;

  const bool text_ok = vxplat::WideToUtf8(vxplat::Utf8ToWide("h\xC3\xA9").c_str()) == "h\xC3\xA9";
  std::printf("header %s, refusal %s, text %s\n", header_ok ? "ok" : "WRONG", refused ? "ok" : "WRONG",
              text_ok ? "ok" : "WRONG");
  return header_ok && refused && text_ok ? 0 : 1;
}
