/*
 * Gives input sources their common answers and a buffered GetData. Open creates the reader and
 * allocates the buffer; GetData copies out the bytes between read_offset_ and buffer_fill_ and
 * calls FillBuffer when no more than the reserve is left. FillBuffer only fails here, so a
 * subclass that relies on this buffer has to override it.
 */
#include "VXAudioInputBase.h"

#include <cstring>
#include <new>

#include "platform/platform.h"
#include "toolkit/VXString.h"
#include "vo_daz/IVXDllString.h"

namespace {

// With the buffer still empty, a request waits no longer than this for data.
constexpr std::uint32_t kEmptyWaitMs = 100;

}  // namespace

VXAudioInputBase::VXAudioInputBase(IVXReaderFactory* factory) : factory_(factory) {}

VXAudioInputBase::~VXAudioInputBase() {
  delete[] buffer_;
  VXRelease(base_reader_);
}

void VXAudioInputBase::SetNumber(IVXDllString* out, std::int64_t value) {
  VXString text;
  text.Format(u"%I64d", value);
  out->SetText(text.c_str(), text.GetLength());
}

std::int32_t VXAudioInputBase::Open(const char16_t* path) {
  // base_reader_ stays set when a later step fails, so once a reader has been created the object
  // refuses another Open. The destructor releases it.
  if (!factory_ || !path || base_reader_) return -1;
  buffer_fill_ = 0;
  base_reader_ = factory_->CreateReader(path, false, reader_option_);
  if (!base_reader_) return -1;
  base_reader_->SetProperty(u"READ_ONLY", u"1");
  base_reader_->SetProperty(u"Set Support ICY Metadata", icy_metadata_ ? u"1" : u"");
  if (!base_reader_->Open()) return -1;
  // The size has to be positive before Open is called, as nothing here chooses one.
  if (buffer_size_ < 1) return -1;
  buffer_ = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(buffer_size_)];
  return buffer_ ? 0 : -1;
}

std::int32_t VXAudioInputBase::GetInfo(std::int32_t type, IVXDllString* out) {
  if (!out) return -1;
  switch (type) {
    case kVXInfoBitrate:
      SetNumber(out, bitrate_);
      return 0;
    case kVXInfoLengthMs:
      SetNumber(out, length_ms_);
      return 0;
    case kVXInfoPluginName:
      out->SetText(u"Unknown input plug-in", -1);
      return 0;
    case kVXInfoSampleRate:
      SetNumber(out, sample_rate_);
      return 0;
    case kVXInfoChannels:
      SetNumber(out, channels_);
      return 0;
    case kVXInfoBitsPerSample:
      SetNumber(out, bits_per_sample_);
      return 0;
    case kVXInfoTotalBlocks:
      SetNumber(out, total_blocks_);
      return 0;
    case kVXInfoConstant24:
      SetNumber(out, 4);
      return 0;
    case kVXInfoSpare:
      SetNumber(out, spare_);
      return 0;
    default:
      return -1;
  }
}

std::int32_t VXAudioInputBase::SetInfo(std::int32_t type, const char16_t* text) {
  if (type != kVXInfoReaderOption || !text) return -1;
  // The option is read when a reader is created, so it has to be set before Open to have an
  // effect.
  reader_option_ = VXString::ParseInt(text);
  return 0;
}

std::int32_t VXAudioInputBase::Control(std::int32_t code) {
  if (code != kVXControlCloseReaders || !base_reader_ || !base_reader_->IsOpen()) return -1;
  base_reader_->Close();
  return 0;
}

// Zero means success; any other result ends the GetData loop.
std::int32_t VXAudioInputBase::FillBuffer() { return -1; }

void VXAudioInputBase::ResetBuffer() {
  buffer_fill_ = 0;
  read_offset_ = 0;
  end_of_stream_ = false;
}

std::int64_t VXAudioInputBase::GetData(void* destination, std::int32_t bytes) {
  if (!destination || bytes <= 0 || !buffer_ || buffer_fill_ < 0) return 0;
  // The elapsed time is an unsigned difference from this start, so it stays right when the tick
  // count wraps around.
  const std::uint32_t entry = vxplat::TickCount();
  auto* out = static_cast<std::uint8_t*>(destination);
  std::int64_t copied = 0;
  std::int32_t wanted = bytes;
  while (wanted > 0) {
    if (buffer_fill_ > buffer_size_) buffer_fill_ = buffer_size_;
    if (buffer_fill_ < 0) buffer_fill_ = 0;
    if (read_offset_ < 0 || read_offset_ > buffer_fill_) read_offset_ = buffer_fill_;
    // At the end of the stream nothing more follows the reserve: it is handed out too. A fill
    // that a subclass left inconsistent never gives a negative copy.
    const std::int32_t held = end_of_stream_ ? 0 : reserve_;
    // With 1000 bytes in the buffer, a reserve of 100 and a read offset of 300, 600 bytes can be
    // handed out.
    std::int32_t available = buffer_fill_ - held - read_offset_;
    if (available < 0) available = 0;
    const std::int32_t n = wanted < available ? wanted : available;
    if (n > 0) {
      std::memcpy(out + copied, buffer_ + read_offset_, static_cast<std::size_t>(n));
      read_offset_ += n;
      copied += n;
      wanted -= n;
    }
    std::int32_t left = buffer_fill_ - read_offset_;
    if (left < 0) left = 0;
    if (left <= held) {
      // The unread bytes move to the front so that the next fill can follow them. In the example
      // above, the last 100 bytes move to offset 0 and buffer_fill_ becomes 100. The two ranges
      // may overlap, hence memmove.
      if (left > 0) std::memmove(buffer_, buffer_ + read_offset_, static_cast<std::size_t>(left));
      read_offset_ = 0;
      buffer_fill_ = left;
      if (end_of_stream_) break;
      const std::int32_t before = buffer_fill_;
      const std::int32_t filled = FillBuffer();
      if (buffer_fill_ > buffer_size_) buffer_fill_ = buffer_size_;
      if (filled != 0) break;
      // A fill that succeeds but adds nothing ends the call, unless keep_waiting_ asks for more
      // attempts within the time limit below.
      if (buffer_fill_ == before && !keep_waiting_) break;
      // A source that keeps delivering nothing does not hold the host longer than this.
      if ((buffer_fill_ == 0 || buffer_fill_ == before) && vxplat::TickCount() - entry > kEmptyWaitMs) break;
    }
  }
  // Here 0 means that the stream has ended, and -1 that nothing could be delivered although the
  // end was not reached. Once some bytes have been copied their count is returned, even if a later
  // fill failed.
  if (copied == 0) return end_of_stream_ ? 0 : -1;
  return copied;
}
