// vodaz info: every property of an APE stream, as the container reader reports it.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "codec/APETagStore.h"
#include "codec/Decompressor.h"
#include "codec/MD5Check.h"
#include "tools/vodaz/Command.h"
#include "tools/vodaz/CueTags.h"
#include "tools/vodaz/DecoderOpen.h"
#include "tools/vodaz/Json.h"

namespace {

// Reports the stream properties of each given file, as aligned text or as one JSON object. For
// each path the stream is opened and analysed, an MD5 report is made from the descriptor (with a
// full check on request), and both go to one of the two printers. The printers only read that
// report, so it must be complete before they run. A file that fails is counted and the next one is
// still handled; the exit code tells of failures at the end.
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
  // An empty list means that no known bit was set; bits outside the table add nothing here, but
  // the hex value printed beside the names still shows them.
  return text.empty() ? "none" : text;
}

// Describes the tag in words for the text output. ID3v1 is tested first, so a store that reports
// both kinds is described as ID3v1, the same precedence as in TagKind. No store and a store
// without either tag both give "none".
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

// The short tag name for JSON, where a null result becomes a JSON null. The version number splits
// the APE tags: 2000 and above is APEv2, anything lower is APEv1.
const char* TagKind(APE::CAPETagStore* store) {
  if (!store) return nullptr;
  if (store->HasID3v1()) return "ID3v1";
  if (store->HasAPE()) return store->APEVersion() >= 2000 ? "APEv2" : "APEv1";
  return nullptr;
}

std::string Bytes(std::int64_t n) { return vodaz_cli::Count(n, "byte"); }

// Whether decode writes the file's own WAV header: the flags say one is stored and it has bytes
// (a stored header of 0 bytes makes decode write a canonical one, as for none).
bool HeaderStored(const APE::CAPEStreamInfo& info) {
  return (info.record().format_flags & APE::kFormatFlagCreateWavHeader) == 0 &&
         info.QueryInfo(APE::kInfoWavHeaderBytes) > 0;
}

// The stored MD5 and, when it was checked, what the check found.
struct Md5Report {
  // When this is false, `none` holds the explanation and the fields below keep their defaults.
  bool stored = false;
  std::string hex;   // the stored MD5
  std::string none;  // why there is none
  // Separates "not checked" from "checked and wrong": `matches` means something only when this is
  // true.
  bool checked = false;
  bool matches = false;
  std::string reason;  // of a mismatch or a failed read
};

