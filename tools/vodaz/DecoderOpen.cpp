#include "tools/vodaz/DecoderOpen.h"

#include <cstdio>
#include <vector>

#include "codec/APELegacyDecoder.h"
#include "codec/CodecErrors.h"
#include "codec/Decompressor.h"
#include "codec/WaveHeader.h"
#include "tools/vodaz/Command.h"

namespace vodaz_cli {

std::string VersionText(std::int64_t version) {
  // Versions are named with two decimals (3.99), with three when the last digit is not 0 (3.999).
  char text[32];
  if (version % 10 != 0)
    std::snprintf(text, sizeof(text), "%lld.%03lld", static_cast<long long>(version / 1000),
                  static_cast<long long>(version % 1000));
  else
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

bool OpenStream(const std::string& path, OpenedApe* opened, std::string* error) {
  const std::u16string name = FromUtf8(path);
  if (name.size() >= APE::kMaxIOName) {
    *error = "name too long";
    return false;
  }
  if (const std::string reason = NotAFileReason(path); !reason.empty()) {
    *error = reason;
    return false;
  }
  opened->io = std::make_unique<APE::CHandleFileIO>();
  if (opened->io->Open(name.c_str(), true) != APE::kErrorSuccess) {
    *error = "cannot open the file";
    return false;
  }
  int code = 0;
  opened->info = std::make_unique<APE::CAPEStreamInfo>(opened->io.get(), nullptr, &code);
  if (code != APE::kErrorSuccess) {
    opened->info.reset();
    *error = "not a Monkey's Audio file, or its header is invalid (error " + std::to_string(code) + ")";
    return false;
  }
  return true;
}

std::string RefusalReason(const APE::StreamInfoRecord& r, int code) {
  if (r.version > kNewestVersion)
    return "version " + VersionText(r.version) + " is newer than " + VersionText(kNewestVersion) +
           ", the newest this decoder knows";
  if (r.channels > 8) return std::to_string(r.channels) + " channels: the decoder supports at most 8";
  if (r.channels < 1) return "the stream has no channels";
  if (r.bits_per_sample != 8 && r.bits_per_sample != 16 && r.bits_per_sample != 24 && r.bits_per_sample != 32)
    return std::to_string(r.bits_per_sample) + " bits per sample: the decoder supports 8, 16, 24 and 32";
  if (r.bits_per_sample == 8 && r.channels > 2) return "8-bit streams with more than two channels cannot be decoded";
  if (r.compression_level % 1000 != 0 || r.compression_level < 1000 || r.compression_level > 5000 ||
      (r.compression_level == 5000 && r.version < 3950))
    return "compression level " + std::to_string(r.compression_level) + " is not one this version can decode";
  if (r.version < 3930 && !APE::LegacyCombinationSupported(r.version, r.compression_level))
    return APE::DescribeLegacyUnsupported(r.version, r.compression_level);
  if (r.version < 3930) return "version " + VersionText(r.version) + " needs the legacy decoder (error " +
                               std::to_string(code) + ")";
  return "the decoder cannot be set up (error " + std::to_string(code) + ")";
}

bool OpenDecoder(OpenedApe* opened, std::string* error) {
  const APE::StreamInfoRecord record = opened->info->record();
  if (record.version > kNewestVersion) {
    *error = RefusalReason(record, APE::kErrorUndefined);
    return false;
  }
  // The factory takes the stream information over (and destroys it on failure).
  int code = 0;
  opened->decoder.reset(APE::CreateDecompressor(opened->info.release(), -1, -1, &code));
  if (opened->decoder) code = opened->decoder->SeekToBlock(0);
  if (!opened->decoder || code != APE::kErrorSuccess) {
    *error = RefusalReason(record, code);
    opened->decoder.reset();
    return false;
  }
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
