// A named read-write block of shared memory of the process block's size.
#pragma once

#include "platform/platform.h"
#include "toolkit/VXString.h"

class VXSharedMemory {
 public:
  VXSharedMemory() = default;
  ~VXSharedMemory() { Close(); }
  VXSharedMemory(const VXSharedMemory&) = delete;
  VXSharedMemory& operator=(const VXSharedMemory&) = delete;

  // Closes a previous mapping, then creates or opens the block; an empty name fails.
  bool Open(const VXString& name);
  void Close();

  unsigned char* Address() const { return static_cast<unsigned char*>(memory_.address); }
  // Whether this Open made the block (its bytes were all 0).
  bool Created() const { return memory_.created; }
  const VXString& Name() const { return name_; }

 private:
  VXString name_;
  vxplat::SharedMemory memory_;
};
