// Object factories for the C slot-layout test: the C side sees only raw pointers.
#include <new>

#include "CWrappingReader.h"
#include "codec/APEReaderIO.h"
#include "codec/HandleFileIO.h"
#include "host/reader/FileReader.h"
#include "platform/platform.h"
#include "platform/utf.h"
#include "tests/support/RecordingReader.h"
#include "vo_daz/IVXTools.h"

extern "C" {

void* vxabi_new_file_reader(const char16_t* path, int writable) {
  // The cast to the interface comes before the loss of type, so the raw pointer addresses the part
  // whose vtable the C side reads.
  return static_cast<IVXReader*>(new vxhost::CFileReader(path, writable != 0));
}
void* vxabi_new_reader_factory(void) { return static_cast<IVXReaderFactory*>(new vxhost::CFileReaderFactory); }
void* vxabi_new_handle_file_io(void) { return static_cast<APE::CIO*>(new APE::CHandleFileIO); }
// The reader must be a pointer made from an IVXReader*, as the reader factories here return; void*
// allows no check.
void* vxabi_new_reader_io(void* reader) {
  return static_cast<APE::CIO*>(new APE::CAPEReaderIO(static_cast<IVXReader*>(reader)));
}
// Frees memory whose object slot 0 destroyed without freeing (flags 0).
void vxabi_free_raw(void* memory) { ::operator delete(memory); }
void vxabi_free_bstr(char16_t* text) { vxhost::CFileReader::FreeBStr(text); }

void* vxabi_new_recording_reader(void) {
  return static_cast<IVXReader*>(new vxtest::RecordingReader(std::string(1000, 'r')));
}
// Returns the slots called since the last query as a bit mask and clears the record. Calls to
// slots 2, 5 and 5 give 0x24, so repeats and order are lost. Slot numbers must lie in 0 to 31.
std::uint32_t vxabi_recorded_slots(void* reader) {
  // Goes back through IVXReader*, the type the pointer had when it became void*.
  auto* recording = static_cast<vxtest::RecordingReader*>(static_cast<IVXReader*>(reader));
  std::uint32_t slots = 0;
  for (int slot : recording->calls) slots |= 1u << slot;
  recording->calls.clear();
  return slots;
}
void vxabi_free_recording_reader(void* reader) { VXRelease(static_cast<IVXReader*>(reader)); }
void* vxabi_new_wrapping_reader(void* shared) {
  return static_cast<IVXReader*>(CWrappingReader::Create(static_cast<IVXReader*>(shared)));
}
void* vxabi_load_tools(void) {
  vxplat::ModuleHandle module =
      vxplat::ModuleLoad(vxplat::Utf8ToWide(VODAZ_TOOLS_LIBRARY).c_str(), vxplat::kLoadWithAlteredSearchPath, nullptr);
  // A failed load needs no test of its own: ModuleSymbol returns null for a null module, and so
  // does this function.
  auto entry = reinterpret_cast<VXGetToolsFunction>(vxplat::ModuleSymbol(module, "GetVXToolsDLL"));
  return entry ? entry(kVXToolsInterfaceVersion) : nullptr;  // kept loaded until the program ends
}
// Both arguments are UTF-8 and must not be null, so this can set a variable but not remove it.
void vxabi_set_environment(const char* name, const char* value) {
  vxplat::SetEnvironment(vxplat::Utf8ToWide(name).c_str(), vxplat::Utf8ToWide(value).c_str());
}
std::int64_t vxabi_wrapper_stored_int64(void* wrapper) {
  // The downcast is unchecked: pass only what vxabi_new_wrapping_reader returned.
  return static_cast<CWrappingReader*>(static_cast<IVXReader*>(wrapper))->StoredInt64();
}
}
