// Object factories for the C slot-layout test: the C side sees only raw pointers.
#include <new>

#include "codec/APEReaderIO.h"
#include "codec/HandleFileIO.h"
#include "host/reader/FileReader.h"

extern "C" {

void* vxabi_new_file_reader(const char16_t* path, int writable) {
  return static_cast<IVXReader*>(new vxhost::CFileReader(path, writable != 0));
}
void* vxabi_new_reader_factory(void) { return static_cast<IVXReaderFactory*>(new vxhost::CFileReaderFactory); }
void* vxabi_new_handle_file_io(void) { return static_cast<APE::CIO*>(new APE::CHandleFileIO); }
void* vxabi_new_reader_io(void* reader) {
  return static_cast<APE::CIO*>(new APE::CAPEReaderIO(static_cast<IVXReader*>(reader)));
}
// Frees memory whose object slot 0 destroyed without freeing (flags 0).
void vxabi_free_raw(void* memory) { ::operator delete(memory); }
void vxabi_free_bstr(char16_t* text) { vxhost::CFileReader::FreeBStr(text); }

}
