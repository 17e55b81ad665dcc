#include "codec/Decompressor.h"

#include <memory>
#include <new>

#include "codec/APEFrameDecoder.h"
#include "codec/APELegacyDecoder.h"
#include "codec/APETagStore.h"
#include "codec/CodecErrors.h"

namespace APE {
namespace {

// The factory's rule, with the refused decoder's reason kept before the decoder goes.
CAPEDecompressorBase* Build(CAPEStreamInfo* info, std::int32_t start_block, std::int32_t finish_block, int* error,
                            const char** reason) {
  const std::int64_t version = info->QueryInfo(kInfoFileVersion);
  // Owns `info` until a decoder's constructor takes it: the allocation of a new-expression
  // happens before its arguments are evaluated, so a failed allocation leaves it here, and a
  // constructor that raises has already taken it over (and destroyed it with itself).
  std::unique_ptr<CAPEStreamInfo> owned(info);
  CAPEDecompressorBase* decompressor = nullptr;
  try {
    if (version >= kFrameDecoderFirstVersion) {
      decompressor = new CAPEFrameDecoder(owned.release(), error, start_block, finish_block);
    } else {
      decompressor = new CAPELegacyDecoder(owned.release(), error, start_block, finish_block);
    }
  } catch (...) {
    *error = kErrorUndefined;
    *reason = "the decoder cannot be built";
    return nullptr;
  }
  if (*error != kErrorSuccess) {
    *reason = decompressor->failure_reason();
    VXRelease(decompressor);
    return nullptr;
  }
  return decompressor;
}

}  // namespace

IAPEBlockSource* CreateDecompressor(CAPEStreamInfo* info, std::int32_t start_block, std::int32_t finish_block,
                                    int* error) {
  if (!info) return nullptr;
  int local_error = 0;
  if (!error) error = &local_error;
  if (*error != kErrorSuccess) {
    delete info;
    return nullptr;
  }
  const char* reason = "";
  return Build(info, start_block, finish_block, error, &reason);
}

OpenedDecoder OpenDecoder(CIO* io, const DecoderOpenOptions& options) {
  OpenedDecoder opened;
  auto refuse = [&](int code, const char* reason) {
    opened.decoder.reset();
    opened.error = code;
    opened.reason = reason;
    return std::move(opened);
  };
  std::unique_ptr<CAPETagStore> tags(options.tag_store);
  if (!io) return refuse(kErrorBadParameter, "no source to read");
  int error = kErrorSuccess;
  std::unique_ptr<CAPEStreamInfo> info;
  try {
    // The allocation comes before the arguments: when it fails the tag store is still held by
    // `tags`; a constructed stream information owns it in every case.
    info.reset(new (std::nothrow) CAPEStreamInfo(io, tags.release(), &error));
  } catch (...) {
    info.reset();
  }
  if (!info) return refuse(kErrorOutOfMemory, "out of memory");
  if (error != kErrorSuccess) return refuse(error, "not a Monkey's Audio file, or its header is invalid");
  opened.file_version = info->QueryInfo(kInfoFileVersion);
  if (opened.file_version > kNewestVersion)
    return refuse(kErrorUndefined, "a version newer than 3.99, the newest this decoder knows");

  const char* reason = "";
  opened.decoder.reset(Build(info.release(), options.start_block, options.finish_block, &error, &reason));
  if (!opened.decoder) return refuse(error, reason);
  if (options.initialise) {
    error = opened.decoder->SeekToBlock(0);
    if (error != kErrorSuccess) {
      const char* why = opened.decoder->failure_reason();
      return refuse(error, *why ? why : "the decoder cannot be set up");
    }
  }
  return opened;
}

}  // namespace APE
