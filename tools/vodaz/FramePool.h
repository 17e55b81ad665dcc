// Threads that work ahead of a command's loop over its inputs (vodaz decode and verify -j N):
// the loop itself stays on the calling thread, in input order, and takes from the workers each
// input's file checks and its frames, decoded in chunks of whole frames by decoders of their
// own on file handles of their own. Work is handed out in input order and at most a few
// chunks per thread are waiting to be taken, so memory stays flat in the length of the files.
// The standard input, streams older than version 3.93 and the rest of a stream after its
// first failing frame (from then on each frame depends on the ones before it) are decoded by
// the calling thread, as with one thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "codec/APEBlockSource.h"
#include "codec/CIO.h"
#include "tools/vodaz/DecodeLoop.h"
#include "tools/vodaz/DecoderOpen.h"
#include "tools/vodaz/Progress.h"

namespace vodaz_cli {

// A block range of an input's stream instead of the one its file gives (the tracks of an
// image), and whether the file checks are made for it (once per image is enough).
struct PoolRange {
  std::int32_t start_block = -1;
  std::int32_t finish_block = -1;  // -1: the end
  bool checks = true;
};

class FramePool {
 public:
  // `threads` workers for `inputs`. `frames`: the frames are decoded too (not only checked,
  // as by verify --quick); `keep_pcm`: the caller takes their PCM (decode), else it is
  // dropped once checked (verify). `ranges`, when given, has one entry per input.
  FramePool(const std::vector<std::string>& inputs, int threads, bool frames, bool keep_pcm,
            std::vector<PoolRange> ranges = {});
  ~FramePool();  // stops the workers, dropping what they have not handed over
  FramePool(const FramePool&) = delete;
  FramePool& operator=(const FramePool&) = delete;

  // The calls below take the inputs in increasing index order; a call for an input drops
  // whatever is left of the inputs before it.

  // The results of CheckFile on input `index`, made by a worker; false when no worker made
  // them (the caller runs CheckFile itself).
  bool TakeChecks(std::size_t index, std::string* report, bool* md5_checked, bool* analysed);

  // Every block of input `index` as DecodeAll gives them from `decoder`, the caller's fresh
  // decoder over that input: the same PCM to `sink` in the same order, the same progress and
  // outcome. The workers' chunks are used while the stream allows; the rest is
  // decoded with `decoder`, whose failed frames then are those of the whole stream.
  DecodeOutcome Decode(std::size_t index, APE::IAPEBlockSource& decoder, Progress& progress, const PcmSink& sink);

 private:
  struct ChunkResult {
    bool usable = false;      // false: the caller decodes from this chunk on
    std::int64_t blocks = 0;  // decoded (fewer than the chunk's when the stream ends early)
    std::vector<std::uint8_t> pcm;
  };
  struct ChecksResult {
    bool made = false;  // false: the worker could not open the input
    std::string report;
    bool md5_checked = false;
    bool analysed = false;
  };
  struct Input {
    bool planned = false;
    bool dropped = false;         // nothing more of it is handed out or kept
    bool chunks_dropped = false;  // nor of its chunks
    // The plan: the checks, and the range [start, finish) of the stream (absolute blocks) in
    // chunks of `span` blocks counted from `base`, the frame boundary at or before start.
    bool checks_wanted = false;
    std::int64_t chunks = 0;
    std::int64_t base = 0, start = 0, finish = 0, span = 0, block_align = 0;
    // Handing out, and what waits to be taken.
    bool checks_handed = false;
    std::int64_t next_chunk = 0;
    std::optional<ChecksResult> checks;
    std::map<std::int64_t, ChunkResult> done;
  };
  struct Job {
    std::size_t input = 0;
    std::int64_t chunk = -1;  // -1: the checks
  };
  struct Worker;  // a worker's decoder, kept from chunk to chunk of one input

  void Work();
  // OpenFile, with the input's range when there is one.
  bool OpenInput(std::size_t index, OpenedApe* opened, std::string* error) const;
  std::optional<Job> NextJob();        // under the lock
  void Plan(std::size_t index);        // under the lock
  void Drop(std::size_t index);        // under the lock
  void DropChunks(std::size_t index);  // under the lock
  void Advance(std::size_t index);     // under the lock
  // Range-relative first block and block count of a chunk.
  static std::int64_t ChunkFirst(const Input& input, std::int64_t chunk);
  static std::int64_t ChunkBlocks(const Input& input, std::int64_t chunk);
  ChunkResult DecodeChunk(Worker& worker, const Job& job, const Input& plan);
  // Waits for `ready` (under `lock`), looking for interrupts meanwhile.
  template <class Ready>
  void WaitFor(std::unique_lock<std::mutex>& lock, Ready ready);

  const std::vector<std::string> paths_;
  const std::vector<PoolRange> ranges_;
  const bool frames_;
  const bool keep_pcm_;
  std::vector<Input> inputs_;
  std::size_t dispatch_ = 0;  // the input whose work is handed out next
  std::size_t current_ = 0;   // the caller's input
  int in_flight_ = 0;         // jobs handed out and not yet taken or dropped
  int limit_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable result_ready_;
  std::vector<std::thread> threads_;
};

// The calling thread's side for a command with or without a pool (null: one thread).
// CheckFile on input `index` opened on `io`, made by a worker when one did.
std::string CheckInput(FramePool* pool, std::size_t index, APE::CIO* io, bool* md5_checked, bool* analysed);
// DecodeAll, with the workers' help when there are any.
DecodeOutcome DecodeInput(FramePool* pool, std::size_t index, APE::IAPEBlockSource& decoder, Progress& progress,
                          const PcmSink& sink);

}  // namespace vodaz_cli
