// vodaz info: every property of an APE stream, as the container reader reports it.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "codec/APETagStore.h"
#include "codec/Decompressor.h"
#include "tools/vodaz/Command.h"
#include "tools/vodaz/DecoderOpen.h"
#include "tools/vodaz/Json.h"

namespace {

// Reports the properties of APE streams, as aligned text or as one JSON object per file. The
// callback walks the paths and calls Describe, which opens the stream and passes the result to
// PrintText or PrintJson. Both take their values from the same opened info object, partly from its
// record and partly through QueryInfo. A file that cannot be opened is counted and the loop goes
// on, so the command fails only after the last path has been tried.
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
  // Names come out in table order, whatever the bit order. A set bit that is not in the table adds
  // nothing, so flags made up of such bits alone read as "none".
  for (const auto& n : kNames) {
    if (!(flags & n.bit)) continue;
    if (!text.empty()) text += ", ";
    text += n.name;
  }
  return text.empty() ? "none" : text;
}

// The text for people: it gives the exact APE version number, where TagKind gives a short name for
// JSON. ID3v1 is tested first in both, so the two outputs agree on the kind of tag.
std::string TagText(APE::CAPETagStore* store) {
  if (!store) return "none";
  std::string text;
  if (store->HasID3v1())
    text = "ID3v1, ";
  else if (store->HasAPE())
    text = "APE version " + std::to_string(store->APEVersion()) + ", ";
  else
    return "none";
  return text + vodaz_cli::Count(store->TagBytesAtEnd(), "byte") + ", " +
         vodaz_cli::Count(store->GetItemCount(), "item");
}

// Returns a string literal, which the caller need not free, or null for no tag, which PrintJson
// turns into a JSON null. Version 2000 and up is "APEv2", anything lower "APEv1".
const char* TagKind(APE::CAPETagStore* store) {
  if (!store) return nullptr;
  if (store->HasID3v1()) return "ID3v1";
  if (store->HasAPE()) return store->APEVersion() >= 2000 ? "APEv2" : "APEv1";
  return nullptr;
}

std::string Bytes(std::int64_t n) { return vodaz_cli::Count(n, "byte"); }

