// Opening an APE file for the decoding subcommands (info, decode, verify): the file through
// the codec's open call, with its reason when the decoder refuses the stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "codec/APEBlockSource.h"
#include "codec/APEStreamInfo.h"
#include "codec/Decompressor.h"
#include "codec/HandleFileIO.h"

namespace vodaz_cli {

struct OpenedApe {
  std::unique_ptr<APE::CHandleFileIO> io;
  std::unique_ptr<APE::CAPEStreamInfo> info;  // OpenStream only: the analysed stream
  APE::APEDecompressorPtr decoder;            // OpenDecoder only: the ready decoder
};

// Opens the file; on failure `error` says why.
bool OpenFile(const std::string& path, OpenedApe* opened, std::string* error);

// Opens and analyses the file, for reports of its properties (also of streams that cannot be
// decoded); on failure `error` says why and the result holds no info.
bool OpenStream(const std::string& path, OpenedApe* opened, std::string* error);

// Opens the file and builds the ready decoder over the whole stream; on failure `error` holds
// the codec's reason and code.
bool OpenDecoder(const std::string& path, OpenedApe* opened, std::string* error);

// The message for a failed open call: "cannot be decoded: REASON (error CODE)".
std::string RefusalText(const APE::OpenedDecoder& result);

// The WAV header to write in front of the PCM: the stored one (query 1024), or a canonical
// one when the file stores none.
std::string WavHeaderFor(APE::IAPEBlockSource& decoder);

std::string VersionText(std::int64_t version);
std::string LevelName(std::int64_t level);

}  // namespace vodaz_cli
