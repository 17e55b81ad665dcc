#include "tools/vodaz/DecoderOpen.h"

#include <cstdio>
#include <vector>

#include "codec/CodecErrors.h"
#include "codec/WaveHeader.h"
#include "tools/vodaz/Command.h"

namespace vodaz_cli {

std::string VersionText(std::int64_t version) {
  char text[32];
  std::snprintf(text, sizeof(text), "%lld.%02lld", static_cast<long long>(version / 1000),
                static_cast<long long>(version % 1000 / 10));
  return text;
}

std::string LevelName(std::int64_t level) {
  switch (level) {
    case 1000: return "fast";
    case 2000: return "normal";
    case 3000: return "high";
    case 4000: return "extra high";
    case 5000: return "insane";
    default: return "unknown";
  }
}

bool OpenFile(const std::string& path, OpenedApe* opened, std::string* error) {
  const std::u16string name = FromUtf8(path);
  if (name.size() >= APE::kMaxIOName) {
    *error = "name too long";
    return false;
  }
  opened->io = std::make_unique<APE::CHandleFileIO>();
  if (opened->io->Open(name.c_str(), true) != APE::kErrorSuccess) {
    *error = "cannot open the file";
    return false;
  }
  return true;
}

bool OpenStream(const std::string& path, OpenedApe* opened, std::string* error) {
  if (!OpenFile(path, opened, error)) return false;
  int code = 0;
  opened->info = std::make_unique<APE::CAPEStreamInfo>(opened->io.get(), nullptr, &code);
  if (code != APE::kErrorSuccess) {
    opened->info.reset();
    *error = "not a Monkey's Audio file, or its header is invalid (error " + std::to_string(code) + ")";
    return false;
  }
  return true;
}

std::string RefusalText(const APE::OpenedDecoder& result) {
  return std::string("cannot be decoded: ") + result.reason + " (error " + std::to_string(result.error) + ")";
}

bool OpenDecoder(const std::string& path, OpenedApe* opened, std::string* error) {
  if (!OpenFile(path, opened, error)) return false;
  APE::OpenedDecoder result = APE::OpenDecoder(opened->io.get());
  if (!result.decoder) {
    *error = RefusalText(result);
    return false;
  }
  opened->decoder = std::move(result.decoder);
  return true;
}

std::string WavHeaderFor(APE::IAPEBlockSource& decoder) {
  const std::int64_t bytes = decoder.QueryInfo(APE::kInfoWavHeaderBytes, 0, 0);
  if (bytes > 0) {
    std::string header(static_cast<std::size_t>(bytes), '\0');
    if (decoder.QueryInfo(APE::kInfoWavHeaderData, reinterpret_cast<std::intptr_t>(header.data()), bytes) == 0)
      return header;
  }
  VXWaveFormatEx format{};
  decoder.QueryInfo(APE::kInfoWaveFormatEx, reinterpret_cast<std::intptr_t>(&format), 0);
  VXWaveHeader canonical{};
  APE::FillWaveHeader(&canonical, static_cast<std::uint32_t>(decoder.QueryInfo(APE::kInfoWavDataBytes, 0, 0)),
                      &format, static_cast<std::uint32_t>(decoder.QueryInfo(APE::kInfoWavTerminatingBytes, 0, 0)));
  return std::string(reinterpret_cast<const char*>(canonical.bytes), 44);
}

}  // namespace vodaz_cli
