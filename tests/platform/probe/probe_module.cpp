// A small library for the module-loading tests: one export that answers a known value and
// one that reports which module holds it.
#include "platform/platform.h"

#if defined(_WIN32)
#define PROBE_EXPORT extern "C" __declspec(dllexport)
#else
#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

PROBE_EXPORT int VodazProbeAnswer() { return 4711; }

PROBE_EXPORT void* VodazProbeOwnModule() {
  return vxplat::ModuleOfAddress(reinterpret_cast<const void*>(&VodazProbeAnswer));
}
