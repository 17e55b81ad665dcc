/*
 * Decodes streams into the loudness meter, either in one pass on the calling thread or through a
 * pool whose workers measure chunks ahead of the caller. Workers plan inputs, take chunks in input
 * and chunk order, measure them without the lock and store each result under its chunk number.
 * Scan collects the results in order and merges them; an input without a plan or with an unusable
 * chunk goes through the one-pass scan instead. The mutex guards the inputs, the dispatch position
 * and the count of chunks in flight. Scan expects rising indexes, because it drops the inputs
 * before the one it is given.
 */
#include "tools/vodaz/LoudnessScan.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "codec/APEFrameDecoder.h"
#include "codec/APEStreamInfo.h"
#include "codec/CodecErrors.h"
#include "codec/Decompressor.h"
#include "platform/platform.h"
#include "tools/vodaz/Command.h"
#include "tools/vodaz/DecoderOpen.h"

namespace vodaz_cli {
namespace {

// Blocks per decoder call.
constexpr std::int32_t kPieceBlocks = 16384;
// How far handing out may run ahead of the caller through inputs that give no work.
constexpr std::size_t kPlanAhead = 64;

}  // namespace

PcmLayout LayoutOf(APE::CAPEDecompressorBase& decoder) {
  PcmLayout layout;
  layout.sample_rate = decoder.QueryInfo(APE::kInfoSampleRate, 0, 0);
  layout.channels = static_cast<int>(decoder.QueryInfo(APE::kInfoChannels, 0, 0));
  layout.bits = static_cast<int>(decoder.QueryInfo(APE::kInfoBitsPerSample, 0, 0));
  return layout;
}

// A failed checksum only marks the scan as damaged and the blocks are still fed, so later audio
// keeps its place in the steps. Another error stops the loop before that piece is fed.
TrackScan ScanDecoder(APE::CAPEDecompressorBase& decoder, bool true_peak, const std::string& label) {
  TrackScan scan;
  scan.opened = true;
  scan.layout = LayoutOf(decoder);
  scan.total_blocks = decoder.QueryInfo(APE::kInfoTotalRangeBlocks, 0, 0);
  std::optional<Progress> progress;
  if (!label.empty()) progress.emplace(label, scan.total_blocks, scan.layout.sample_rate);
  const MeterPlan plan(scan.layout, scan.total_blocks);
  StreamMeter meter(plan, true_peak);
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kPieceBlocks) *
                                   static_cast<std::size_t>(scan.layout.block_align()));
  while (scan.done_blocks < scan.total_blocks) {
    CheckInterrupt();
    std::int32_t got = 0;
    const int result = decoder.ReadBlocks(buffer.data(), kPieceBlocks, &got);
    if (result == APE::kErrorInvalidChecksum) {
      scan.damaged = true;  // the frame came as silence
    } else if (result != APE::kErrorSuccess) {
      scan.decode_error = result;
      break;
    }
    // A read that gives no blocks would repeat forever. Leaving here keeps done_blocks below
    // total_blocks, so complete() is false.
    if (got <= 0) break;
    meter.Feed(buffer.data(), got);
    scan.done_blocks += got;
    if (progress) progress->Update(scan.done_blocks);
  }
  if (progress) progress->Clear();
  scan.failed_frame_count = decoder.failed_frame_count();
  scan.failed_frames = decoder.failed_frames();
  scan.measure = MergeChunks(scan.layout, meter.Finish());
  return scan;
}

TrackScan ScanPath(const std::string& path, bool true_peak, const std::string& label) {
  OpenedApe opened;
  TrackScan scan;
  if (!OpenDecoder(path, &opened, &scan.error)) return scan;
  return ScanDecoder(*opened.decoder, true_peak, label);
}

// ---- The workers ----

struct ScanPool::Worker {
  // The largest size_t means that no input is open; it matches no index, so the next chunk opens
  // its file.
  std::size_t input = static_cast<std::size_t>(-1);
  OpenedApe opened;
  std::vector<std::uint8_t> buffer;
};

ScanPool::ScanPool(const std::vector<std::string>& paths, int threads, bool true_peak)
    : paths_(paths), true_peak_(true_peak), inputs_(paths.size()) {
  // A chunk's result is a few kilobytes: a long queue rides out a slow chunk.
  limit_ = 8 * threads;
  // A thread may run Work as soon as it is made, so limit_ is set before this. With 4 threads
  // asked for, up to 32 chunks may be in flight.
  try {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
  } catch (const std::system_error&) {
    // Fewer threads than asked for; with none the caller does everything.
  }
}

