/*
 * Holds one named mapping at a time; Name stays empty unless the last open succeeded, and Close
 * may be repeated.
 */
#include "toolkit/VXSharedMemory.h"

#include "toolkit/VXProcessBlock.h"

bool VXSharedMemory::Open(const VXString& name) {
  Close();
  if (name.IsEmpty()) return false;
  if (!vxplat::SharedMemoryOpen(name.c_str(), kVXProcessBlockSize, &memory_)) return false;
  name_ = name;
  return true;
}

void VXSharedMemory::Close() {
  if (memory_.address) vxplat::SharedMemoryClose(&memory_);
  memory_ = {};
  name_.Empty();
}