void PrintText(const std::string& path, const vodaz_cli::OpenedApe& opened) {
  const APE::CAPEStreamInfo& info = *opened.info;
  const APE::StreamInfoRecord& r = info.record();
  // The cast makes the argument match %lld on platforms where a 64-bit integer is a plain long.
  auto q = [&](int id) { return static_cast<long long>(info.QueryInfo(id)); };
  const bool made = (r.format_flags & APE::kFormatFlagCreateWavHeader) != 0;
  std::printf("File:                 %s\n", vodaz_cli::Shown(path).c_str());
  if (opened.is_link) {
    std::printf("Image file:           %s\n", vodaz_cli::Shown(opened.image_path).c_str());
    const std::int64_t total = r.total_blocks;
    // The range in a link file need not fit the image, so both ends are limited for the count.
    // With 1000 blocks in the image, start 200 and finish -1 give 1000 - 200 = 800 blocks; start
    // 1200 becomes 1000 and gives 0.
    const std::int64_t start = std::min<std::int64_t>(std::max<std::int64_t>(opened.start_block, 0), total);
    const std::int64_t finish = opened.finish_block < 0 ? total : std::min<std::int64_t>(opened.finish_block, total);
    const std::int64_t blocks = finish > start ? finish - start : 0;
    // The start is printed as the link gives it, while the finish is the limited one. The duration
    // is in milliseconds: 441000 blocks at 44100 Hz make 10000. A sample rate of 0 would divide by
    // zero, hence the test.
    std::printf("Block range:          %lld to %lld%s (%s, %s)\n", static_cast<long long>(opened.start_block),
                static_cast<long long>(finish), opened.finish_block < 0 ? " (the end of the image)" : "",
                vodaz_cli::Count(blocks, "block").c_str(),
                vodaz_cli::Duration(r.sample_rate > 0 ? blocks * 1000 / r.sample_rate : 0).c_str());
    // From here on the values describe the whole image, not the range of the link.
    std::printf("The image:\n");
  }
  std::printf("Version:              %s (%lld)\n", vodaz_cli::VersionText(r.version).c_str(), q(APE::kInfoFileVersion));
  std::printf("Header layout:        %s\n", r.version >= 3980 ? "descriptor and header" : "legacy");
  std::printf("Compression level:    %lld (%s)\n", q(APE::kInfoCompressionLevel),
              vodaz_cli::LevelName(r.compression_level).c_str());
  // A second analysis of the same source, by the decoder's own open call.
  const APE::OpenedDecoder decodable = APE::OpenDecoder(opened.io.get(), opened.Range());
  // A refusal adds this one line and does not end the report: the properties come from the info
  // object, which is already open, and do not need a decoder.
  if (!decodable.decoder) std::printf("Decoding:             %s\n", vodaz_cli::RefusalText(decodable).c_str());
  std::printf("Format flags:         0x%04llx (%s)\n", q(APE::kInfoFormatFlags), FlagNames(r.format_flags).c_str());
  std::printf("Sample rate:          %lld Hz\n", q(APE::kInfoSampleRate));
  std::printf("Bits per sample:      %lld\n", q(APE::kInfoBitsPerSample));
  std::printf("Bytes per sample:     %lld\n", q(APE::kInfoBytesPerSample));
  std::printf("Channels:             %lld\n", q(APE::kInfoChannels));
  std::printf("Block align:          %s\n", Bytes(q(APE::kInfoBlockAlign)).c_str());
  std::printf("Blocks per frame:     %lld\n", q(APE::kInfoBlocksPerFrame));
  std::printf("Final frame blocks:   %lld\n", q(APE::kInfoFinalFrameBlocks));
  // The record and the header keep separate frame counts. When they differ, both are shown, so a
  // cut-off file can be recognised.
  if (info.HeaderTotalFrames() != r.total_frames)
    std::printf("Total frames:         %lld (the header claims %u, more than the file holds)\n",
                q(APE::kInfoTotalFrames), info.HeaderTotalFrames());
  else
    std::printf("Total frames:         %lld\n", q(APE::kInfoTotalFrames));
  std::printf("Total blocks:         %lld\n", q(APE::kInfoTotalBlocks));
  std::printf("Length:               %s (%lld ms)\n", vodaz_cli::Duration(r.length_ms).c_str(), q(APE::kInfoLengthMs));
  if (made)
    std::printf("WAV header:           none stored; decode makes a 44-byte header\n");
  else
    std::printf("WAV header:           %s (stored)\n", Bytes(q(APE::kInfoWavHeaderBytes)).c_str());
  std::printf("WAV data:             %s\n", Bytes(q(APE::kInfoWavDataBytes)).c_str());
  std::printf("WAV terminating data: %s%s\n", Bytes(q(APE::kInfoWavTerminatingBytes)).c_str(),
              r.terminating_data_adjusted ? " (shortened: the file is truncated)" : "");
  std::printf("WAV total:            %s\n", Bytes(q(APE::kInfoWavTotalBytes)).c_str());
  std::printf("APE total:            %s\n", Bytes(q(APE::kInfoApeTotalBytes)).c_str());
  std::printf("Junk header:          %s\n", Bytes(r.junk_header_bytes).c_str());
  // The first number is the size of the table, the second how many of its entries were read; they
  // can differ.
  std::printf("Seek table:           %s (%d read)\n",
              vodaz_cli::Count(r.seek_table_elements, "entry", "entries").c_str(), info.SeekEntriesRead());
  std::printf("Average bitrate:      %lld kbit/s\n", q(APE::kInfoAverageBitrate));
  std::printf("Decompressed bitrate: %lld kbit/s\n", q(APE::kInfoDecompressedBitrate));
  std::printf("Tag:                  %s\n", TagText(info.tag_store()).c_str());
}

