// Opening an APE file for the decoding subcommands (info, decode, verify), with the messages
// for files the decoder refuses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "codec/APEBlockSource.h"
#include "codec/APEStreamInfo.h"
#include "codec/HandleFileIO.h"

namespace vodaz_cli {

inline constexpr std::int64_t kNewestVersion = 3990;

struct OpenedApe {
  std::unique_ptr<APE::CHandleFileIO> io;
  std::unique_ptr<APE::CAPEStreamInfo> info;  // until a decompressor takes it over
  APE::APEBlockSourcePtr decoder;
};

// Opens and analyses the file; on failure `error` says why and the result holds no info.
bool OpenStream(const std::string& path, OpenedApe* opened, std::string* error);

// Builds the decompressor over the whole stream and initialises it (a seek to block 0), so a
// stream the decoder cannot produce is refused here with a message.
bool OpenDecoder(OpenedApe* opened, std::string* error);

// Why a stream that opened cannot be decoded, from its properties and the decoder's code.
std::string RefusalReason(const APE::StreamInfoRecord& record, int code);

// The WAV header to write in front of the PCM: the stored one (query 1024), or a canonical
// one when the file stores none.
std::string WavHeaderFor(APE::IAPEBlockSource& decoder);

std::string VersionText(std::int64_t version);
std::string LevelName(std::int64_t level);

}  // namespace vodaz_cli
