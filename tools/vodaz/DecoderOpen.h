// Opening an input of the decoding subcommands (info, decode, verify): an APE or MAC file, an
// APL link file (its image's block range) or the standard input ("-"); the decoder through the
// codec's open call, with its reason when the decoder refuses the stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "codec/APEBlockSource.h"
#include "codec/APEStreamInfo.h"
#include "codec/CIO.h"
#include "codec/Decompressor.h"

namespace vodaz_cli {

struct OpenedApe {
  APE::CIOPtr io;                             // the stream: the file, its image, or the input in memory
  std::unique_ptr<APE::CAPEStreamInfo> info;  // OpenStream only: the analysed stream
  APE::APEDecompressorPtr decoder;            // OpenDecoder only: the ready decoder
  // A link file names an image and a block range of it (finish -1: the end of the image).
  bool is_link = false;
  std::string image_path;
  std::int32_t start_block = -1;
  std::int32_t finish_block = -1;

  APE::DecoderOpenOptions Range() const {
    APE::DecoderOpenOptions options;
    options.start_block = start_block;
    options.finish_block = finish_block;
    return options;
  }
};

// Opens the input (for a link file, its image); on failure `error` says why.
bool OpenFile(const std::string& path, OpenedApe* opened, std::string* error);

// Opens and analyses the input, for reports of its properties (also of streams that cannot be
// decoded); on failure `error` says why and the result holds no info.
bool OpenStream(const std::string& path, OpenedApe* opened, std::string* error);

// Opens the input and builds the ready decoder over the stream (a link file's range only); on
// failure `error` holds the codec's reason and code.
bool OpenDecoder(const std::string& path, OpenedApe* opened, std::string* error);
// The second half of OpenDecoder: the decoder over an input OpenFile opened.
bool BuildDecoder(OpenedApe* opened, std::string* error);

// The checks that need no decoding, on an input OpenFile opened: what the header states that
// the file does not hold, and the stored MD5 (either may be null). "" when they pass or the
// stream cannot be analysed (*analysed false); the source's position is left as it was.
std::string CheckFile(APE::CIO* io, bool* md5_checked, bool* analysed);

// The message for a failed open call: "cannot be decoded: REASON", and " (error CODE)" with -v.
std::string RefusalText(const APE::OpenedDecoder& result);

// The WAV header to write in front of the PCM: the stored one (query 1024), or a canonical
// one when the file stores none or only a block range is decoded (`range`).
std::string WavHeaderFor(APE::IAPEBlockSource& decoder, bool range);

std::string VersionText(std::int64_t version);
std::string LevelName(std::int64_t level);

}  // namespace vodaz_cli
