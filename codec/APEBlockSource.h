// The decompressor interface both decoders implement: PCM blocks out, block-accurate seeks,
// and the stream queries (those of CAPEStreamInfo plus the 2000 series below).
#pragma once

#include <cstdint>
#include <memory>

#include "vo_daz/VXInterface.h"

namespace APE {

// Queries the decompressors answer themselves.
enum APEDecompressInfoId : int {
  kInfoCurrentBlock = 2000,      // current block - start block
  kInfoCurrentMs = 2001,         // current block (from the start of the file) in milliseconds
  kInfoTotalRangeBlocks = 2002,  // finish block - start block
  kInfoTotalRangeMs = 2003,
  kInfoCurrentBitrate = 2004,  // bitrate of the current frame
  kInfoAverageRangeBitrate = 2005,
  kInfoCurrentFrame = 2006,
};

// Slot order is fixed: Destroy, ReadBlocks, SeekToBlock, QueryInfo. No call throws.
class IAPEBlockSource {
 public:
  virtual void* Destroy(std::uint32_t flags) = 0;  // 0
  // Decodes up to `blocks` blocks into `destination` (blocks x block align bytes) and reports
  // how many arrived. 0, or the last error of the frames read (1009 after a frame that failed
  // twice and was replaced by silence).
  virtual int ReadBlocks(void* destination, std::int32_t blocks, std::int32_t* retrieved) = 0;  // 1
  // Moves to a block counted from the start of the range (clamped to the range).
  virtual int SeekToBlock(std::int32_t block) = 0;                                     // 2
  virtual std::int64_t QueryInfo(int id, std::intptr_t arg1, std::intptr_t arg2) = 0;  // 3

 protected:
  IAPEBlockSource() = default;
  ~IAPEBlockSource() = default;
  IAPEBlockSource(const IAPEBlockSource&) = delete;
  IAPEBlockSource& operator=(const IAPEBlockSource&) = delete;
};

using APEBlockSourcePtr = std::unique_ptr<IAPEBlockSource, VXReleaser>;

}  // namespace APE
