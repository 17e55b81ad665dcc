#include "CWrappingReader.h"

#include <new>

CWrappingReader* CWrappingReader::Create(IVXReader* shared) {
  if (!shared) return nullptr;
  auto* wrapper = new (std::nothrow) CWrappingReader(shared);
  if (!wrapper) return nullptr;
  bool at_start = false;
  // Nothing may escape across the boundary: a seek that fails or throws gives no wrapper.
  try {
    at_start = (shared->IsOpen() || shared->Open()) && shared->Seek(0, 0) == 0;
  } catch (...) {
    at_start = false;
  }
  if (!at_start) {
    VXRelease(static_cast<IVXReader*>(wrapper));
    return nullptr;
  }
  return wrapper;
}