ScanPool::~ScanPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock, so a worker cannot miss it between testing stop_ and starting to wait. A
    // worker in the middle of a chunk sees it before its next piece.
    stop_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void ScanPool::Plan(std::size_t index) {
  Input& input = inputs_[index];
  // Set before anything can fail, so an input is opened for planning once. Each early return
  // leaves the plan null, which sends the caller to ScanPath.
  input.planned = true;
  OpenedApe opened;
  std::string error;
  if (!OpenDecoder(paths_[index], &opened, &error)) return;  // the caller says why
  if (opened.decoder->QueryInfo(APE::kInfoFileVersion, 0, 0) < APE::kFrameDecoderFirstVersion) return;
  const std::int64_t total = opened.decoder->QueryInfo(APE::kInfoTotalRangeBlocks, 0, 0);
  if (total <= 0) return;
  input.plan = std::make_unique<MeterPlan>(LayoutOf(*opened.decoder), total);
}

bool ScanPool::NextJob(std::size_t* index, std::int64_t* chunk) {
  // Inputs without work are passed over, but no further than 64 from the caller's: with current_
  // at 0, dispatch_ stops at 64 until Scan moves on and wakes the workers.
  while (dispatch_ < inputs_.size() && dispatch_ < current_ + kPlanAhead) {
    Input& input = inputs_[dispatch_];
    if (!input.planned) Plan(dispatch_);
    if (!input.dropped && input.plan && input.next_chunk < input.plan->chunks()) {
      *index = dispatch_;
      *chunk = input.next_chunk++;
      return true;
    }
    ++dispatch_;
  }
  return false;
}

void ScanPool::Drop(std::size_t index) {
  Input& input = inputs_[index];
  if (input.dropped) return;
  input.dropped = true;
  // Only finished results are taken off the count here. With three waiting and a fourth still
  // being measured, this subtracts 3 and Work subtracts the last one when its worker returns.
  in_flight_ -= static_cast<int>(input.done.size());
  input.done.clear();
  work_ready_.notify_all();
}

ScanPool::ChunkResult ScanPool::MeasureChunk(Worker& worker, std::size_t index, std::int64_t chunk,
                                             const MeterPlan& plan) {
  ChunkResult result;
  // A worker keeps its decoder from chunk to chunk of one input, but not after a retried frame,
  // since the decoder may then decode differently from a fresh one.
  if (worker.input != index || !worker.opened.decoder || worker.opened.decoder->retried_frame() >= 0) {
    worker.input = static_cast<std::size_t>(-1);
    worker.opened = OpenedApe{};
    std::string error;
    if (!OpenDecoder(paths_[index], &worker.opened, &error)) return result;
    const PcmLayout layout = LayoutOf(*worker.opened.decoder);
    // The file changed since it was planned: the caller scans it.
    if (worker.opened.decoder->QueryInfo(APE::kInfoTotalRangeBlocks, 0, 0) != plan.total_blocks() ||
        layout.sample_rate != plan.layout().sample_rate || layout.channels != plan.layout().channels ||
        layout.bits != plan.layout().bits)
      return result;
    worker.input = index;
  }
  APE::CAPEDecompressorBase& decoder = *worker.opened.decoder;
  const std::int64_t from = plan.WarmupStart(chunk);
  // The next chunk's warm-up starts before the end of the last one, so a reused decoder normally
  // has to seek back.
  if (decoder.QueryInfo(APE::kInfoCurrentBlock, 0, 0) != from &&
      decoder.SeekToBlock(static_cast<std::int32_t>(from)) != APE::kErrorSuccess) {
    worker.input = static_cast<std::size_t>(-1);
    return result;
  }
  ChunkMeter meter(plan, chunk, true_peak_);
  worker.buffer.resize(static_cast<std::size_t>(kPieceBlocks) * static_cast<std::size_t>(plan.layout().block_align()));
  std::int64_t position = from;
  while (!meter.done()) {
    {
      // Looked at before every piece, so that Release and the destructor wait for about one
      // decoder call and not for a whole chunk.
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_ || inputs_[index].dropped) return result;
    }
    // Ends the last read exactly at the chunk's end; the cap at kPieceBlocks also makes the count
    // fit 32 bits.
    const auto wanted =
        static_cast<std::int32_t>(std::min<std::int64_t>(plan.ChunkEnd(chunk) - position, kPieceBlocks));
    std::int32_t got = 0;
    // A damaged frame: the caller meets it in its own scan, which decides what it means.
    if (decoder.ReadBlocks(worker.buffer.data(), wanted, &got) != APE::kErrorSuccess || got <= 0 ||
        decoder.retried_frame() >= 0)
      return result;
    meter.Feed(worker.buffer.data(), position, got);
    position += got;
  }
  result.measure = meter.Finish();
  result.usable = true;
  return result;
}

