// The C++ side of the file information provider's raw-slot test: makes the objects the C
// program cannot.
#include <cstring>
#include <new>
#include <string>

#include "KPAPEFileInfo.h"
#include "host/reader/FileReader.h"
#include "platform/platform.h"
#include "platform/utf.h"
#include "tools/apeenc/Fixtures.h"
#include "vo_daz/IVXDllString.h"

namespace {

class CReceiver final : public IVXDllString {
 public:
  const char16_t* GetText() override { return text.c_str(); }
  void SetText(const char16_t* units, std::int32_t count) override {
    if (!units) count = 0;
    if (count < 0) count = static_cast<std::int32_t>(std::char_traits<char16_t>::length(units));
    text.assign(units ? units : u"", static_cast<std::size_t>(count));
  }
  void Empty() override { text.clear(); }
  char16_t* GetBuffer(std::int32_t n, bool keep) override {
    if (!keep) text.clear();
    text.resize(static_cast<std::size_t>(n < 0 ? 0 : n) + 1);
    return text.data();
  }
  std::int32_t ReleaseBuffer(std::int32_t n) override {
    if (n < 0) n = static_cast<std::int32_t>(std::char_traits<char16_t>::length(text.c_str()));
    text.resize(static_cast<std::size_t>(n));
    return 1;
  }
  std::u16string text;
};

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
