// The container reader: finds the APE data, parses either header layout, loads the seek table
// and the stored WAV header, and answers every stream property through numbered queries.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "codec/CIO.h"

namespace APE {

class CAPETagStore;

// Query ids of the stream information (the decompressors add the 2000 series).
enum APEInfoId : int {
  kInfoFileVersion = 1000,
  kInfoCompressionLevel = 1001,
  kInfoFormatFlags = 1002,
  kInfoSampleRate = 1003,
  kInfoBitsPerSample = 1004,
  kInfoBytesPerSample = 1005,
  kInfoChannels = 1006,
  kInfoBlockAlign = 1007,
  kInfoBlocksPerFrame = 1008,
  kInfoFinalFrameBlocks = 1009,
  kInfoTotalFrames = 1010,
  kInfoWavHeaderBytes = 1011,
  kInfoWavTerminatingBytes = 1012,
  kInfoWavDataBytes = 1013,
  kInfoWavTotalBytes = 1014,
  kInfoApeTotalBytes = 1015,
  kInfoTotalBlocks = 1016,
  kInfoLengthMs = 1017,
  kInfoAverageBitrate = 1018,
  kInfoFrameBitrate = 1019,  // argument 1: frame index
  kInfoDecompressedBitrate = 1020,
  kInfoPeakLevel = 1021,           // not supported: -1
  kInfoSeekBit = 1022,             // argument 1: frame index
  kInfoSeekByte = 1023,            // argument 1: frame index
  kInfoWavHeaderData = 1024,       // argument 1: buffer, argument 2: capacity in bytes
  kInfoWavTerminatingData = 1025,  // argument 1: buffer, argument 2: capacity in bytes
  kInfoWaveFormatEx = 1026,        // argument 1: VXWaveFormatEx*
  kInfoIOSource = 1027,
  kInfoFrameBytes = 1028,   // argument 1: frame index
  kInfoFrameBlocks = 1029,  // argument 1: frame index
  kInfoTagStore = 1030,
  kInfoIsLinkFile = 1031,
  kInfoStreamRecord = 3000,
};

// Format flags of the header word.
inline constexpr std::uint16_t kFormatFlag8Bit = 1;
inline constexpr std::uint16_t kFormatFlagCRC = 2;
inline constexpr std::uint16_t kFormatFlagHasPeakLevel = 4;
inline constexpr std::uint16_t kFormatFlag24Bit = 8;
inline constexpr std::uint16_t kFormatFlagHasSeekElements = 16;
inline constexpr std::uint16_t kFormatFlagCreateWavHeader = 32;

inline constexpr std::uint32_t kDescriptorBytes = 52;
inline constexpr int kFirstDescriptorVersion = 3980;          // the current layout, with a descriptor block
inline constexpr std::uint32_t kMaxWavHeaderBytes = 1048576;  // larger stored headers are refused
inline constexpr int kMaxChannels = 32;                       // the container's own limit

// Every value the analysis derives; the 23 fields in this order are what query 3000 exposes.
struct StreamInfoRecord {
  std::int32_t version;
  std::int32_t compression_level;
  std::int32_t format_flags;
  std::uint32_t total_frames;
  std::uint32_t blocks_per_frame;
  std::uint32_t final_frame_blocks;
  std::int32_t channels;
  std::int32_t sample_rate;
  std::int32_t bits_per_sample;
  std::int32_t bytes_per_sample;
  std::int32_t block_align;
  std::int32_t wav_header_bytes;
  std::int32_t wav_data_bytes;  // 32-bit: wraps for very long files
  std::uint32_t wav_terminating_bytes;
  std::int32_t wav_total_bytes;
  std::uint32_t ape_total_bytes;  // size of the whole source
  std::int32_t total_blocks;
  std::int32_t length_ms;
  std::int32_t average_bitrate;       // kbit/s
  std::int32_t decompressed_bitrate;  // kbit/s
  std::int32_t junk_header_bytes;
  std::int32_t seek_table_elements;
  std::int32_t terminating_data_adjusted;
};

class CAPEStreamInfo {
 public:
  // Analyses the source. The source is borrowed and must outlive this object. A tag store
  // handed in is taken over in every case (also when the analysis fails); otherwise one is
  // created on the same source. *error: 0, or 1002 whenever the analysis fails.
  CAPEStreamInfo(CIO* io, CAPETagStore* tag_store, int* error);
  ~CAPEStreamInfo();
  CAPEStreamInfo(const CAPEStreamInfo&) = delete;
  CAPEStreamInfo& operator=(const CAPEStreamInfo&) = delete;

