// Object factories for the C slot test of the audio input source.
#include <cstdio>

#include "KPAPEInputSource.h"
#include "host/reader/FileReader.h"
#include "tools/apeenc/Fixtures.h"

extern "C" {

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
  return std::fclose(out) == 0 && ok ? 0 : -1;
}

}  // extern "C"
