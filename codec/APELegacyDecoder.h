// The decompressor of files before version 3930: whole frames at a time, one residual array
// per channel, turned into channel values by the inverse filter of the level and version.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec/APEStreamInfo.h"
#include "codec/BitStreamReader.h"
#include "codec/BlockRange.h"
#include "codec/DecompressorBase.h"
#include "codec/LegacyUnpredictors.h"
#include "vo_daz/vo_daz.h"

namespace APE {

// The newest version this decoder takes; the frame decoder starts at 3930.
inline constexpr int kLegacyMaxVersion = 3920;

// Whether files of this version and compression level can be decoded. Level 3000 from 3600
// and level 4000 from 3600 use filters whose arithmetic is not known here; they are refused
// (error -1) rather than decoded into noise.
bool LegacyCombinationSupported(int version, int level);

// What the tools say about a refused combination.
inline constexpr char kLegacyUnsupportedText[] = "this version and compression level combination cannot be decoded";
// The text with the file's values, e.g. "version 3.80 at compression level 3000: this version
// and compression level combination cannot be decoded".
std::string DescribeLegacyUnsupported(int version, int level);

class CAPELegacyDecoder;

// Decodes one frame at a time into PCM bytes: positions the entropy reader, reads the check
// word, decodes each channel, converts to PCM and verifies the frame.
class CLegacyFrameCore {
 public:
  explicit CLegacyFrameCore(CAPEStreamInfo* info) : info_(info) {}
  CLegacyFrameCore(const CLegacyFrameCore&) = delete;
  CLegacyFrameCore& operator=(const CLegacyFrameCore&) = delete;

  // 0, kErrorNoSource without a stream or source, kErrorOutOfMemory, or the reader's set-up
  // error. Never throws.
  int Initialise();

  // Decodes frame `index` into `destination` (blocks per frame x block align bytes). Returns
  // the blocks decoded, 0 past the last frame, -1 when the frame fails. Never throws.
  std::int32_t DecodeFrame(std::int64_t index, std::uint8_t* destination);

 private:
  // Positions the reader at frame `index`, continuing from frame `previous` (-1: none) when
  // it directly follows.
  bool PositionAfter(std::int64_t previous, std::int64_t index);
  void DecodeChannel(std::int32_t* channel, std::int32_t blocks, std::int64_t frame_bytes,
                     const CLegacyUnpredictor& unpredictor);
  // Writes the PCM bytes of the frame and returns the additive checksum.
  std::uint32_t ConvertToPCM(std::int32_t blocks, std::uint8_t* destination) const;

  CAPEStreamInfo* info_;
  std::unique_ptr<CBitStreamReader> reader_;
  CLegacyUnpredictor unpredictor_x_, unpredictor_y_;
  std::vector<std::int32_t> x_, y_, work_;
  std::int64_t last_frame_ = -1;
  int version_ = 0;
  int level_ = 0;
  int channels_ = 0;
  int bits_ = 0;
  std::uint32_t format_flags_ = 0;
  std::uint32_t blocks_per_frame_ = 0;
};

class CAPELegacyDecoder final : public CAPEDecompressorBase {
 public:
  // Takes over `info` in every case. *error: 0; -1 for a version above 3920 or a refused
  // version and level combination; kErrorInvalidInput for a block align outside 1 to 32.
  CAPELegacyDecoder(CAPEStreamInfo* info, int* error, std::int32_t start_block, std::int32_t finish_block);
  ~CAPELegacyDecoder();
  VX_IMPLEMENT_DESTROY(CAPELegacyDecoder)

  int ReadBlocks(void* destination, std::int32_t blocks, std::int32_t* retrieved) override;
  int SeekToBlock(std::int32_t block) override;
  std::int64_t QueryInfo(int id, std::intptr_t arg1, std::intptr_t arg2) override;

 private:
  int Initialise();
  // 0 once initialised, else the error that stops every read and seek (initialising first).
  int Ready();

  std::unique_ptr<CAPEStreamInfo> info_;
  std::int32_t block_align_ = 0;
  CBlockRange range_;
  std::int64_t current_ = 0;  // absolute
  std::int64_t next_frame_ = 0;
  std::vector<std::uint8_t> buffer_;  // decoded PCM not yet handed out sits at the front
  std::size_t buffered_ = 0;
  std::unique_ptr<CLegacyFrameCore> core_;
  bool initialised_ = false;
  int init_error_ = 0;
};

}  // namespace APE