  // Releases the tables and the tag store; the record reads zeros afterwards.
  void Close();

  std::int64_t QueryInfo(int id, std::intptr_t arg1 = 0, std::intptr_t arg2 = 0) const;

  bool IsAnalysed() const { return analysed_; }
  const StreamInfoRecord& record() const { return record_; }
  CIO* io() const { return io_; }
  CAPETagStore* tag_store() const { return tag_store_.get(); }

  // Seek table entries actually read from the file (a truncated table holds fewer than the
  // header promises); a frame without one cannot be located.
  std::int32_t SeekEntriesRead() const { return static_cast<std::int32_t>(seek_table_.size()); }
  bool HasSeekEntry(std::int64_t frame) const {
    return frame >= 0 && frame < static_cast<std::int64_t>(record_.total_frames) &&
           frame < static_cast<std::int64_t>(seek_table_.size());
  }
  // Where the header says the frame data and the terminating data end: no tag starts before
  // it (for the layout before 3980, which gives no frame data size, the last frame's start
  // from the seek table plus its check word and the terminating data).
  std::int64_t AudioEnd() const;
  // The total frames the header states. More than total frames (query 1010) when the seek
  // table or the file's bytes cannot hold that many: the count is cut to the frames present.
  std::uint32_t HeaderTotalFrames() const { return header_total_frames_; }

  // Bytes at the end of the source that belong to tags (0 without a tag store).
  std::int64_t TagBytes() const;
  // Absolute position beyond which no frame data lies: source size minus terminating data
  // and tags, never below the tags' start; 0 for an empty source (no limit).
  std::int64_t DataEnd() const;

  // The descriptor block as read (current layout only), with adjusted terminating bytes.
  const std::array<std::uint8_t, kDescriptorBytes>& descriptor() const { return descriptor_; }

 private:
  struct Deleter {
    void operator()(CAPETagStore* store) const;
  };

  int Analyse();
  int FindDescriptor();
  int ParseCurrent();
  int ParseLegacy();
  void DeriveValues();
  int CheckTotalBlocks() const;
  void ClampFramesToFile(std::int64_t frames_start);
  void CheckTerminatingData();
  std::int64_t FrameBytes(std::int64_t frame) const;
  std::int64_t FrameBlocks(std::int64_t frame) const;
  std::int64_t WavDataBytes() const;
  std::int64_t SeekByte(std::int64_t frame) const;
  std::int64_t FrameBitrate(std::int64_t frame) const;
  std::int64_t CopyWavHeader(void* buffer, std::int64_t capacity) const;
  std::int64_t CopyTerminatingData(void* buffer, std::int64_t capacity) const;

  CIO* io_ = nullptr;
  bool analysed_ = false;
  bool link_file_ = false;  // nothing sets it: query 1031 answers 0
  StreamInfoRecord record_{};
  std::uint32_t header_total_frames_ = 0;
  std::int64_t frames_start_ = 0;  // the end of the header and its tables
  std::vector<std::uint32_t> seek_table_;
  std::vector<std::uint8_t> seek_bit_table_;
  std::vector<std::uint8_t> wav_header_;
  std::array<std::uint8_t, kDescriptorBytes> descriptor_{};
  bool has_descriptor_ = false;
  // Descriptor fields the terminating-data check uses.
  std::uint32_t desc_descriptor_bytes_ = 0, desc_header_bytes_ = 0, desc_seek_table_bytes_ = 0;
  std::uint32_t desc_wav_header_bytes_ = 0, desc_frame_data_bytes_ = 0;
  std::unique_ptr<CAPETagStore, Deleter> tag_store_;
};

}  // namespace APE
