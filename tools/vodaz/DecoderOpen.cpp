#include "tools/vodaz/DecoderOpen.h"

#include <cstdio>
#include <vector>

#include "codec/APELegacyDecoder.h"
#include "codec/CodecErrors.h"
#include "codec/Decompressor.h"
#include "codec/HandleFileIO.h"
#include "codec/LinkFile.h"
#include "codec/MemoryIO.h"
#include "codec/WaveHeader.h"
#include "platform/platform.h"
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

namespace {

// The whole standard input: the decoder seeks (the seek table, the tag at the end), which a
// pipe cannot.
bool ReadStandardInput(std::vector<std::uint8_t>* bytes) {
  vxplat::SetBinaryMode(vxplat::StdStream::kIn);
  std::uint8_t chunk[65536];
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, stdin);
    bytes->insert(bytes->end(), chunk, chunk + got);
    if (got < sizeof chunk) return std::ferror(stdin) == 0;
  }
}

APE::CIOPtr OpenFile(const std::string& path, std::string* error) {
  const std::u16string name = FromUtf8(path);
  if (name.size() >= APE::kMaxIOName) {
    *error = "the name is too long";
    return nullptr;
  }
  APE::CIOPtr io(new APE::CHandleFileIO());
  if (io->Open(name.c_str(), true) != APE::kErrorSuccess) {
    *error = "cannot open: " + OsReason();
    return nullptr;
  }
  return io;
}

// The link record of an opened input (found only for a link file); leaves it at the start.
APE::APELinkRecord ProbeLink(APE::CIO& io, const std::string& path) {
  char text[APE::kLinkFileBytes + 1] = {};
  std::uint32_t got = 0;
  io.SeekTo(0, APE::kSeekBegin);
  io.Read(text, APE::kLinkFileBytes, &got);
  text[got < APE::kLinkFileBytes ? got : APE::kLinkFileBytes] = 0;
  io.SeekTo(0, APE::kSeekBegin);
  return APE::ParseLinkFile(text, path == "-" ? u"" : FromUtf8(path).c_str());
}

}  // namespace

bool OpenStream(const std::string& path, OpenedApe* opened, std::string* error) {
  if (path == "-") {
    std::vector<std::uint8_t> bytes;
    if (!ReadStandardInput(&bytes)) {
      *error = "reading the standard input failed";
      return false;
    }
    opened->io.reset(new APE::CMemoryIO(std::move(bytes)));
  } else {
    opened->io = OpenFile(path, error);
    if (!opened->io) return false;
  }
  const APE::APELinkRecord link = ProbeLink(*opened->io, path);
  if (link.found) {
    opened->is_link = true;
    opened->image_path = ToUtf8(link.image_path);
    opened->start_block = link.start_block;
    opened->finish_block = link.finish_block < 0 ? -1 : link.finish_block;
    opened->io = OpenFile(opened->image_path, error);
    if (!opened->io) {
      *error = "the image " + opened->image_path + " it links to: " + *error;
      return false;
    }
  }
  int code = 0;
  opened->info = std::make_unique<APE::CAPEStreamInfo>(opened->io.get(), nullptr, &code);
  if (code != APE::kErrorSuccess) {
    opened->info.reset();
    *error = (opened->is_link ? "the image " + opened->image_path + " it links to is " : std::string()) +
             "not a Monkey's Audio file, or its header is invalid";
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
  if (r.version < 3930)
    return "the legacy decoder for version " + VersionText(r.version) + " refused it: " + CodecErrorText(code);
  return "the decoder cannot be set up: " + CodecErrorText(code);
}

bool OpenDecoder(OpenedApe* opened, std::string* error) {
  const APE::StreamInfoRecord record = opened->info->record();
  if (record.version > kNewestVersion) {
    *error = RefusalReason(record, APE::kErrorUndefined);
    return false;
  }
  // The factory takes the stream information over (and destroys it on failure).
  int code = 0;
  opened->decoder.reset(APE::CreateDecompressor(opened->info.release(), opened->start_block, opened->finish_block, &code));
  if (opened->decoder) code = opened->decoder->SeekToBlock(0);
  if (!opened->decoder || code != APE::kErrorSuccess) {
    *error = RefusalReason(record, code);
    opened->decoder.reset();
    return false;
  }
  return true;
}

std::string WavHeaderFor(APE::IAPEBlockSource& decoder, bool range) {
  const std::int64_t bytes = decoder.QueryInfo(APE::kInfoWavHeaderBytes, 0, 0);
  if (bytes > 0 && !range) {
    std::string header(static_cast<std::size_t>(bytes), '\0');
    if (decoder.QueryInfo(APE::kInfoWavHeaderData, reinterpret_cast<std::intptr_t>(header.data()), bytes) == 0)
      return header;
  }
  VXWaveFormatEx format{};
  decoder.QueryInfo(APE::kInfoWaveFormatEx, reinterpret_cast<std::intptr_t>(&format), 0);
  VXWaveHeader canonical{};
  const std::int64_t data_bytes =
      range ? decoder.QueryInfo(APE::kInfoTotalRangeBlocks, 0, 0) * decoder.QueryInfo(APE::kInfoBlockAlign, 0, 0)
            : decoder.QueryInfo(APE::kInfoWavDataBytes, 0, 0);
  const std::int64_t terminating = range ? 0 : decoder.QueryInfo(APE::kInfoWavTerminatingBytes, 0, 0);
  APE::FillWaveHeader(&canonical, static_cast<std::uint32_t>(data_bytes), &format,
                      static_cast<std::uint32_t>(terminating));
  return std::string(reinterpret_cast<const char*>(canonical.bytes), 44);
}

}  // namespace vodaz_cli
