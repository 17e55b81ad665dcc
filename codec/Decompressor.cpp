#include "codec/Decompressor.h"

#include <memory>
#include <new>
#include <vector>

#include "codec/APEFrameDecoder.h"
#include "codec/APELegacyDecoder.h"
#include "codec/APETagStore.h"
#include "codec/CodecErrors.h"
#include "codec/PrefixIO.h"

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

namespace {

OpenedDecoder OpenDecoderAsTold(CIO* io, const DecoderOpenOptions& options);

// Whether the stream's last frame decodes (passes its check) when the audio and its terminating
// data end at `end`, with no tag after them.
bool LastFrameFitsBefore(CIO* io, std::int64_t end) {
  CPrefixIO view(io, end);
  DecoderOpenOptions options;
  options.tag_store = new CAPETagStore(&view, false, end);
  OpenedDecoder opened = OpenDecoderAsTold(&view, options);
  if (!opened.decoder) return false;
  const std::int64_t total = opened.decoder->QueryInfo(kInfoTotalBlocks, 0, 0);
  const std::int64_t last = opened.decoder->QueryInfo(kInfoFinalFrameBlocks, 0, 0);
  const std::int64_t align = opened.decoder->QueryInfo(kInfoBlockAlign, 0, 0);
  if (last <= 0 || total < last || align <= 0 || total > INT32_MAX) return false;
  if (opened.decoder->SeekToBlock(static_cast<std::int32_t>(total - last)) != kErrorSuccess) return false;
  std::vector<unsigned char> pcm(static_cast<std::size_t>(last * align));
  std::int32_t got = 0;
  return opened.decoder->ReadBlocks(pcm.data(), static_cast<std::int32_t>(last), &got) == kErrorSuccess && got == last;
}

}  // namespace

std::int64_t OlderLayoutAudioEnd(CIO* io) {
  try {
    int error = kErrorSuccess;
    CAPEStreamInfo info(io, nullptr, &error);
    if (error != kErrorSuccess || info.QueryInfo(kInfoFileVersion) >= kFirstDescriptorVersion) return -1;
    std::vector<std::int64_t> starts = info.tag_store()->TagStarts();
    if (starts.empty()) return -1;
    starts.push_back(io->GetSize());  // none of them a tag
    // From the earliest tag on: the first place where the audio may end is where it ends.
    for (std::size_t i = 0; i < starts.size(); ++i)
      if (LastFrameFitsBefore(io, starts[i])) return i == 0 ? -1 : starts[i];
  } catch (...) {
  }
  return -1;  // a last frame that never decodes is damaged: the tags stay as they are read
}

OpenedDecoder OpenDecoder(CIO* io, const DecoderOpenOptions& options) {
  const bool own_tags = !options.tag_store;
  OpenedDecoder opened = OpenDecoderAsTold(io, options);
  if (!opened.decoder || !own_tags || opened.file_version >= kFirstDescriptorVersion) return opened;
  // The header of the layout before 3.98 does not say where the frames end: a terminating WAV
  // trailer that looks like a tag is told from one by the last frame.
  const auto* store =
      reinterpret_cast<CAPETagStore*>(static_cast<std::intptr_t>(opened.decoder->QueryInfo(kInfoTagStore, 0, 0)));
  if (!store || const_cast<CAPETagStore*>(store)->TagBytesAtEnd() <= 0) return opened;
  const std::int64_t end = OlderLayoutAudioEnd(io);
  if (end < 0) return opened;
  DecoderOpenOptions pinned = options;
  pinned.tag_store = new (std::nothrow) CAPETagStore(io, false, end);
  if (!pinned.tag_store) return opened;
  opened.decoder.reset();
  return OpenDecoderAsTold(io, pinned);
}

namespace {

OpenedDecoder OpenDecoderAsTold(CIO* io, const DecoderOpenOptions& options) {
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

}  // namespace

}  // namespace APE