// Writes the values as plain numbers, without the units and the derived block range of PrintText.
// It does not try to open a decoder either, so a refusal to decode does not show here.
void PrintJson(const std::string& path, const vodaz_cli::OpenedApe& opened) {
  const APE::CAPEStreamInfo& info = *opened.info;
  const APE::StreamInfoRecord& r = info.record();
  vodaz_cli::JsonWriter out;
  out.Field("file", path);
  if (opened.is_link) {
    // The object opened here must be closed by the End below, or the stream's fields would land
    // inside "link".
    out.Key("link").Object();
    out.Field("image", opened.image_path).Field("start_block", opened.start_block);
    out.Key("finish_block");
    // A negative finish stands for the end of the image and becomes null, so that a reader does
    // not take -1 for a block number.
    if (opened.finish_block < 0)
      out.Null();
    else
      out.Number(opened.finish_block);
    out.End();
  }
  out.Field("version", r.version).Field("compression_level", r.compression_level);
  out.Field("level_name", vodaz_cli::LevelName(r.compression_level));
  out.Field("format_flags", r.format_flags);
  out.Field("sample_rate", info.QueryInfo(APE::kInfoSampleRate));
  out.Field("bits_per_sample", info.QueryInfo(APE::kInfoBitsPerSample));
  out.Field("channels", info.QueryInfo(APE::kInfoChannels));
  out.Field("block_align", info.QueryInfo(APE::kInfoBlockAlign));
  out.Field("blocks_per_frame", info.QueryInfo(APE::kInfoBlocksPerFrame));
  out.Field("total_frames", info.QueryInfo(APE::kInfoTotalFrames));
  out.Field("total_blocks", info.QueryInfo(APE::kInfoTotalBlocks));
  out.Field("length_ms", info.QueryInfo(APE::kInfoLengthMs));
  const bool made = (r.format_flags & APE::kFormatFlagCreateWavHeader) != 0;
  // Without a stored header the size given is that of the 44-byte header made by decoding, so the
  // field is filled in both cases and wav_header_stored tells them apart.
  out.Flag("wav_header_stored", !made).Field("wav_header_bytes", made ? 44 : info.QueryInfo(APE::kInfoWavHeaderBytes));
  out.Field("wav_data_bytes", info.QueryInfo(APE::kInfoWavDataBytes));
  out.Field("wav_terminating_bytes", info.QueryInfo(APE::kInfoWavTerminatingBytes));
  out.Field("ape_total_bytes", info.QueryInfo(APE::kInfoApeTotalBytes));
  out.Field("average_bitrate", info.QueryInfo(APE::kInfoAverageBitrate));
  out.Key("tag");
  // The key is already written, so both branches have to supply a value.
  if (const char* kind = TagKind(info.tag_store()))
    out.String(kind);
  else
    out.Null();
  out.Print();
}

// Returns false instead of throwing, which lets the caller go on with the next file.
bool Describe(const std::string& path, bool json) {
  vodaz_cli::OpenedApe opened;
  std::string error;
  if (!vodaz_cli::OpenStream(path, &opened, &error)) {
    std::fprintf(stderr, "vodaz: %s: %s\n", vodaz_cli::Shown(path, true).c_str(),
                 vodaz_cli::Shown(error, true).c_str());
    // The message has gone to the standard error; this object keeps the JSON output at one object
    // per file, with "error" in place of the properties.
    if (json) vodaz_cli::JsonWriter().Field("file", path).Field("error", error).Print();
    return false;
  }
  if (json)
    PrintJson(path, opened);
  else
    PrintText(path, opened);
  return true;
}

const bool registered =
    vodaz_cli::RegisterCommand("info", "Show every stream property of APE files", [](CLI::App* cmd) {
      // The setup function returns before the command line is parsed, so the option targets live
      // on the heap and the callback's copies of the pointers keep them alive.
      auto paths = std::make_shared<std::vector<std::string>>();
      auto json = std::make_shared<bool>(false);
      cmd->add_option("FILE", *paths, "The APE, MAC or APL files (- reads the standard input)")->required();
      cmd->add_flag("--json", *json, "One JSON object per file on the standard output");
      cmd->callback([paths, json] {
        int failed = 0;
        bool first = true;
        for (const std::string& path : *paths) {
          // A blank line separates text reports. JSON output goes without it.
          if (!first && !*json) std::printf("\n");
          first = false;
          if (!Describe(path, *json)) ++failed;
        }
        std::fflush(stdout);
        // One bad file out of three still gives the failure code, but the other two have been
        // reported by then.
        if (failed) throw CLI::RuntimeError(vodaz_cli::kExitFailed);
      });
    });

}  // namespace
