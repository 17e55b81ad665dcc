#include "KPAPEInputSource.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "ImageRequest.h"
#include "SubstituteReader.h"
#include "codec/APEStreamInfo.h"
#include "codec/Decompressor.h"
#include "codec/LinkFile.h"
#include "vo_daz/IVXDllString.h"

namespace {

constexpr char16_t kPluginName[] = u"APE Plugin (v5.14)";
constexpr char16_t kFileTypes[] =
    u"APE; Monkey's Audio File (*.APE);MAC; Monkey's Audio File (*.MAC);APL; Monkey's Audio File (*.APL)";
constexpr char16_t kNewerVersionWarning[] =
    u"You are attempting to play an APE file that was encoded with a version of Monkey's Audio which is newer than "
    u"the installed APE plug-in.There is a very high likelyhood that this will not work properly.  Please download "
    u"and install the newest Monkey's Audio plug-in to remedy this problem.\r\n\r\nPlug-in version: %s\r\nAPE file "
    u"version: %.2f";

// 32 bits are reported with bit 16 set, so that the host does not take them for floating point.
constexpr std::int32_t kBits32Reported = 32 | 0x10000;

// Reads up to `bytes` from the reader, as often as it takes: network readers deliver short reads.
std::int32_t ReadFully(IVXReader* reader, char* buffer, std::int32_t bytes) {
  std::int32_t got = 0;
  while (got < bytes) {
    std::int32_t n = reader->Read(buffer + got, static_cast<std::uint32_t>(bytes - got));
    if (n <= 0) break;
    // A reader that claims more than it was asked for is held to the request, so got cannot pass
    // bytes and the callers' buffers stay within bounds.
    if (n > bytes - got) n = bytes - got;
    got += n;
  }
  return got;
}

// Opens a reader from the factory; null when there is none or it does not open.
IVXReader* OpenReader(IVXReaderFactory* factory, const char16_t* path, std::int32_t option) {
  IVXReader* reader = factory->CreateReader(path, false, option);
  if (reader && !reader->Open()) {
    VXRelease(reader);
    return nullptr;
  }
  return reader;
}

}  // namespace

// The decoder reads through audio_io_, which in turn wraps audio_reader_, so each object goes
// before the one it was built on.
CKPAPEInputSource::~CKPAPEInputSource() {
  decompressor_.Reset();
  audio_io_.Reset();
  link_io_.Reset();
  audio_reader_.Reset();
  source_reader_.Reset();
}

std::int32_t CKPAPEInputSource::Open(const char16_t* path) {
  // One object plays one file: a second Open would leave the first one's slots behind.
  if (open_called_) return -1;
  open_called_ = true;
  if (!factory_ || !path) return -1;
  try {
    return OpenStream(path);
  } catch (...) {  // out of memory: nothing leaves through the boundary
    return -1;
  }
}

std::int32_t CKPAPEInputSource::OpenStream(const char16_t* path) {
  // A device (aux.ape on Windows, a FIFO) would block the player's first read for ever.
  if (APE::LocalFileRefusal(path)) return -1;
  IVXReader* opened = OpenReader(factory_, path, reader_option_);
  if (!opened) return -1;
  source_reader_.Reset(SubstituteReader(opened, path));
  if (!source_reader_) return -1;

  char probe[APE::kLinkFileBytes + 1];
  const std::int32_t got = ReadFully(source_reader_.get(), probe, APE::kLinkFileBytes);
  probe[got] = 0;
  const APE::APELinkRecord link = APE::ParseLinkFile(probe, path);

  APE::DecoderOpenOptions options;
  if (link.found) {
    link_io_.Reset(new APE::CAPEReaderIO(source_reader_.get()));
    std::u16string request;
    if (!ComposeImageRequest(path, link, &request)) return -1;
    IVXReader* image = OpenReader(factory_, request.c_str(), reader_option_);
    if (!image) return -1;
    audio_reader_.Reset(image);
    // The image's tag belongs to the image: the stream information reads it from there.
    options.start_block = link.start_block;
    options.finish_block = link.finish_block;
  } else {
    audio_reader_.Reset(source_reader_.Take());
    audio_reader_.get()->Seek(0, 0);
  }
  audio_io_.Reset(new APE::CAPEReaderIO(audio_reader_.get()));

  APE::OpenedDecoder decoder = APE::OpenDecoder(audio_io_.get(), options);
  if (decoder.file_version > APE::kNewestVersion) {
    const double version = static_cast<double>(static_cast<float>(decoder.file_version) / 1000.0f);
    warning_.Format(kNewerVersionWarning, kPluginVersion, version);
    return -1;
  }
  if (!decoder.decoder) return -1;
  decompressor_.Reset(decoder.decoder.release());

  APE::IAPEBlockSource* d = decompressor_.get();
  const std::int64_t block_align = d->QueryInfo(APE::kInfoBlockAlign, 0, 0);
  const std::int64_t sample_rate = d->QueryInfo(APE::kInfoSampleRate, 0, 0);
  // The host divides by both: a stream without them cannot be played.
  if (block_align < 1 || block_align > std::numeric_limits<std::int32_t>::max() || sample_rate < 1 ||
      sample_rate > std::numeric_limits<std::int32_t>::max()) {
    decompressor_.Reset();
    return -1;
  }
  length_ms_ = d->QueryInfo(APE::kInfoTotalRangeMs, 0, 0);
  total_blocks_ = d->QueryInfo(APE::kInfoTotalRangeBlocks, 0, 0);
  sample_rate_ = static_cast<std::int32_t>(sample_rate);
  channels_ = static_cast<std::int32_t>(d->QueryInfo(APE::kInfoChannels, 0, 0));
  bits_per_sample_ = static_cast<std::int32_t>(d->QueryInfo(APE::kInfoBitsPerSample, 0, 0));
  bitrate_ = static_cast<std::int32_t>(d->QueryInfo(APE::kInfoAverageBitrate, 0, 0));
  block_align_ = static_cast<std::int32_t>(block_align);
  pending_seek_block_ = -1;
  return 0;
}