void ScanPool::Work() {
  Worker worker;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    std::size_t index = 0;
    std::int64_t chunk = 0;
    bool have = false;
    // The limit is tested first because NextJob already hands the chunk out. Chunks go out in the
    // order Scan takes them, so a full queue already holds the one it waits for and cannot block
    // it.
    while (!stop_ && !(in_flight_ < limit_ && (have = NextJob(&index, &chunk)))) {
      // No file stays open while the caller may be writing its tag (Windows refuses a writer
      // while another handle reads): an idle worker closes its input, under the lock, so it
      // is closed before the caller can take the last chunk.
      worker = Worker{};
      work_ready_.wait(lock);
    }
    if (stop_) return;
    // The old input's working count is already down, so its file must be closed before the lock is
    // let go, or Release could return while it is still open.
    if (worker.input != index) worker = Worker{};
    ++in_flight_;
    ++inputs_[index].working;
    const MeterPlan& plan = *inputs_[index].plan;  // a plan does not change once made
    lock.unlock();
    ChunkResult result;
    try {
      result = MeasureChunk(worker, index, chunk, plan);
    } catch (...) {
      // Out of memory or the like: the caller scans this input itself.
      result = ChunkResult{};
      worker = Worker{};
    }
    lock.lock();
    Input& input = inputs_[index];
    --input.working;  // its file is closed before the lock is let go, unless it takes another of its chunks
    result_ready_.notify_all();
    if (input.dropped) {
      --in_flight_;
      work_ready_.notify_all();
      continue;
    }
    // An unusable result is stored too: Scan waits for this very chunk number and would otherwise
    // wait forever.
    input.done.emplace(chunk, std::move(result));
    result_ready_.notify_all();
  }
}

// Needs the lock held and returns with it held; the wait lets it go so that workers can finish.
void ScanPool::Release(std::size_t index, std::unique_lock<std::mutex>& lock) {
  Drop(index);
  while (inputs_[index].working > 0) result_ready_.wait_for(lock, std::chrono::milliseconds(100));
}

TrackScan ScanPool::Scan(std::size_t index, const std::string& label) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Moving current_ also moves the planning window, so the workers are woken below.
  for (; current_ < index; ++current_) Drop(current_);
  Input& input = inputs_[index];
  if (!input.planned) Plan(index);
  work_ready_.notify_all();
  if (threads_.empty() || !input.plan) {
    Drop(index);
    lock.unlock();
    return ScanPath(paths_[index], true_peak_, label);
  }
  const MeterPlan& plan = *input.plan;
  std::optional<Progress> progress;
  if (!label.empty()) progress.emplace(label, plan.total_blocks(), plan.layout().sample_rate);
  std::vector<ChunkMeasure> chunks;
  for (std::int64_t k = 0; k < plan.chunks(); ++k) {
    while (input.done.count(k) == 0) {
      // The time limit lets the loop notice an interrupt even when no worker reports anything.
      result_ready_.wait_for(lock, std::chrono::milliseconds(100));
      if (vxplat::InterruptCaught() != 0) {
        Drop(index);
        throw Interrupted{};
      }
    }
    auto node = input.done.extract(k);
    --in_flight_;
    work_ready_.notify_all();
    if (!node.mapped().usable) {
      // One unusable chunk discards the chunks already collected. The workers let go of the file
      // first, then the whole input is decoded again in order.
      Release(index, lock);
      lock.unlock();
      if (progress) progress->Clear();
      return ScanPath(paths_[index], true_peak_, label);
    }
    chunks.push_back(std::move(node.mapped().measure));
    if (progress) progress->Update(plan.ChunkEnd(k));
  }
  Release(index, lock);
  lock.unlock();
  if (progress) progress->Clear();
  TrackScan scan;
  scan.opened = true;
  scan.layout = plan.layout();
  // Every chunk was usable here, so all blocks count as done and complete() is true.
  scan.total_blocks = scan.done_blocks = plan.total_blocks();
  scan.measure = MergeChunks(plan.layout(), chunks);
  return scan;
}

}  // namespace vodaz_cli
