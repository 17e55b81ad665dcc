// The C++ side of the file information provider's raw-slot test: makes the objects the C
// program cannot.
#include <cstring>
#include <new>
#include <string>

#include "KPAPEFileInfo.h"
#include "host/player/Player.h"
#include "host/reader/FileReader.h"
#include "platform/platform.h"
#include "platform/utf.h"
#include "tools/apeenc/Fixtures.h"
#include "vo_daz/IVXDllString.h"

namespace {

using CReceiver = vxhost::CTextReceiver;

vxhost::CFileReaderFactory factory;

}  // namespace

extern "C" {

void* vxfi_new_file_info(void) { return static_cast<IVXAudioFileInfo*>(new CKPAPEFileInfo(&factory)); }
void* vxfi_new_receiver(void) { return static_cast<IVXDllString*>(new CReceiver); }
void vxfi_free_receiver(void* receiver) { delete static_cast<CReceiver*>(static_cast<IVXDllString*>(receiver)); }
// The receiver's text as UTF-8 in a static buffer.
const char* vxfi_receiver_text(void* receiver) {
  static std::string text;
  text = vxplat::WideToUtf8(static_cast<CReceiver*>(static_cast<IVXDllString*>(receiver))->text.c_str());
  return text.c_str();
}
// A small APE file at folder/name; its path as UTF-16 in a static buffer.
const char16_t* vxfi_write_fixture(const char* folder) {
  static std::u16string path;
  const vxfix::PcmFormat format{44100, 1, 16};
  const vxfix::Bytes ape = vxfix::EncodeApe(vxfix::GenerateSilence(4410, format), format, {});
  path = vxplat::Utf8ToWide(std::string(folder) + "/file_info_slots.ape");
  vxplat::FileHandle file =
      vxplat::FileOpen(path.c_str(), vxplat::kAccessWrite, vxplat::kShareNone, vxplat::FileDisposition::kCreateAlways);
  std::uint32_t written = 0;
  vxplat::FileWrite(file, ape.data(), static_cast<std::uint32_t>(ape.size()), &written);
  vxplat::FileClose(file);
  return path.c_str();
}

}  // extern "C"
