/*
 * Opens an input as a byte stream, follows a link file to its image, and builds either an analysis
 * or a decoder on that stream. The parts are handed on in an OpenedApe: OpenFile fills its stream
 * and block range, and OpenStream or BuildDecoder then works from these, so OpenFile has to
 * succeed first. Opening failures come back as false with a message for the user. The file also
 * holds the checks that need no decoding, the choice of WAV header, and the texts for versions and
 * levels.
 */
#include "tools/vodaz/DecoderOpen.h"

#include <cstdio>
#include <vector>

#include "codec/CodecErrors.h"
#include "codec/Decompressor.h"
#include "codec/HandleFileIO.h"
#include "codec/LinkFile.h"
#include "codec/MD5Check.h"
#include "codec/MemoryIO.h"
#include "codec/WaveHeader.h"
#include "platform/platform.h"
#include "tools/vodaz/Command.h"

namespace vodaz_cli {

std::string VersionText(std::int64_t version) {
  // Versions are named with two decimals (3.99), with three when the last digit is not 0 (3.999).
  char text[32];
  // 3990 gives "3.99" (990 / 10), 4000 gives "4.00", and 3999 keeps all three digits as "3.999".
  if (version % 10 != 0)
    std::snprintf(text, sizeof(text), "%lld.%03lld", static_cast<long long>(version / 1000),
                  static_cast<long long>(version % 1000));
  else
    std::snprintf(text, sizeof(text), "%lld.%02lld", static_cast<long long>(version / 1000),
                  static_cast<long long>(version % 1000 / 10));
  return text;
}

std::string LevelName(std::int64_t level) {
  // Only these exact values have a name; 2500, say, is "unknown".
  switch (level) {
    case 1000:
      return "fast";
    case 2000:
      return "normal";
    case 3000:
      return "high";
    case 4000:
      return "extra high";
    case 5000:
      return "insane";
    default:
      return "unknown";
  }
}

namespace {

// The whole standard input: the decoder seeks (the seek table, the tag at the end), which a
// pipe cannot.
bool ReadStandardInput(std::vector<std::uint8_t>* bytes) {
  // In text mode Windows would translate line endings and take a Ctrl-Z byte as the end of the
  // input.
  vxplat::SetBinaryMode(vxplat::StdStream::kIn);
  std::uint8_t chunk[65536];
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, stdin);
    bytes->insert(bytes->end(), chunk, chunk + got);
    // A short read means the end or an error, and ferror tells which. An input of exactly 65536
    // bytes takes a second read that returns 0.
    if (got < sizeof chunk) return std::ferror(stdin) == 0;
  }
}

// Returns null with `error` set for each refusal. The name is checked before anything is opened.
APE::CIOPtr OpenNamed(const std::string& path, std::string* error) {
  const std::u16string name = FromUtf8(path);
  if (name.size() >= APE::kMaxIOName) {
    *error = "the name is too long";
    return nullptr;
  }
  if (vxplat::kReservedDeviceNames && APE::IsReservedDeviceName(name.c_str())) {
    *error = APE::LocalFileRefusal(name.c_str());
    return nullptr;
  }
  if (std::string reason = NotAFileReason(path); !reason.empty()) {
    *error = std::move(reason);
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
  // One byte more than is read, so that the text always has room for its terminating zero.
  char text[APE::kLinkFileBytes + 1] = {};
  std::uint32_t got = 0;
  io.SeekTo(0, APE::kSeekBegin);
  io.Read(text, APE::kLinkFileBytes, &got);
  text[got < APE::kLinkFileBytes ? got : APE::kLinkFileBytes] = 0;
  // Back to the start, because an input that is no link file is then used through this same
  // stream.
  io.SeekTo(0, APE::kSeekBegin);
  return APE::ParseLinkFile(text, path == "-" ? u"" : FromUtf8(path).c_str());
}

}  // namespace

// On failure `opened` may be partly filled, for instance with the link file's own stream when its
// image is refused, so callers must go by the return value.
bool OpenFile(const std::string& path, OpenedApe* opened, std::string* error) {
  if (path == "-") {
    std::vector<std::uint8_t> bytes;
    if (!ReadStandardInput(&bytes)) {
      *error = "reading the standard input failed";
      return false;
    }
    opened->io.reset(new APE::CMemoryIO(std::move(bytes)));
  } else {
    opened->io = OpenNamed(path, error);
    if (!opened->io) return false;
  }
  const APE::APELinkRecord link = ProbeLink(*opened->io, path);
  if (link.found) {
    opened->is_link = true;
    opened->image_path = ToUtf8(link.image_path);
    opened->start_block = link.start_block;
    // Any negative finish becomes -1, the one value that stands for the end of the image.
    opened->finish_block = link.finish_block < 0 ? -1 : link.finish_block;
    // The plug-in's rule: a link file names only a regular file on this machine.
    if (const char* refusal = APE::LinkImageRefusal(path == "-" ? u"" : FromUtf8(path).c_str(), link)) {
      *error = "the image " + opened->image_path + " it links to: " + refusal;
      return false;
    }
    // From here on the stream is the image, no longer the link file. The image is not probed in
    // turn, so a link to another link file is not followed.
    opened->io = OpenNamed(opened->image_path, error);
    if (!opened->io) {
      *error = "the image " + opened->image_path + " it links to: " + *error;
      return false;
    }
  }
  return true;
}

