// Opening an input of the decoding subcommands (info, decode, verify): an APE or MAC file, an
// APL link file (its image's block range) or the standard input ("-"), with the messages for
// files the decoder refuses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "codec/APEBlockSource.h"
#include "codec/APEStreamInfo.h"
#include "codec/CIO.h"

namespace vodaz_cli {

inline constexpr std::int64_t kNewestVersion = 3990;

struct OpenedApe {
  APE::CIOPtr io;
  std::unique_ptr<APE::CAPEStreamInfo> info;  // until a decompressor takes it over
  APE::APEBlockSourcePtr decoder;
  // A link file names an image and a block range of it (finish -1: the end of the image).
  bool is_link = false;
  std::string image_path;
  std::int32_t start_block = -1;
  std::int32_t finish_block = -1;
};

// Opens and analyses the file (for a link file, its image); on failure `error` says why and
// the result holds no info.
bool OpenStream(const std::string& path, OpenedApe* opened, std::string* error);

// Builds the decompressor over the stream (a link file's range only) and initialises it (a
// seek to block 0), so a stream the decoder cannot produce is refused here with a message.
bool OpenDecoder(OpenedApe* opened, std::string* error);

// Why a stream that opened cannot be decoded, from its properties and the decoder's code.
std::string RefusalReason(const APE::StreamInfoRecord& record, int code);

// The WAV header to write in front of the PCM: the stored one (query 1024), or a canonical
// one when the file stores none or only a block range is decoded (`range`).
std::string WavHeaderFor(APE::IAPEBlockSource& decoder, bool range);

std::string VersionText(std::int64_t version);
std::string LevelName(std::int64_t level);

}  // namespace vodaz_cli
