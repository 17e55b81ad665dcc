// vodaz info: every property of an APE stream, as the container reader reports it.
#include <cstdio>
#include <string>

#include "codec/APELegacyDecoder.h"
#include "codec/APETagStore.h"
#include "tools/vodaz/Command.h"
#include "tools/vodaz/DecoderOpen.h"

namespace {

std::string FlagNames(std::int32_t flags) {
  static const struct {
    std::int32_t bit;
    const char* name;
  } kNames[] = {{APE::kFormatFlag8Bit, "8-bit"},
                {APE::kFormatFlagCRC, "CRC"},
                {APE::kFormatFlagHasPeakLevel, "peak level"},
                {APE::kFormatFlag24Bit, "24-bit"},
                {APE::kFormatFlagHasSeekElements, "seek elements"},
                {APE::kFormatFlagCreateWavHeader, "no stored WAV header"}};
  std::string text;
  for (const auto& n : kNames) {
    if (!(flags & n.bit)) continue;
    if (!text.empty()) text += ", ";
    text += n.name;
  }
  return text.empty() ? "none" : text;
}

std::string Duration(std::int64_t ms) {
  char text[48];
  std::snprintf(text, sizeof(text), "%lld:%02lld.%03lld", static_cast<long long>(ms / 60000),
                static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
  return text;
}

std::string TagText(APE::CAPETagStore* store) {
  if (!store) return "none";
  char text[96];
  if (store->HasID3v1())
    std::snprintf(text, sizeof(text), "ID3v1, %d bytes, %d items", store->TagBytesAtEnd(), store->GetItemCount());
  else if (store->HasAPE())
    std::snprintf(text, sizeof(text), "APE version %d, %d bytes, %d items", store->APEVersion(),
                  store->TagBytesAtEnd(), store->GetItemCount());
  else
    return "none";
  return text;
}

void Run(const std::string& path) {
  vodaz_cli::OpenedApe opened;
  std::string error;
  if (!vodaz_cli::OpenStream(path, &opened, &error)) vodaz_cli::Fail(path + ": " + error);
  const APE::CAPEStreamInfo& info = *opened.info;
  const APE::StreamInfoRecord& r = info.record();
  auto q = [&](int id) { return static_cast<long long>(info.QueryInfo(id)); };
  std::printf("File:                 %s\n", vodaz_cli::Shown(path).c_str());
  std::printf("Version:              %s (%lld)%s\n", vodaz_cli::VersionText(r.version).c_str(), q(APE::kInfoFileVersion),
              r.version > vodaz_cli::kNewestVersion ? ", newer than this decoder knows" : "");
  std::printf("Header layout:        %s\n", r.version >= 3980 ? "descriptor and header" : "legacy");
  std::printf("Compression level:    %lld (%s)\n", q(APE::kInfoCompressionLevel),
              vodaz_cli::LevelName(r.compression_level).c_str());
  if (r.version < 3930 && !APE::LegacyCombinationSupported(r.version, r.compression_level))
    std::printf("Decoding:             %s\n", APE::DescribeLegacyUnsupported(r.version, r.compression_level).c_str());
  std::printf("Format flags:         0x%04llx (%s)\n", q(APE::kInfoFormatFlags), FlagNames(r.format_flags).c_str());
  std::printf("Sample rate:          %lld Hz\n", q(APE::kInfoSampleRate));
  std::printf("Bits per sample:      %lld\n", q(APE::kInfoBitsPerSample));
  std::printf("Bytes per sample:     %lld\n", q(APE::kInfoBytesPerSample));
  std::printf("Channels:             %lld\n", q(APE::kInfoChannels));
  std::printf("Block align:          %lld bytes\n", q(APE::kInfoBlockAlign));
  std::printf("Blocks per frame:     %lld\n", q(APE::kInfoBlocksPerFrame));
  std::printf("Final frame blocks:   %lld\n", q(APE::kInfoFinalFrameBlocks));
  if (info.HeaderTotalFrames() != r.total_frames)
    std::printf("Total frames:         %lld (the header claims %u, more than the file holds)\n",
                q(APE::kInfoTotalFrames), info.HeaderTotalFrames());
  else
    std::printf("Total frames:         %lld\n", q(APE::kInfoTotalFrames));
  std::printf("Total blocks:         %lld\n", q(APE::kInfoTotalBlocks));
  std::printf("Length:               %s (%lld ms)\n", Duration(r.length_ms).c_str(), q(APE::kInfoLengthMs));
  std::printf("WAV header:           %lld bytes (%s)\n", q(APE::kInfoWavHeaderBytes),
              (r.format_flags & APE::kFormatFlagCreateWavHeader) ? "synthesised" : "stored");
  // The sizes in full: the 32-bit fields of the format wrap for streams of 2 GiB and more.
  const long long data_bytes = static_cast<long long>(r.block_align) * q(APE::kInfoTotalBlocks);
  std::printf("WAV data:             %lld bytes\n", data_bytes);
  std::printf("WAV terminating data: %lld bytes%s\n", q(APE::kInfoWavTerminatingBytes),
              r.terminating_data_adjusted ? " (shortened: the file is truncated)" : "");
  std::printf("WAV total:            %lld bytes\n",
              data_bytes + q(APE::kInfoWavTerminatingBytes) + q(APE::kInfoWavHeaderBytes));
  std::printf("APE total:            %lld bytes\n", static_cast<long long>(opened.io->GetSize()));
  std::printf("Junk header:          %d bytes\n", r.junk_header_bytes);
  std::printf("Seek table:           %d entries (%d read)\n", r.seek_table_elements, info.SeekEntriesRead());
  std::printf("Average bitrate:      %lld kbit/s\n", q(APE::kInfoAverageBitrate));
  std::printf("Decompressed bitrate: %lld kbit/s\n", q(APE::kInfoDecompressedBitrate));
  std::printf("Tag:                  %s\n", TagText(info.tag_store()).c_str());
}


const bool registered = vodaz_cli::RegisterCommand("info", "Show every stream property of an APE file", [](CLI::App* cmd) {
  auto path = std::make_shared<std::string>();
  cmd->add_option("FILE", *path, "The APE file")->required();
  cmd->callback([path] { Run(*path); });
});

}  // namespace