std::int32_t CKPAPEInputSource::GetInfo(std::int32_t type, IVXDllString* out) {
  if (!out) return -1;
  switch (type) {
    case kVXInfoPluginName:
      out->SetText(kPluginName, -1);
      return 0;
    case kVXInfoFileTypes:
      out->SetText(kFileTypes, -1);
      return 0;
    case kVXInfoBitsPerSample:
      // A 32-bit stream is reported as 65568 (32 + 65536), while the field itself keeps the plain
      // 32.
      SetNumber(out, bits_per_sample_ == 32 ? kBits32Reported : bits_per_sample_);
      return 0;
    case kVXInfoWarning:
      // Without a warning the request goes on to the base class, like the types not handled here.
      if (warning_.IsEmpty()) break;
      out->SetText(warning_.c_str(), warning_.GetLength());
      return 0;
    default:
      break;
  }
  return VXAudioInputBase::GetInfo(type, out);
}

std::int32_t CKPAPEInputSource::SetInfo(std::int32_t type, const char16_t* text) {
  if (type != kVXInfoSeek) return VXAudioInputBase::SetInfo(type, text);
  if (!decompressor_ || !text) return -1;
  // The block is computed from the position as given; only its conversion is protected. A
  // position past the end lands on the last block of the range (the decoder's seek does that
  // for any block at or beyond the end); a negative block means no seek, also of one given
  // before it; a text that is no number (NaN) seeks to the start.
  const double ms = VXString::ParseDouble(text);
  if (std::isnan(ms)) {
    pending_seek_block_ = 0;
    return 0;
  }
  const double block = static_cast<double>(sample_rate_) * ms / 1000.0 + 0.5;
  if (block < 0.0) {
    pending_seek_block_ = -1;
    return 0;
  }
  // The range's end, which the seek turns into its last block, and no more: the decoder adds
  // the range's start to the block.
  const double end =
      static_cast<double>(std::clamp<std::int64_t>(total_blocks_, 0, std::numeric_limits<std::int32_t>::max()));
  pending_seek_block_ = static_cast<std::int32_t>(block < end ? block : end);
  return 0;
}

// Open here never sets the base class's reader, so the slots are closed instead. For a plain file
// source_reader_ is empty and is passed over. The closed readers remain owned by their slots until
// destruction.
std::int32_t CKPAPEInputSource::Control(std::int32_t code) {
  if (code != kVXControlCloseReaders) return -1;
  for (IVXReader* reader : {audio_reader_.get(), source_reader_.get()})
    if (reader && reader->IsOpen()) reader->Close();
  return 0;
}

std::int64_t CKPAPEInputSource::GetData(void* destination, std::int32_t bytes) {
  if (!decompressor_ || !destination || bytes <= 0) return 0;
  APE::IAPEBlockSource* d = decompressor_.get();
  if (pending_seek_block_ >= 0) {
    d->SeekToBlock(pending_seek_block_);
    ResetBuffer();
    pending_seek_block_ = -1;
  }
  // Only whole blocks are delivered: with 4 bytes per block, a request for 4099 bytes asks for
  // 1024 blocks and returns at most 4096 bytes.
  const std::int32_t wanted = bytes / block_align_;
  if (wanted == 0) return 0;
  std::int32_t retrieved = 0;
  d->ReadBlocks(destination, wanted, &retrieved);  // a damaged frame arrives as silence
  // A count outside the request is treated as no data, so the host is never told of more bytes
  // than it has room for.
  if (retrieved < 0 || retrieved > wanted) retrieved = 0;
  // The last frame does not update the bitrate: with 10 frames, only frames 0 to 8 do. A file with
  // a single frame therefore keeps the average set when it was opened.
  if (d->QueryInfo(APE::kInfoCurrentFrame, 0, 0) < d->QueryInfo(APE::kInfoTotalFrames, 0, 0) - 1)
    bitrate_ = static_cast<std::int32_t>(d->QueryInfo(APE::kInfoCurrentBitrate, 0, 0));
  return static_cast<std::int64_t>(block_align_) * retrieved;
}