bool OpenStream(const std::string& path, OpenedApe* opened, std::string* error) {
  if (!OpenFile(path, opened, error)) return false;
  int code = 0;
  opened->info = std::make_unique<APE::CAPEStreamInfo>(opened->io.get(), nullptr, &code);
  if (code != APE::kErrorSuccess) {
    // Dropped so that a caller never finds an info object for a stream that failed analysis.
    opened->info.reset();
    *error = (opened->is_link ? "the image " + opened->image_path + " it links to is " : std::string()) +
             "not a Monkey's Audio file, or its header is invalid";
    return false;
  }
  return true;
}

namespace {

void AppendProblem(std::string* report, const std::string& text) {
  if (!report->empty()) *report += "; ";
  *report += text;
}

}  // namespace

// When the stream cannot be analysed, *md5_checked keeps the value the caller gave it, so set it
// beforehand.
std::string CheckFile(APE::CIO* io, bool* md5_checked, bool* analysed) {
  bool ignored_md5 = false, ignored_analysed = false;
  // Null results are pointed at locals, so the code below can write through both without asking.
  if (!md5_checked) md5_checked = &ignored_md5;
  if (!analysed) analysed = &ignored_analysed;
  // The analysis and the MD5 check move the stream; the position is put back at the end, also when
  // the analysis fails.
  const std::int64_t position = io->GetPosition();
  int code = 0;
  APE::CAPEStreamInfo info(io, nullptr, &code);
  std::string report;
  *analysed = code == APE::kErrorSuccess;
  if (*analysed) {
    const std::int64_t frames = info.QueryInfo(APE::kInfoTotalFrames);
    if (info.HeaderTotalFrames() != frames)
      AppendProblem(&report, "the header claims " + std::to_string(info.HeaderTotalFrames()) +
                                 " frames, the file holds at most " + std::to_string(frames));
    if (info.record().terminating_data_adjusted)
      AppendProblem(&report, "the file ends inside its WAV terminating data");
    const APE::MD5CheckResult md5 = APE::CheckStoredMD5(io, info);
    *md5_checked = md5.status != APE::MD5Status::kNotStored;
    // A file that stores no MD5 is no problem. A failed read is reported and still counts as
    // checked.
    if (md5.status == APE::MD5Status::kMismatch || md5.status == APE::MD5Status::kReadFailed)
      AppendProblem(&report, std::string("MD5 check failed: ") + md5.reason);
  }
  io->SeekTo(position, APE::kSeekBegin);
  return report;
}

std::string RefusalText(const APE::OpenedDecoder& result) {
  // The code helps a bug report, not the user: only with -v.
  std::string text = std::string("cannot be decoded: ") + result.reason;
  if (CurrentVerbosity() == Verbosity::kVerbose) text += " (error " + std::to_string(result.error) + ")";
  return text;
}

bool OpenDecoder(const std::string& path, OpenedApe* opened, std::string* error) {
  // The order matters: BuildDecoder uses the stream that OpenFile sets, and is skipped when that
  // fails.
  return OpenFile(path, opened, error) && BuildDecoder(opened, error);
}

bool BuildDecoder(OpenedApe* opened, std::string* error) {
  // The range is read only now, so a caller can set start_block and finish_block between OpenFile
  // and this call, as FramePool::OpenInput does. The decoder gets a plain pointer to the stream,
  // which `opened` has to keep alive.
  APE::OpenedDecoder result = APE::OpenDecoder(opened->io.get(), opened->Range());
  if (!result.decoder) {
    *error =
        (opened->is_link ? "the image " + opened->image_path + " it links to " : std::string()) + RefusalText(result);
    return false;
  }
  opened->decoder = std::move(result.decoder);
  return true;
}

std::string WavHeaderFor(APE::IAPEBlockSource& decoder, bool range) {
  const std::int64_t bytes = decoder.QueryInfo(APE::kInfoWavHeaderBytes, 0, 0);
  // The stored header describes the whole file, so its sizes would be wrong in front of a block
  // range.
  if (bytes > 0 && !range) {
    std::string header(static_cast<std::size_t>(bytes), '\0');
    if (decoder.QueryInfo(APE::kInfoWavHeaderData, reinterpret_cast<std::intptr_t>(header.data()), bytes) == 0)
      return header;
  }
  VXWaveFormatEx format{};
  decoder.QueryInfo(APE::kInfoWaveFormatEx, reinterpret_cast<std::intptr_t>(&format), 0);
  VXWaveHeader canonical{};
  // For a range the size is its blocks times the bytes per block: 44100 blocks of 4 bytes make
  // 176400. Otherwise the stream's own data size is used.
  const std::int64_t data_bytes =
      range ? decoder.QueryInfo(APE::kInfoTotalRangeBlocks, 0, 0) * decoder.QueryInfo(APE::kInfoBlockAlign, 0, 0)
            : decoder.QueryInfo(APE::kInfoWavDataBytes, 0, 0);
  // Terminating data follows the end of the whole audio, so a range counts none.
  const std::int64_t terminating = range ? 0 : decoder.QueryInfo(APE::kInfoWavTerminatingBytes, 0, 0);
  APE::FillWaveHeader(&canonical, static_cast<std::uint32_t>(data_bytes), &format,
                      static_cast<std::uint32_t>(terminating));
  // The length is given because the header contains zero bytes, at which a plain C string would
  // end.
  return std::string(reinterpret_cast<const char*>(canonical.bytes), 44);
}

}  // namespace vodaz_cli
