#include "codec/Decompressor.h"

#include <memory>

#include "codec/APEFrameDecoder.h"
#include "codec/APELegacyDecoder.h"
#include "codec/CodecErrors.h"

namespace APE {

IAPEBlockSource* CreateDecompressor(CAPEStreamInfo* info, std::int32_t start_block, std::int32_t finish_block,
                                    int* error) {
  if (!info) return nullptr;
  int local_error = 0;
  if (!error) error = &local_error;
  if (*error != kErrorSuccess) {
    delete info;
    return nullptr;
  }
  const std::int64_t version = info->QueryInfo(kInfoFileVersion);
  // Owns `info` until a decoder's constructor takes it: the allocation of a new-expression
  // happens before its arguments are evaluated, so a failed allocation leaves it here, and a
  // constructor that raises has already taken it over (and destroyed it with itself).
  std::unique_ptr<CAPEStreamInfo> owned(info);
  IAPEBlockSource* decompressor = nullptr;
  try {
    if (version >= 3930) {
      decompressor = new CAPEFrameDecoder(owned.release(), error, start_block, finish_block);
    } else {
      decompressor = new CAPELegacyDecoder(owned.release(), error, start_block, finish_block);
    }
  } catch (...) {
    *error = kErrorUndefined;
    return nullptr;
  }
  if (*error != kErrorSuccess) {
    VXRelease(decompressor);
    return nullptr;
  }
  return decompressor;
}

}  // namespace APE
