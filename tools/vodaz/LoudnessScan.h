// Decoding inputs into the loudness meter: one thread through a decoder in order, or workers
// that measure the chunks of the files ahead of the caller, each chunk on a decoder and file
// handle of its own. The chunks' results are put together in order, so a scan with threads
// gives the bits of the scan without them. A chunk that meets a damaged frame (after which a
// decoder decodes differently), a stream older than version 3.93 (its frames are not decoded
// apart) and a file that changed meanwhile are scanned again by the caller in order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "codec/DecompressorBase.h"
#include "tools/vodaz/LoudnessMeter.h"
#include "tools/vodaz/Progress.h"

namespace vodaz_cli {

struct TrackScan {
  bool opened = false;  // false: `error` says why the input could not be decoded
  std::string error;
  PcmLayout layout;
  std::int64_t total_blocks = 0;
  std::int64_t done_blocks = 0;
  bool damaged = false;  // frames failed their check (and were measured as silence)
  std::int64_t failed_frame_count = 0;
  std::vector<std::int64_t> failed_frames;  // the first of them
  int decode_error = 0;                     // another decoder result that stopped the scan
  StreamMeasure measure;

  bool complete() const { return opened && !damaged && decode_error == 0 && done_blocks == total_blocks; }
  std::int64_t audio_ms() const { return layout.sample_rate > 0 ? done_blocks * 1000 / layout.sample_rate : 0; }
};

// The stream's PCM layout and block count as a decoder gives them.
PcmLayout LayoutOf(APE::CAPEDecompressorBase& decoder);

// Every block of the decoder's range, in order, into the meter; progress on the terminal under
// `label` unless it is empty. Throws Interrupted.
TrackScan ScanDecoder(APE::CAPEDecompressorBase& decoder, bool true_peak, const std::string& label);
// The same for the input at `path` (an APE or MAC file, or a link file's range).
TrackScan ScanPath(const std::string& path, bool true_peak, const std::string& label = "");

class ScanPool {
 public:
  ScanPool(const std::vector<std::string>& paths, int threads, bool true_peak);
  ~ScanPool();  // stops the workers, dropping what they have not handed over
  ScanPool(const ScanPool&) = delete;
  ScanPool& operator=(const ScanPool&) = delete;

  // Input `index`, as ScanPath gives it; calls take the inputs in increasing order, dropping
  // what is left of the ones before.
  TrackScan Scan(std::size_t index, const std::string& label = "");

 private:
  struct ChunkResult {
    bool usable = false;  // false: the caller scans the input itself
    ChunkMeasure measure;
  };
  struct Input {
    bool planned = false;
    bool dropped = false;
    std::unique_ptr<MeterPlan> plan;  // null: nothing for the workers
    std::int64_t next_chunk = 0;
    int working = 0;  // workers measuring one of its chunks (and maybe holding it open)
    std::map<std::int64_t, ChunkResult> done;
  };
  struct Worker;

  void Work();
  bool NextJob(std::size_t* input, std::int64_t* chunk);  // under the lock
  void Plan(std::size_t index);                           // under the lock
  void Drop(std::size_t index);                           // under the lock
  // Drops the input and waits until no worker holds it open (under `lock`).
  void Release(std::size_t index, std::unique_lock<std::mutex>& lock);
  ChunkResult MeasureChunk(Worker& worker, std::size_t input, std::int64_t chunk, const MeterPlan& plan);

  const std::vector<std::string> paths_;
  const bool true_peak_;
  std::vector<Input> inputs_;
  std::size_t dispatch_ = 0;
  std::size_t current_ = 0;
  int in_flight_ = 0;  // chunks handed out and not yet taken or dropped
  int limit_ = 0;
  bool stop_ = false;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable result_ready_;
  std::vector<std::thread> threads_;
};

}  // namespace vodaz_cli
