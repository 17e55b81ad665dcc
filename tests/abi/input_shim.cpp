// Object factories for the C slot test of the audio input source.
#include <cstdio>
#include <string>

#include "KPAPEInputSource.h"
#include "host/reader/FileReader.h"
#include "tools/apeenc/Fixtures.h"
#include "vo_daz/IVXDllString.h"

namespace {

// Counts the answers delivered through it.
class CountingReceiver final : public IVXDllString {
 public:
  const char16_t* GetText() override { return text.c_str(); }
  void SetText(const char16_t* units, std::int32_t count) override {
    ++sets;
    // A negative count means the text ends at its first zero unit; otherwise exactly count units
    // are taken, zeros included.
    text = count < 0 ? std::u16string(units) : std::u16string(units, static_cast<std::size_t>(count));
  }
  void Empty() override { text.clear(); }
  char16_t* GetBuffer(std::int32_t, bool) override { return nullptr; }
  std::int32_t ReleaseBuffer(std::int32_t) override { return 1; }
  std::u16string text;
  // Lets the C side tell an empty answer from none at all, because text is empty in both cases.
  int sets = 0;
};

}  // namespace

extern "C" {

void* vxabi_new_receiver(void) { return static_cast<IVXDllString*>(new CountingReceiver); }
// The pointer leads into the receiver's own string, so it is good only until the next SetText,
// Empty or free.
const char16_t* vxabi_receiver_text(void* receiver) { return static_cast<IVXDllString*>(receiver)->GetText(); }
int vxabi_receiver_sets(void* receiver) {
  return static_cast<CountingReceiver*>(static_cast<IVXDllString*>(receiver))->sets;
}
void vxabi_free_receiver(void* receiver) {
  // The pointer went out as IVXDllString*, so it must return to that type before the downcast; a
  // direct cast from void* would skip any base adjustment.
  delete static_cast<CountingReceiver*>(static_cast<IVXDllString*>(receiver));
}

void* vxabi_new_reader_factory(void) { return static_cast<IVXReaderFactory*>(new vxhost::CFileReaderFactory); }
void vxabi_free_reader_factory(void* factory) { VXRelease(static_cast<IVXReaderFactory*>(factory)); }
void* vxabi_new_input_source(void* factory) {
  return static_cast<IVXAudioInput*>(new CKPAPEInputSource(static_cast<IVXReaderFactory*>(factory)));
}
int vxabi_write_ape(const char* path, int blocks) {
  const vxfix::PcmFormat format{44100, 2, 16};
  const vxfix::Bytes file = vxfix::EncodeApe(vxfix::GenerateMusic(static_cast<std::size_t>(blocks), format), format);
  std::FILE* out = std::fopen(path, "wb");
  if (!out) return -1;
  const bool ok = std::fwrite(file.data(), 1, file.size(), out) == file.size();
  // fclose comes first in the condition so that the file is closed even after a short write, and a
  // failure while flushing also gives -1.
  return std::fclose(out) == 0 && ok ? 0 : -1;
}

}  // extern "C"