// Builds the report in stages, returning early when there is no MD5 to show or no check was asked
// for. Only the last stage reads the file through opened.io.
Md5Report ReportMd5(const vodaz_cli::OpenedApe& opened, bool check) {
  const APE::CAPEStreamInfo& info = *opened.info;
  Md5Report report;
  // This test must come before the descriptor bytes are used, as older files have no MD5 there.
  if (info.record().version < 3980) {
    report.none = "files before version 3.98 store none";
    return report;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  bool zero = true;
  // The MD5 is the 16 descriptor bytes 36 to 51. Each byte becomes two lowercase digits, high half
  // first, so 0xA7 gives "a7" and the full text has 32 digits.
  for (int i = 36; i < 52; ++i) {
    const std::uint8_t b = info.descriptor()[static_cast<std::size_t>(i)];
    report.hex += kHex[b >> 4];
    report.hex += kHex[b & 15];
    zero = zero && b == 0;
  }
  // Sixteen zero bytes count as no MD5, so the 32 zeros gathered above are dropped and no check is
  // run against them.
  if (zero) {
    report.hex.clear();
    report.none = "all zeros: the encoder wrote none";
    return report;
  }
  report.stored = true;
  if (!check) return report;
  const APE::MD5CheckResult result = APE::CheckStoredMD5(opened.io.get(), info);
  // A check that finds nothing stored leaves `checked` false, so neither printer nor the exit code
  // treats it as a mismatch.
  report.checked = result.status != APE::MD5Status::kNotStored;
  // Any other status than a match, a failed read included, leaves this false and brings a reason
  // along.
  report.matches = result.status == APE::MD5Status::kMatch;
  if (!report.matches) report.reason = result.reason;
  return report;
}

std::string Md5Text(const Md5Report& md5) {
  // The order of the tests matters: `none` is set only without a stored MD5, and `matches` counts
  // only after a check.
  if (!md5.stored) return "none stored (" + md5.none + ")";
  if (!md5.checked) return md5.hex + " (not checked; --check-md5 checks it)";
  return md5.hex + (md5.matches ? " (matches the file)" : " (DOES NOT MATCH: " + md5.reason + ")");
}

void PrintText(const std::string& path, const vodaz_cli::OpenedApe& opened, const Md5Report& md5) {
  const APE::CAPEStreamInfo& info = *opened.info;
  const APE::StreamInfoRecord& r = info.record();
  // The cast makes every value fit the %lld formats below, whatever type std::int64_t is on the
  // platform.
  auto q = [&](int id) { return static_cast<long long>(info.QueryInfo(id)); };
  const bool made = (r.format_flags & APE::kFormatFlagCreateWavHeader) != 0;
  vodaz_cli::Out("File:                 %s\n", vodaz_cli::Shown(path).c_str());
  if (opened.is_link) {
    vodaz_cli::Out("Image file:           %s\n", vodaz_cli::Shown(opened.image_path).c_str());
    const std::int64_t total = r.total_blocks;
    // The range is clamped to the image before it is counted. With 1000 blocks in the image, a
    // link from 200 to 1500 ends at 1000 and covers 800 blocks.
    const std::int64_t start = std::min<std::int64_t>(std::max<std::int64_t>(opened.start_block, 0), total);
    const std::int64_t finish = opened.finish_block < 0 ? total : std::min<std::int64_t>(opened.finish_block, total);
    // A range that ends at or before its start counts as 0 blocks instead of a negative number.
    const std::int64_t blocks = finish > start ? finish - start : 0;
    // A negative finish block means the end of the image, so the total is printed with a note. The
    // duration guards against a sample rate of 0, which would divide by zero.
    vodaz_cli::Out("Block range:          %lld to %lld%s (%s, %s)\n", static_cast<long long>(opened.start_block),
                   static_cast<long long>(finish), opened.finish_block < 0 ? " (the end of the image)" : "",
                   vodaz_cli::Count(blocks, "block").c_str(),
                   vodaz_cli::Duration(r.sample_rate > 0 ? blocks * 1000 / r.sample_rate : 0).c_str());
    vodaz_cli::Out("The image:\n");
  }
  vodaz_cli::Out("Version:              %s (%lld)\n", vodaz_cli::VersionText(r.version).c_str(),
                 q(APE::kInfoFileVersion));
  vodaz_cli::Out("Header layout:        %s\n", r.version >= 3980 ? "descriptor and header" : "legacy");
  vodaz_cli::Out("Compression level:    %lld (%s)\n", q(APE::kInfoCompressionLevel),
                 vodaz_cli::LevelName(r.compression_level).c_str());
  // A second analysis of the same source, by the decoder's own open call.
  const APE::OpenedDecoder decodable = APE::OpenDecoder(opened.io.get(), opened.Range());
  // Printed only when the decoder refuses the stream; the properties that follow are still shown,
  // since they come from the stream analysis and not from the decoder.
  if (!decodable.decoder) vodaz_cli::Out("Decoding:             %s\n", vodaz_cli::RefusalText(decodable).c_str());
  vodaz_cli::Out("Format flags:         0x%04llx (%s)\n", q(APE::kInfoFormatFlags), FlagNames(r.format_flags).c_str());
  vodaz_cli::Out("Sample rate:          %lld Hz\n", q(APE::kInfoSampleRate));
  vodaz_cli::Out("Bits per sample:      %lld\n", q(APE::kInfoBitsPerSample));
  vodaz_cli::Out("Bytes per sample:     %lld\n", q(APE::kInfoBytesPerSample));
  vodaz_cli::Out("Channels:             %lld\n", q(APE::kInfoChannels));
  vodaz_cli::Out("Block align:          %s\n", Bytes(q(APE::kInfoBlockAlign)).c_str());
  vodaz_cli::Out("Blocks per frame:     %lld\n", q(APE::kInfoBlocksPerFrame));
  vodaz_cli::Out("Final frame blocks:   %lld\n", q(APE::kInfoFinalFrameBlocks));
  // The two counts differ when the header's frame count was not taken over as it stands; both are
  // then shown.
  if (info.HeaderTotalFrames() != r.total_frames)
    vodaz_cli::Out("Total frames:         %lld (the header claims %u, more than the file holds)\n",
                   q(APE::kInfoTotalFrames), info.HeaderTotalFrames());
  else
    vodaz_cli::Out("Total frames:         %lld\n", q(APE::kInfoTotalFrames));
  vodaz_cli::Out("Total blocks:         %lld\n", q(APE::kInfoTotalBlocks));
  vodaz_cli::Out("Length:               %s (%lld ms)\n", vodaz_cli::Duration(r.length_ms).c_str(),
                 q(APE::kInfoLengthMs));
  // Three cases: the flag says no header is stored, a header is stored with 0 bytes, or a real one
  // exists. Decode writes its own 44-byte header in the first two.
  if (made)
    vodaz_cli::Out("WAV header:           none stored; decode makes a 44-byte header\n");
  else if (!HeaderStored(info))
    vodaz_cli::Out("WAV header:           stored with 0 bytes; decode makes a 44-byte header\n");
  else
    vodaz_cli::Out("WAV header:           %s (stored)\n", Bytes(q(APE::kInfoWavHeaderBytes)).c_str());
  vodaz_cli::Out("WAV data:             %s\n", Bytes(q(APE::kInfoWavDataBytes)).c_str());
  vodaz_cli::Out("WAV terminating data: %s%s\n", Bytes(q(APE::kInfoWavTerminatingBytes)).c_str(),
                 r.terminating_data_adjusted ? " (shortened: the file is truncated)" : "");
  vodaz_cli::Out("WAV total:            %s\n", Bytes(q(APE::kInfoWavTotalBytes)).c_str());
  vodaz_cli::Out("APE total:            %s\n", Bytes(q(APE::kInfoApeTotalBytes)).c_str());
  vodaz_cli::Out("Junk header:          %s\n", Bytes(r.junk_header_bytes).c_str());
  vodaz_cli::Out("Seek table:           %s (%d read)\n",
                 vodaz_cli::Count(r.seek_table_elements, "entry", "entries").c_str(), info.SeekEntriesRead());
  vodaz_cli::Out("Average bitrate:      %lld kbit/s\n", q(APE::kInfoAverageBitrate));
  vodaz_cli::Out("Decompressed bitrate: %lld kbit/s\n", q(APE::kInfoDecompressedBitrate));
  vodaz_cli::Out("MD5:                  %s\n", Md5Text(md5).c_str());
  vodaz_cli::Out("Tag:                  %s\n", TagText(info.tag_store()).c_str());
  int tracks = 0;
  // A link names a range of another file, so no CUE sheet is looked up for it. The summary text
  // already suffices here; `tracks` is filled only because the call wants it.
  if (!opened.is_link)
    if (const std::string cue = vodaz_cli::CueTrackSummary(path, &tracks); !cue.empty())
      vodaz_cli::Out("CUE sheet:            %s\n", vodaz_cli::Shown(cue).c_str());
}

// Writes the same facts for programs. Apart from "link", which appears only for link files, the
// keys are the same for every file that opens: what is unknown or absent is written as null, so a
// reader need not test for missing keys.
void PrintJson(const std::string& path, const vodaz_cli::OpenedApe& opened, const Md5Report& md5) {
  const APE::CAPEStreamInfo& info = *opened.info;
  const APE::StreamInfoRecord& r = info.record();
  vodaz_cli::JsonWriter out;
  out.Field("file", path);
  if (opened.is_link) {
    out.Key("link").Object();
    out.Field("image", opened.image_path).Field("start_block", opened.start_block);
    out.Key("finish_block");
    // Null stands for the end of the image, where the link itself holds a negative number.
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
  const bool stored = HeaderStored(info);
  // Without a usable stored header the size given is 44, that of the header decode would write.
  out.Flag("wav_header_stored", stored)
      .Field("wav_header_bytes", stored ? info.QueryInfo(APE::kInfoWavHeaderBytes) : 44);
  out.Field("wav_data_bytes", info.QueryInfo(APE::kInfoWavDataBytes));
  out.Field("wav_terminating_bytes", info.QueryInfo(APE::kInfoWavTerminatingBytes));
  out.Field("ape_total_bytes", info.QueryInfo(APE::kInfoApeTotalBytes));
  out.Field("average_bitrate", info.QueryInfo(APE::kInfoAverageBitrate));
  out.Key("md5");
  if (md5.stored)
    out.String(md5.hex);
  else
    out.Null();
  out.Key("md5_matches");
  // Three values: true or false after a check, null when none was made, so a skipped check can't
  // be taken for a mismatch.
  if (md5.checked)
    out.Bool(md5.matches);
  else
    out.Null();
  out.Key("tag");
  if (const char* kind = TagKind(info.tag_store()))
    out.String(kind);
  else
    out.Null();
  int tracks = 0;
  out.Key("cue_tracks");
  // The call sets `tracks`, so it must run before the number is written; an empty summary means no
  // sheet and gives null.
  if (!opened.is_link && !vodaz_cli::CueTrackSummary(path, &tracks).empty())
    out.Number(tracks);
  else
    out.Null();
  out.Print();
}

// False when the file failed: it cannot be read, or --check-md5 found a mismatch.
bool Describe(const std::string& path, bool json, bool check_md5) {
  vodaz_cli::OpenedApe opened;
  std::string error;
  if (!vodaz_cli::OpenStream(path, &opened, &error)) {
    vodaz_cli::Err("vodaz: %s: %s\n", vodaz_cli::Shown(path, true).c_str(), vodaz_cli::Shown(error, true).c_str());
    // With --json the failed file still gets an object, holding "file" and "error", so the output
    // has one object per input.
    if (json) vodaz_cli::JsonWriter().Field("file", path).Field("error", error).Print();
    return false;
  }
  const Md5Report md5 = ReportMd5(opened, check_md5);
  if (json)
    PrintJson(path, opened, md5);
  else
    PrintText(path, opened, md5);
  // The properties are printed before this test, so a mismatch fails the file without hiding them.
  if (check_md5 && md5.checked && !md5.matches) {
    // Pushes out the buffered report first, so the error appears after it when both streams go to
    // one terminal.
    std::fflush(stdout);
    vodaz_cli::Err("vodaz: %s: MD5 check failed: %s\n", vodaz_cli::Shown(path, true).c_str(), md5.reason.c_str());
    return false;
  }
  return true;
}

const bool registered =
    vodaz_cli::RegisterCommand("info", "Show every stream property of APE files", [](CLI::App* cmd) {
      auto paths = std::make_shared<std::vector<std::string>>();
      auto json = std::make_shared<bool>(false);
      auto check_md5 = std::make_shared<bool>(false);
      cmd->add_option("FILE", *paths, "The APE, MAC or APL files (- reads the standard input)")->required();
      cmd->add_flag("--json", *json, "One JSON object per file on the standard output");
      cmd->add_flag("--check-md5", *check_md5,
                    "Also check the stored MD5 against the file (reads it whole); a mismatch fails the file");
      cmd->callback([paths, json, check_md5] {
        int failed = 0;
        bool first = true;
        for (const std::string& path : *paths) {
          // A blank line separates text reports; JSON output gets none between its objects.
          if (!first && !*json) vodaz_cli::Out("\n");
          first = false;
          if (!Describe(path, *json, *check_md5)) ++failed;
        }
        // Flushed before the throw, so all reports are written before the failure leaves this
        // callback.
        std::fflush(stdout);
        if (failed) throw CLI::RuntimeError(vodaz_cli::kExitFailed);
      });
    });

}  // namespace
