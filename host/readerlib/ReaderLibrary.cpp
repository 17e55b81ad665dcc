// The stand-in of the host's reader library: initialise and uninitialise calls, memory
// readers and generic readers, each call written to the call log. Settings steer it:
//   [Reader Library] Initialize Fails=1   VXReaderInitialize answers null
#include <new>

#include "host/reader/FileReader.h"
#include "host/reader/MemoryReader.h"
#include "host/standin/StandInSupport.h"

#if defined(_WIN32)
#define READER_EXPORT extern "C" __declspec(dllexport)
#else
#define READER_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {
int g_library_token;  // what a successful initialisation answers
}

READER_EXPORT void* VXReaderInitialize(void* state) {
  const bool fails = vxhost::SettingInt(u"Reader Library", u"Initialize Fails", 0) != 0;
  vxhost::CallLog("reader", "VXReaderInitialize(state " + vxhost::PointerText(state) + ")" + (fails ? " failed" : ""));
  return fails ? nullptr : &g_library_token;
}

READER_EXPORT void* VXDiscInitialize(void* state) {
  vxhost::CallLog("reader", "VXDiscInitialize(state " + vxhost::PointerText(state) + ")");
  return &g_library_token;
}

READER_EXPORT void VXDiscUninitialize(void* state) {
  vxhost::CallLog("reader", "VXDiscUninitialize(state " + vxhost::PointerText(state) + ")");
}

READER_EXPORT void VXReaderUninitialize(void* state) {
  vxhost::CallLog("reader", "VXReaderUninitialize(state " + vxhost::PointerText(state) + ")");
}

// The source stays the caller's: its bytes are copied.
READER_EXPORT IVXReader* CreateFromMemoryReaderDLL(IVXReader* source) {
  vxhost::CMemoryReader* reader = vxhost::CMemoryReader::CopyOf(source);
  if (reader) reader->Open();
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on a literal + std::string.
  std::string line = "CreateFromMemoryReaderDLL";
  if (reader)
    line.append(" ").append(std::to_string(reader->GetSize())).append(" bytes");
  else
    line.append(" failed");
  vxhost::CallLog("reader", line);
  return reader;
}

READER_EXPORT IVXReader* CreateGenericReaderDLL(const char16_t* path) {
  vxhost::CallLog("reader", "CreateGenericReaderDLL(" + vxhost::Narrow(path) + ")");
  return path ? new (std::nothrow) vxhost::CFileReader(path, false) : nullptr;
}
