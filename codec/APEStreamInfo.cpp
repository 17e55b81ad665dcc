/*
 * Parses the head of an APE stream into one record of sizes, counts and format values, and answers
 * queries from it. The constructor runs the whole analysis: it finds the signature past leading
 * junk, picks a parser by version, loads the seek table, and cuts the frame count down to what the
 * table and the file can hold. The end of the audio is worked out next, then the tag store is set
 * up with it, and the terminating data are checked last because that needs the tag size. Later
 * queries read the shared record and tables; those for the last frame's bytes, the data end and
 * the terminating data also go back to the source.
 */
#include "codec/APEStreamInfo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "codec/APETagStore.h"
#include "codec/ByteOrder.h"
#include "codec/CodecErrors.h"
#include "codec/WaveHeader.h"

namespace APE {
namespace {

constexpr std::uint32_t kMacId = 0x2043414Du;  // "MAC " read as a little-endian word
// Counts the bytes read after the first four-byte window, so the signature may begin at most
// 1,048,576 bytes past the point where the search starts.
constexpr int kMaxJunkSearch = 1048576;
// Every frame begins with a 32-bit check word, so no frame takes fewer bytes.
constexpr std::int64_t kMinFrameBytes = 4;

// The result code of Read is ignored and callers judge by the count alone. The count starts at 0,
// and the minimum keeps a larger reported count from passing the size of the buffer.
std::uint32_t ReadBytes(CIO* io, void* buffer, std::uint32_t bytes) {
  std::uint32_t got = 0;
  io->Read(buffer, bytes, &got);
  return std::min(got, bytes);
}

// A double truncated towards zero into 32 bits; out-of-range and NaN values saturate instead
// of being undefined.
std::int32_t TruncateToInt32(double v) {
  // NaN is the one value that differs from itself. The bounds below are tested before the cast,
  // because casting a double outside the 32-bit range is undefined.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// Reads a table of `count` entries; keeps only the entries that arrived. The bytes land in the
// table itself and are put in host order in place (no second buffer for a large table).
template <class T>
bool ReadTable(CIO* io, std::vector<T>& table, std::uint32_t count) {
  // Both parsers have already held the count to a quarter of the file size, which bounds this
  // allocation; if it still fails, the parser gives up with an error.
  try {
    table.assign(count, T{});
  } catch (const std::bad_alloc&) {
    return false;
  }
  auto* raw = reinterpret_cast<std::uint8_t*>(table.data());
  const auto bytes = static_cast<std::uint32_t>(static_cast<std::uint64_t>(count) * sizeof(T));
  const std::uint32_t got = bytes ? ReadBytes(io, raw, bytes) : 0;
  // An entry that arrived in part is dropped: 10 bytes of a table of 4-byte entries leave 2
  // entries.
  const std::uint32_t entries = got / static_cast<std::uint32_t>(sizeof(T));
  // Only 4-byte entries have a byte order to put right. Each one is read whole before its own slot
  // is overwritten, so working in place is sound; the single-byte table stays as it was read.
  if constexpr (sizeof(T) == 4) {
    for (std::uint32_t i = 0; i < entries; ++i) table[i] = GetLE32(raw + 4 * i);
  }
  table.resize(entries);
  return true;
}

}  // namespace

// Defined here, where CAPETagStore is a complete type, so that delete runs its destructor.
void CAPEStreamInfo::Deleter::operator()(CAPETagStore* store) const { delete store; }

// Takes over the tag store at once, so a failed analysis deletes it too. Whatever goes wrong
// inside, the caller sees kErrorInvalidInput and the object is left closed; exceptions do not
// leave the constructor.
CAPEStreamInfo::CAPEStreamInfo(CIO* io, CAPETagStore* tag_store, int* error) : io_(io) {
  std::unique_ptr<CAPETagStore, Deleter> handed_in(tag_store);
  int result = kErrorUndefined;
  std::int64_t audio_end = 0;
  try {
    result = Analyse();
    if (io_) audio_end = AudioEnd();
  } catch (...) {
    result = kErrorUndefined;
  }
  if (result != kErrorSuccess) {
    Close();
    if (error) *error = kErrorInvalidInput;
    return;
  }
  try {
    if (handed_in) {
      tag_store_ = std::move(handed_in);
    } else {
      // The audio end must be known by now, so the store is created after Analyse has filled the
      // record and the frame start.
      tag_store_.reset(new CAPETagStore(io_, false, audio_end));
    }
    // A file cut short inside its audio and tagged afterwards holds its tag before the end the
    // header declares: one whose items prove it is taken, never one inside the tables.
    // A store handed in that was told of a later audio end keeps it.
    tag_store_->SetOlderLayout(!has_descriptor_);
    tag_store_->SetAudioEnd(std::max(audio_end, tag_store_->AudioEnd()), frames_start_);
    tag_store_->GetItemCount();  // analysed now (a store handed in may have been already)
    // Subtracts the size of the tags, so it has to follow their analysis.
    CheckTerminatingData();
  } catch (...) {
    Close();
    if (error) *error = kErrorInvalidInput;
    return;
  }
  if (error) *error = kErrorSuccess;
}

CAPEStreamInfo::~CAPEStreamInfo() { Close(); }

// Runs on a failed construction and again from the destructor; the second pass finds the
// containers empty and the store gone. Pointers given out for the tag store are dead after this,
// while the record stays in place with its values reset.
void CAPEStreamInfo::Close() {
  seek_table_.clear();
  seek_table_.shrink_to_fit();
  seek_bit_table_.clear();
  seek_bit_table_.shrink_to_fit();
  wav_header_.clear();
  wav_header_.shrink_to_fit();
  descriptor_.fill(0);
  has_descriptor_ = false;
  tag_store_.reset();
  record_ = StreamInfoRecord{};
  header_total_frames_ = 0;
  analysed_ = false;
}

// Returns the offset of the signature, which is also the number of junk bytes before it, or
// kErrorUndefined. A leading ID3v2 tag is stepped over by its declared size, then the search goes
// on byte by byte from there.
int CAPEStreamInfo::FindDescriptor() {
  const std::int64_t start_position = io_->GetPosition();
  std::uint8_t id3[10] = {};
  io_->SeekTo(0, kSeekBegin);
  const std::uint32_t got = ReadBytes(io_, id3, 10);
  std::int64_t junk = 0;
  if (got == 10 && std::memcmp(id3, "ID3", 3) == 0) {
    // ID3v2 sizes carry seven bits per byte. The bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257.
    const std::uint32_t size = (static_cast<std::uint32_t>(id3[6] & 0x7F) << 21) |
                               (static_cast<std::uint32_t>(id3[7] & 0x7F) << 14) |
                               (static_cast<std::uint32_t>(id3[8] & 0x7F) << 7) | (id3[9] & 0x7F);
    const bool footer = (id3[5] & 0x10) != 0;
    // The size field leaves out the 10-byte header and the 10-byte footer, so a size of 257 ends
    // at 267 without a footer and at 277 with one.
    junk = footer ? std::int64_t{size} + 20 : std::int64_t{size} + 10;
    io_->SeekTo(junk, kSeekBegin);
    if (!footer) {
      // Zero padding may follow the declared size of a tag without a footer; each zero byte moves
      // the candidate offset on by one.
      std::uint8_t byte = 0;
      while (ReadBytes(io_, &byte, 1) == 1 && byte == 0) ++junk;
    }
  }
  // The padding loop has also consumed the byte that ended it, and without a tag the ten probed
  // bytes are behind us, so the position is set again.
  io_->SeekTo(junk, kSeekBegin);
  std::uint8_t first[4] = {};
  if (ReadBytes(io_, first, 4) != 4) return kErrorUndefined;
  std::uint32_t window = GetLE32(first);
  // Read in blocks: a file that is no APE file is searched at disk speed.
  std::uint8_t block[4096];
  // The window outlives each block, so a signature split between two blocks is still found. The
  // search ends at a match, at the end of the data or at the limit.
  for (int searched = 0; window != kMacId && searched < kMaxJunkSearch;) {
    const auto want = static_cast<std::uint32_t>(std::min<int>(sizeof(block), kMaxJunkSearch - searched));
    const std::uint32_t got = ReadBytes(io_, block, want);
    if (got == 0) break;
    for (std::uint32_t i = 0; i < got && window != kMacId; ++i) {
      // The oldest byte leaves at the bottom and the new one enters at the top, as in a
      // little-endian read. For the bytes "xMAC " the window goes from 0x43414D78 to 0x2043414D,
      // which matches, and the offset grows by 1.
      window = (window >> 8) | (static_cast<std::uint32_t>(block[i]) << 24);
      ++junk;
    }
    searched += static_cast<int>(got);
  }
  if (window != kMacId) {
    io_->SeekTo(start_position, kSeekBegin);
    return kErrorUndefined;
  }
  io_->SeekTo(junk, kSeekBegin);
  // The record keeps the offset in 32 bits, so a signature further out is refused.
  return junk > std::numeric_limits<std::int32_t>::max() ? kErrorUndefined : static_cast<int>(junk);
}

// Reads the signature and the version, which sit at the same place in both layouts, and lets the
// version choose the parser. The channel limit is tested here once for both, and the object counts
// as analysed only when everything passed.
int CAPEStreamInfo::Analyse() {
  if (!io_) return kErrorBadParameter;
  const int junk = FindDescriptor();
  if (junk < 0) return kErrorUndefined;
  record_.junk_header_bytes = junk;
  std::uint8_t start[6] = {};
  io_->SeekTo(junk, kSeekBegin);
  if (ReadBytes(io_, start, 6) != 6 || GetLE32(start) != kMacId) return kErrorUndefined;
  const std::uint16_t version = GetLE16(start + 4);
  const int result = version < 3980 ? ParseLegacy() : ParseCurrent();
  if (record_.channels > kMaxChannels) return kErrorInvalidInput;
  if (result == kErrorSuccess) analysed_ = true;
  return result;
}

// Works only from fields the parsers have set, so it can be repeated, as it is when the frame
// count is lowered. With 16 bits, 2 channels and 3 frames of 73,728 blocks, the last holding
// 1,000, the block align is 4, the total is 2 * 73,728 + 1,000 = 148,456 blocks and the data take
// 593,824 bytes.
void CAPEStreamInfo::DeriveValues() {
  StreamInfoRecord& r = record_;
  const auto bits = static_cast<std::uint32_t>(r.bits_per_sample);
  const auto channels = static_cast<std::uint32_t>(r.channels);
  r.bytes_per_sample = r.bits_per_sample / 8;
  r.block_align = static_cast<std::int32_t>((bits / 8u) * channels);
  // Wrapping 32-bit products, as the 32-bit fields of the format give them.
  const std::uint32_t total_blocks =
      r.total_frames == 0 ? 0u : (r.total_frames - 1u) * r.blocks_per_frame + r.final_frame_blocks;
  r.total_blocks = static_cast<std::int32_t>(total_blocks);
  const std::uint32_t data_bytes = static_cast<std::uint32_t>(r.block_align) * total_blocks;
  r.wav_data_bytes = static_cast<std::int32_t>(data_bytes);
  r.wav_total_bytes =
      static_cast<std::int32_t>(data_bytes + r.wav_terminating_bytes + static_cast<std::uint32_t>(r.wav_header_bytes));
  const std::int64_t size = io_->GetSize();
  r.ape_total_bytes = static_cast<std::uint32_t>(size);
  // A sample rate of 0 would divide by zero: such a stream reports no length and no bitrate.
  r.length_ms = r.sample_rate > 0 ? TruncateToInt32(static_cast<double>(r.total_blocks) * 1000.0 / r.sample_rate) : 0;
  // Bits per millisecond equal kilobits per second: 1,000,000 bytes over 10,000 ms give 800.
  r.average_bitrate = r.length_ms > 0 ? TruncateToInt32(static_cast<double>(r.ape_total_bytes) * 8.0 / r.length_ms) : 0;
  const std::uint32_t bits_per_second =
      static_cast<std::uint32_t>(r.sample_rate) * static_cast<std::uint32_t>(r.block_align) * 8u;
  r.decompressed_bitrate = static_cast<std::int32_t>(bits_per_second) / 1000;
}

// Total blocks must fit 31 bits, computed without wrapping; otherwise every later block
// count (seeks, ranges, lengths) would be meaningless.
int CAPEStreamInfo::CheckTotalBlocks() const {
  // Without frames there is nothing to count, and subtracting 1 from an unsigned 0 would give a
  // huge number.
  if (record_.total_frames == 0) return kErrorSuccess;
  const std::uint64_t total =
      static_cast<std::uint64_t>(record_.total_frames - 1u) * record_.blocks_per_frame + record_.final_frame_blocks;
  return total > 0x7FFFFFFFu ? kErrorInvalidInput : kErrorSuccess;
}

// Reads the layout of version 3980 and later in file order: descriptor, header, seek table, stored
// WAV header, then the frames. Each read relies on the position the one before it left.
int CAPEStreamInfo::ParseCurrent() {
  StreamInfoRecord& r = record_;
  io_->SeekTo(r.junk_header_bytes, kSeekBegin);
  std::uint32_t got = ReadBytes(io_, descriptor_.data(), kDescriptorBytes);
  if (got != kDescriptorBytes) return kErrorUndefined;
  has_descriptor_ = true;
  const std::uint8_t* d = descriptor_.data();
  desc_descriptor_bytes_ = GetLE32(d + 8);
  desc_header_bytes_ = GetLE32(d + 12);
  desc_seek_table_bytes_ = GetLE32(d + 16);
  desc_wav_header_bytes_ = GetLE32(d + 20);
  desc_frame_data_bytes_ = GetLE32(d + 24);
  const std::uint32_t terminating = GetLE32(d + 32);
  // The descriptor and the header declare their own lengths, and what lies beyond the known fields
  // is skipped. A header of 32 bytes, of which 24 were read, moves the position on by 8.
  io_->SeekTo(static_cast<std::int64_t>(desc_descriptor_bytes_) - got, kSeekCurrent);

  std::uint8_t h[24] = {};
  got = ReadBytes(io_, h, sizeof(h));
  if (got != sizeof(h)) return kErrorUndefined;
  io_->SeekTo(static_cast<std::int64_t>(desc_header_bytes_) - got, kSeekCurrent);

  r.version = GetLE16(d + 4);
  r.compression_level = GetLE16(h + 0);
  r.format_flags = GetLE16(h + 2);
  r.blocks_per_frame = GetLE32(h + 4);
  r.final_frame_blocks = GetLE32(h + 8);
  r.total_frames = GetLE32(h + 12);
  r.bits_per_sample = GetLE16(h + 16);
  r.channels = GetLE16(h + 18);
  r.sample_rate = static_cast<std::int32_t>(GetLE32(h + 20));
  const bool synthesised_header = (r.format_flags & kFormatFlagCreateWavHeader) != 0;
  // With this flag the header comes from CopyWavHeader instead of the file, and its size is the 44
  // bytes built there.
  r.wav_header_bytes = synthesised_header ? 44 : static_cast<std::int32_t>(desc_wav_header_bytes_);
  r.wav_terminating_bytes = terminating;
  r.seek_table_elements = static_cast<std::int32_t>(desc_seek_table_bytes_ / 4);
  // The file size it fills in is needed by the seek table check that follows.
  DeriveValues();

  // The entries take 4 bytes each, so more of them than a quarter of the file cannot be real. This
  // has to come before the table is allocated.
  if (static_cast<std::uint32_t>(r.seek_table_elements) > r.ape_total_bytes / 4) return kErrorInvalidInput;
  if (!ReadTable(io_, seek_table_, static_cast<std::uint32_t>(r.seek_table_elements))) return kErrorUndefined;
  if (!synthesised_header) {
    if (desc_wav_header_bytes_ > kMaxWavHeaderBytes) return kErrorInvalidInput;
    try {
      wav_header_.assign(desc_wav_header_bytes_, 0);
    } catch (const std::bad_alloc&) {
      return kErrorUndefined;
    }
    // A header cut short by the end of the file keeps zeros in its remaining bytes.
    if (!wav_header_.empty()) ReadBytes(io_, wav_header_.data(), desc_wav_header_bytes_);
  }
  if (r.blocks_per_frame == 0) return kErrorInvalidInput;
  // The wider bound is needed from level 5000 on, because the longest frames an encoder writes,
  // 1,179,648 blocks, exceed one million.
  if (r.compression_level >= 5000 ? r.blocks_per_frame > 10000000u : r.blocks_per_frame > 1000000u)
    return kErrorInvalidInput;
  // A final frame longer than the others cannot be laid out in the decoder's frame ring.
  if (r.final_frame_blocks > r.blocks_per_frame) return kErrorInvalidInput;
  const std::int64_t frames_start = std::int64_t{r.junk_header_bytes} + desc_descriptor_bytes_ + desc_header_bytes_ +
                                    desc_seek_table_bytes_ + (synthesised_header ? 0 : desc_wav_header_bytes_);
  // Tests the counts as the header gives them, before they are clamped to the file.
  if (const int error = CheckTotalBlocks()) return error;
  ClampFramesToFile(frames_start);
  frames_start_ = frames_start;
  return kErrorSuccess;
}

// Reads the layout before version 3980: a fixed 32-byte header, up to two optional words, the
// stored WAV header and then the seek table. Here the WAV header comes before the table, the
// reverse of ParseCurrent, and a stream without frames is refused.
int CAPEStreamInfo::ParseLegacy() {
  StreamInfoRecord& r = record_;
  io_->SeekTo(r.junk_header_bytes, kSeekBegin);
  std::uint8_t h[32] = {};
  if (ReadBytes(io_, h, sizeof(h)) != sizeof(h)) return kErrorUndefined;
  r.version = GetLE16(h + 4);
  r.compression_level = GetLE16(h + 6);
  r.format_flags = GetLE16(h + 8);
  r.channels = GetLE16(h + 10);
  r.sample_rate = static_cast<std::int32_t>(GetLE32(h + 12));
  const std::uint32_t header_field = GetLE32(h + 16);
  r.wav_terminating_bytes = GetLE32(h + 20);
  r.total_frames = GetLE32(h + 24);
  r.final_frame_blocks = GetLE32(h + 28);
  if (r.total_frames == 0) return kErrorUndefined;

  const auto flags = static_cast<std::uint16_t>(r.format_flags);
  // The peak level is not used, but its 4 bytes must be consumed for the reads after it to line
  // up.
  if (flags & kFormatFlagHasPeakLevel) {
    std::uint8_t skipped[4];
    ReadBytes(io_, skipped, 4);
  }
  // Without a stored count the table has one entry per frame.
  std::uint32_t entries = r.total_frames;
  if (flags & kFormatFlagHasSeekElements) {
    std::uint8_t count[4] = {};
    ReadBytes(io_, count, 4);
    entries = GetLE32(count);
  }
  r.seek_table_elements = static_cast<std::int32_t>(entries);

  // This header has no field for the frame length, so version and level decide it: version 3800
  // has 73,728 blocks per frame at level 4000 and 9,216 at level 3000.
  if (r.version >= 3950)
    r.blocks_per_frame = 294912;
  else if (r.version >= 3900 || (r.version >= 3800 && r.compression_level == 4000))
    r.blocks_per_frame = 73728;
  else
    r.blocks_per_frame = 9216;
  r.bits_per_sample = (flags & kFormatFlag8Bit) ? 8 : (flags & kFormatFlag24Bit) ? 24 : 16;
  const bool synthesised_header = (flags & kFormatFlagCreateWavHeader) != 0;
  r.wav_header_bytes = synthesised_header ? 44 : static_cast<std::int32_t>(header_field);
  DeriveValues();

  if (r.blocks_per_frame < 1 || r.blocks_per_frame > 10000000u || r.final_frame_blocks > r.blocks_per_frame ||
      entries > r.ape_total_bytes / 4)
    return kErrorInvalidInput;
  if (!synthesised_header) {
    if (header_field > kMaxWavHeaderBytes) return kErrorInvalidInput;
    try {
      wav_header_.assign(header_field, 0);
    } catch (const std::bad_alloc&) {
      return kErrorUndefined;
    }
    if (!wav_header_.empty()) ReadBytes(io_, wav_header_.data(), header_field);
  }
  if (!ReadTable(io_, seek_table_, entries)) return kErrorUndefined;
  // Up to version 3800 a second table follows with one byte per entry; kInfoSeekBit answers from
  // it.
  if (r.version <= 3800 && !ReadTable(io_, seek_bit_table_, entries)) return kErrorUndefined;
  // Uses the declared entry count, at 5 bytes per entry while the second table exists. Without
  // junk, with both optional words, a 44-byte WAV header and 10 entries, version 3800 starts its
  // frames at 32 + 4 + 4 + 44 + 50 = 134.
  const std::int64_t frames_start =
      std::int64_t{r.junk_header_bytes} + static_cast<std::int64_t>(sizeof(h)) +
      ((flags & kFormatFlagHasPeakLevel) ? 4 : 0) + ((flags & kFormatFlagHasSeekElements) ? 4 : 0) +
      (synthesised_header ? 0 : header_field) + std::int64_t{entries} * (r.version <= 3800 ? 5 : 4);
  if (const int error = CheckTotalBlocks()) return error;
  ClampFramesToFile(frames_start);
  frames_start_ = frames_start;
  return kErrorSuccess;
}

// Lowers the frame count when the table or the file is too short for it, and keeps the declared
// count in header_total_frames_. If 100 frames are declared, 80 entries arrived and the last 10 of
// those point past the end of the file, 70 frames remain.
void CAPEStreamInfo::ClampFramesToFile(std::int64_t frames_start) {
  StreamInfoRecord& r = record_;
  header_total_frames_ = r.total_frames;
  const std::int64_t size = io_->GetSize();
  const std::int64_t room = std::max<std::int64_t>(size - frames_start, 0) / kMinFrameBytes;
  const auto entries = static_cast<std::int64_t>(seek_table_.size());
  const auto frames = static_cast<std::int64_t>(r.total_frames);
  if (frames <= room && frames <= entries) return;
  // A count beyond the seek table or beyond what the bytes can hold is damaged (an encoder
  // writes an entry for every frame). The file can still give the frames the table places
  // inside it; the others would only decode to silence.
  std::int64_t located = std::min(entries, frames);
  while (located > 0 && SeekByte(located - 1) >= size) --located;
  r.total_frames = static_cast<std::uint32_t>(std::min(located, room));
  // Blocks, bytes, length and bitrate still rest on the declared count and must be worked out
  // again.
  DeriveValues();
}

// Gives the end of the audio from the declared layout rather than from the file size, so in a file
// that was cut short it can lie past the real end.
std::int64_t CAPEStreamInfo::AudioEnd() const {
  if (!io_) return 0;
  if (!has_descriptor_) {
    // The older layout gives no frame data size: the last frame starts where the seek table
    // says and takes at least its check word, and the terminating data follow it.
    std::int64_t end = frames_start_;
    // A last frame at 500,000 with 20 terminating bytes gives 500,000 + 4 + 20 = 500,024.
    if (record_.total_frames > 0 && HasSeekEntry(record_.total_frames - 1))
      end = std::max(end, SeekByte(record_.total_frames - 1) + kMinFrameBytes);
    return end + record_.wav_terminating_bytes;
  }
  return std::int64_t{record_.junk_header_bytes} + desc_descriptor_bytes_ + desc_header_bytes_ +
         desc_seek_table_bytes_ + desc_wav_header_bytes_ + desc_frame_data_bytes_ + GetLE32(descriptor_.data() + 32);
}

// Counts as 0 until the tag store exists.
std::int64_t CAPEStreamInfo::TagBytes() const {
  return tag_store_ ? static_cast<std::int64_t>(tag_store_->TagBytesAtEnd()) : 0;
}

// Takes the descriptor's declared sizes and the tags from the file size and lowers the terminating
// count when less than that remains. With 100 bytes declared and 30 remaining, the count becomes
// 30 and the WAV total drops by 70.
void CAPEStreamInfo::CheckTerminatingData() {
  if (!has_descriptor_ || GetLE32(descriptor_.data() + 32) == 0) return;
  const std::int64_t size = io_->GetSize();
  if (size <= 0) return;
  const std::int64_t remaining =
      size - (std::int64_t{desc_frame_data_bytes_} + desc_wav_header_bytes_ + desc_seek_table_bytes_ +
              desc_header_bytes_ + desc_descriptor_bytes_ + TagBytes());
  if (remaining < static_cast<std::int64_t>(record_.wav_terminating_bytes)) {
    // A file cut inside its frame data has no terminating data at all; a negative count
    // would push the data end below the frames.
    const auto adjusted = static_cast<std::uint32_t>(std::max<std::int64_t>(remaining, 0));
    record_.terminating_data_adjusted = 1;
    // The WAV total follows: it is the size of the WAV a decode gives back.
    // A 32-bit field, as the header stores it: a hostile header's total wraps, on unsigned.
    record_.wav_total_bytes = static_cast<std::int32_t>(static_cast<std::uint32_t>(record_.wav_total_bytes) -
                                                        (record_.wav_terminating_bytes - adjusted));
    record_.wav_terminating_bytes = adjusted;
    // AudioEnd reads this count from the descriptor bytes, so they have to agree with the record.
    PutLE32(descriptor_.data() + 32, adjusted);
  }
}

// Returns 0 when there is no source or no size, and otherwise at least 1. With 1,000 bytes, 128 of
// tags and 2,000 terminating bytes claimed, the claim is dropped and the end is 872.
std::int64_t CAPEStreamInfo::DataEnd() const {
  const std::int64_t size = io_ ? io_->GetSize() : 0;
  if (size <= 0) return 0;
  const std::int64_t tags = std::clamp<std::int64_t>(TagBytes(), 0, size);
  const std::int64_t end = size - tags - record_.wav_terminating_bytes;
  // Terminating bytes that cannot lie in front of the tags are not believed.
  return end > 0 ? end : std::max<std::int64_t>(size - tags, 1);
}

// Table entries count from the signature, so the junk bytes are added to get a file position:
// entry 2,000 after 267 bytes of junk is 2,267. The sum is kept to 32 bits, and a frame without an
// entry gives 0.
std::int64_t CAPEStreamInfo::SeekByte(std::int64_t frame) const {
  if (!HasSeekEntry(frame)) return 0;
  return static_cast<std::uint32_t>(seek_table_[static_cast<std::size_t>(frame)] +
                                    static_cast<std::uint32_t>(record_.junk_header_bytes));
}

std::int64_t CAPEStreamInfo::FrameBlocks(std::int64_t frame) const {
  if (frame < 0 || frame >= static_cast<std::int64_t>(record_.total_frames)) return -1;
  return frame == static_cast<std::int64_t>(record_.total_frames) - 1 ? record_.final_frame_blocks
                                                                      : record_.blocks_per_frame;
}

// A frame reaches to the start of the next one, and the last one to the terminating data: in a
// file of 10,000 bytes with 20 terminating and 200 tag bytes, a last frame at 9,000 has 780. An
// index outside the stream gives -1.
std::int64_t CAPEStreamInfo::FrameBytes(std::int64_t frame) const {
  const auto frames = static_cast<std::int64_t>(record_.total_frames);
  if (frame < 0 || frame >= frames) return -1;
  // Positions that go backwards, or a last frame beyond the data, hold no bytes.
  if (frame < frames - 1) return std::max<std::int64_t>(SeekByte(frame + 1) - SeekByte(frame), 0);
  const std::int64_t size = io_ ? io_->GetSize() : 0;
  return std::max<std::int64_t>(
      size - static_cast<std::int64_t>(record_.wav_terminating_bytes) - TagBytes() - SeekByte(frame), 0);
}

std::int64_t CAPEStreamInfo::WavDataBytes() const {
  return std::int64_t{record_.block_align} * std::max(record_.total_blocks, 0);
}

// In kilobits per second over whole milliseconds: 73,728 blocks at 44,100 Hz last 1,671 ms, so
// 200,000 bytes give 957. A frame shorter than 1 ms gives 0 instead of dividing by zero.
std::int64_t CAPEStreamInfo::FrameBitrate(std::int64_t frame) const {
  const std::int64_t bytes = FrameBytes(frame);
  const std::int64_t blocks = FrameBlocks(frame);
  if (bytes <= 0 || blocks <= 0 || record_.sample_rate <= 0) return 0;
  const std::int64_t ms = blocks * 1000 / record_.sample_rate;
  return ms == 0 ? 0 : bytes * 8 / ms;
}

// Returns 0 once the full header is in the buffer, or kErrorUndefined with nothing written when
// the buffer is null or too small. It works from memory and leaves the file position alone.
std::int64_t CAPEStreamInfo::CopyWavHeader(void* buffer, std::int64_t capacity) const {
  if (!buffer) return kErrorUndefined;
  if (record_.format_flags & kFormatFlagCreateWavHeader) {
    if (capacity < 44) return kErrorUndefined;
    VXWaveFormatEx format{};
    APE::FillWaveFormatEx(&format, record_.sample_rate, static_cast<std::int16_t>(record_.bits_per_sample),
                          static_cast<std::int16_t>(record_.channels));
    VXWaveHeader header{};
    APE::FillWaveHeader(&header, static_cast<std::uint32_t>(record_.wav_data_bytes), &format,
                        record_.wav_terminating_bytes);
    std::memcpy(buffer, header.bytes, 44);
    return 0;
  }
  if (capacity < static_cast<std::int64_t>(wav_header_.size()) || capacity < record_.wav_header_bytes)
    return kErrorUndefined;
  if (!wav_header_.empty()) std::memcpy(buffer, wav_header_.data(), wav_header_.size());
  return 0;
}

std::int64_t CAPEStreamInfo::CopyTerminatingData(void* buffer, std::int64_t capacity) const {
  const std::uint32_t bytes = record_.wav_terminating_bytes;
  // Tested before the buffer, so a caller with nothing to fetch may pass null.
  if (bytes == 0) return 0;
  if (!buffer || capacity < static_cast<std::int64_t>(bytes) || !io_) return kErrorUndefined;
  // The source is shared with whoever reads the frames, so its position is put back afterwards.
  const std::int64_t position = io_->GetPosition();
  // The data sit directly in front of the tags: 30 bytes before 128 bytes of tags start 158 from
  // the end.
  io_->SeekTo(-(static_cast<std::int64_t>(bytes) + TagBytes()), kSeekEnd);
  ReadBytes(io_, buffer, bytes);
  io_->SeekTo(position, kSeekBegin);
  return 0;
}

// The first argument is a frame index for the per-frame values and a buffer address for the
// copying ones, where the second gives the capacity. An unknown id gives -1.
std::int64_t CAPEStreamInfo::QueryInfo(int id, std::intptr_t arg1, std::intptr_t arg2) const {
  const StreamInfoRecord& r = record_;
  const auto index = static_cast<std::int64_t>(arg1);
  switch (id) {
    case kInfoFileVersion:
      return r.version;
    case kInfoCompressionLevel:
      return r.compression_level;
    case kInfoFormatFlags:
      return r.format_flags;
    case kInfoSampleRate:
      return r.sample_rate;
    case kInfoBitsPerSample:
      return r.bits_per_sample;
    case kInfoBytesPerSample:
      return r.bytes_per_sample;
    case kInfoChannels:
      return r.channels;
    case kInfoBlockAlign:
      return r.block_align;
    case kInfoBlocksPerFrame:
      return r.blocks_per_frame;
    case kInfoFinalFrameBlocks:
      return r.final_frame_blocks;
    case kInfoTotalFrames:
      return r.total_frames;
    case kInfoWavHeaderBytes:
      return r.wav_header_bytes;
    case kInfoWavTerminatingBytes:
      return r.wav_terminating_bytes;
    // The record's 32-bit fields wrap (negative from 2 GiB on); the answers are exact.
    case kInfoWavDataBytes:
      return WavDataBytes();
    case kInfoWavTotalBytes:
      return WavDataBytes() + r.wav_terminating_bytes + std::max(r.wav_header_bytes, 0);
    case kInfoApeTotalBytes:
      return r.ape_total_bytes;
    case kInfoTotalBlocks:
      return r.total_blocks;
    case kInfoLengthMs:
      return r.length_ms;
    case kInfoAverageBitrate:
      return r.average_bitrate;
    case kInfoFrameBitrate:
      return FrameBitrate(index);
    case kInfoDecompressedBitrate:
      return r.sample_rate > 0 ? std::int64_t{r.sample_rate} * r.block_align * 8 / 1000 : 0;
    case kInfoSeekBit:
      // The table can hold fewer entries than the header declared, so the index is checked against
      // its real size as well.
      if (r.version > 3800 || index < 0 || index >= static_cast<std::int64_t>(r.total_frames) ||
          index >= static_cast<std::int64_t>(seek_bit_table_.size()))
        return 0;
      return seek_bit_table_[static_cast<std::size_t>(index)];
    case kInfoSeekByte:
      return SeekByte(index);
    case kInfoWavHeaderData:
      return CopyWavHeader(reinterpret_cast<void*>(arg1), arg2);
    case kInfoWavTerminatingData:
      return CopyTerminatingData(reinterpret_cast<void*>(arg1), arg2);
    case kInfoWaveFormatEx: {
      auto* format = reinterpret_cast<VXWaveFormatEx*>(arg1);
      if (!format) return kErrorUndefined;
      APE::FillWaveFormatEx(format, r.sample_rate, static_cast<std::int16_t>(r.bits_per_sample),
                            static_cast<std::int16_t>(r.channels));
      return 0;
    }
    case kInfoIOSource:
      return reinterpret_cast<std::intptr_t>(io_);
    case kInfoFrameBytes:
      return FrameBytes(index);
    case kInfoFrameBlocks:
      return FrameBlocks(index);
    case kInfoTagStore:
      // The caller gets a plain pointer while this object stays the owner, so it must not be
      // deleted or used after Close.
      return reinterpret_cast<std::intptr_t>(tag_store_.get());
    case kInfoIsLinkFile:
      return link_file_ ? 1 : 0;
    case kInfoStreamRecord:
      return reinterpret_cast<std::intptr_t>(&record_);
    default:
      return -1;
  }
}

}  // namespace APE
