// The one place that chooses the decoder for a stream (CAPEFrameDecoder from version 3930 on,
// the legacy decoder before it), and the one call from an I/O source to a ready decoder.
#pragma once

#include <cstdint>
#include <memory>

#include "codec/APEBlockSource.h"
#include "codec/APEStreamInfo.h"
#include "codec/DecompressorBase.h"
#include "vo_daz/VXInterface.h"

namespace APE {

class CAPETagStore;

// The newest format version the decoders know; newer files are refused.
inline constexpr int kNewestVersion = 3990;

// Builds a decompressor over an analysed stream for blocks [start, finish) (-1: the start or
// the end of the stream). The decompressor takes over `info`; on every failure `info` has been
// destroyed, the result is null and *error holds the code. The caller sets *error to 0 first;
// a non-zero *error on entry destroys `info` and returns null.
IAPEBlockSource* CreateDecompressor(CAPEStreamInfo* info, std::int32_t start_block, std::int32_t finish_block,
                                    int* error);

using APEDecompressorPtr = std::unique_ptr<CAPEDecompressorBase, VXReleaser>;

struct DecoderOpenOptions {
  std::int32_t start_block = -1;   // -1: the start of the stream
  std::int32_t finish_block = -1;  // -1: the end of the stream (exclusive)
  // Taken over in every case (also on failure); null: the stream information reads the tags
  // from the source itself.
  CAPETagStore* tag_store = nullptr;
  // Initialise the decoder (a seek to the range's start), so that every refusal, also those
  // found only when the decoder sets itself up, is reported by the open call.
  bool initialise = true;
};

struct OpenedDecoder {
  APEDecompressorPtr decoder;  // null on failure
  int error = 0;               // a codec error code; 0 with a decoder
  const char* reason = "";     // why it failed, a short phrase; "" with a decoder
  // The stream's format version once its header was read (also when a newer version was
  // refused); 0 when the header could not be read.
  std::int64_t file_version = 0;
};

// Analyses the stream on `io` (borrowed: it must outlive the decoder), refuses versions newer
// than kNewestVersion, builds the decoder for the range and, unless told otherwise,
// initialises it. Never throws.
OpenedDecoder OpenDecoder(CIO* io, const DecoderOpenOptions& options = {});

// For a stream of the layout before 3.98, which states no frame data size: where its audio and
// terminating data end when what reads as its tags at the end (an ID3v1 "TAG", an APE footer)
// is really part of it, as the last frame shows (it decodes only with all of its bytes); -1
// when the tags are tags (or there are none, or it is not such a stream). OpenDecoder applies
// it to the stream it opens; give it to CAPETagStore::SetAudioEnd for a store of its own.
std::int64_t OlderLayoutAudioEnd(CIO* io);

}  // namespace APE
