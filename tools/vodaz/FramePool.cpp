#include "tools/vodaz/FramePool.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "codec/APEFrameDecoder.h"
#include "codec/APEStreamInfo.h"
#include "codec/BlockRange.h"
#include "codec/CodecErrors.h"
#include "codec/Decompressor.h"
#include "tools/vodaz/Command.h"
#include "tools/vodaz/DecoderOpen.h"

namespace vodaz_cli {
namespace {

// Chunks hold whole frames and at least this many blocks, so that handing them over costs
// little against decoding them.
constexpr std::int64_t kChunkMinBlocks = 16384;
// Blocks a worker decodes per call, between looks at the stop flag.
constexpr std::int32_t kPieceBlocks = 16384;
// How far handing out may run ahead of the caller through inputs that give no work.
constexpr std::size_t kPlanAhead = 64;

}  // namespace

struct FramePool::Worker {
  std::size_t input = static_cast<std::size_t>(-1);
  OpenedApe opened;
  std::vector<std::uint8_t> scratch;
};

FramePool::FramePool(const std::vector<std::string>& inputs, int threads, bool frames, bool keep_pcm,
                     std::vector<PoolRange> ranges)
    : paths_(inputs), ranges_(std::move(ranges)), frames_(frames), keep_pcm_(keep_pcm), inputs_(inputs.size()) {
  // Chunks that keep their PCM: two per thread, one being decoded and one waiting to be taken.
  // Without PCM a chunk's result is a few bytes: a longer queue rides out a slow chunk.
  limit_ = keep_pcm ? 2 * threads + 1 : 8 * threads;
  try {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
  } catch (const std::system_error&) {
    // Fewer threads than asked for; with none the caller does everything.
  }
}

FramePool::~FramePool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

bool FramePool::OpenInput(std::size_t index, OpenedApe* opened, std::string* error) const {
  if (!OpenFile(paths_[index], opened, error)) return false;
  if (index < ranges_.size()) {
    opened->start_block = ranges_[index].start_block;
    opened->finish_block = ranges_[index].finish_block;
  }
  return true;
}

void FramePool::Plan(std::size_t index) {
  Input& input = inputs_[index];
  input.planned = true;
  const std::string& path = paths_[index];
  if (path == "-") return;  // read once, by the caller
  OpenedApe opened;
  std::string error;
  if (!OpenInput(index, &opened, &error)) return;  // the caller says why
  input.checks_wanted = index >= ranges_.size() || ranges_[index].checks;
  if (!frames_) return;
  int code = 0;
  APE::CAPEStreamInfo info(opened.io.get(), nullptr, &code);
  if (code != APE::kErrorSuccess) return;
  const std::int64_t version = info.QueryInfo(APE::kInfoFileVersion);
  const std::int64_t frame_blocks = info.QueryInfo(APE::kInfoBlocksPerFrame);
  if (version < APE::kFrameDecoderFirstVersion || version > APE::kNewestVersion || frame_blocks < 1) return;
  // A chunk holds whole frames: a frame longer than any the stream's bytes can code (it fails
  // as damaged) would take its claimed length in memory per chunk. The caller's decoder takes
  // such a stream in pieces of its own.
  if (frame_blocks > APE::MaxFrameBlocksHeld(info)) return;
  APE::CBlockRange range;
  range.Set(info, opened.start_block, opened.finish_block);
  if (range.blocks() <= 0) return;
  input.start = range.start();
  input.finish = range.finish();
  input.span = frame_blocks * ((kChunkMinBlocks + frame_blocks - 1) / frame_blocks);
  input.base = input.start / frame_blocks * frame_blocks;
  input.chunks = (input.finish - input.base + input.span - 1) / input.span;
  input.block_align = info.QueryInfo(APE::kInfoBlockAlign);
}

std::int64_t FramePool::ChunkFirst(const Input& input, std::int64_t chunk) {
  return std::max(input.base + chunk * input.span, input.start) - input.start;
}

std::int64_t FramePool::ChunkBlocks(const Input& input, std::int64_t chunk) {
  return std::min(input.base + (chunk + 1) * input.span, input.finish) - input.start - ChunkFirst(input, chunk);
}

std::optional<FramePool::Job> FramePool::NextJob() {
  while (dispatch_ < inputs_.size() && dispatch_ < current_ + kPlanAhead) {
    Input& input = inputs_[dispatch_];
    if (!input.planned) Plan(dispatch_);
    if (!input.dropped && input.checks_wanted && !input.checks_handed) {
      input.checks_handed = true;
      return Job{dispatch_, -1};
    }
    if (!input.chunks_dropped && input.next_chunk < input.chunks) return Job{dispatch_, input.next_chunk++};
    ++dispatch_;
  }
  return std::nullopt;
}

void FramePool::DropChunks(std::size_t index) {
  Input& input = inputs_[index];
  if (input.chunks_dropped) return;
  input.chunks_dropped = true;
  in_flight_ -= static_cast<int>(input.done.size());
  input.done.clear();
  work_ready_.notify_all();
}

void FramePool::Drop(std::size_t index) {
  DropChunks(index);
  Input& input = inputs_[index];
  if (input.dropped) return;
  input.dropped = true;
  if (input.checks) --in_flight_;
  input.checks.reset();
}

void FramePool::Advance(std::size_t index) {
  for (; current_ < index; ++current_) Drop(current_);
  if (!inputs_[index].planned) Plan(index);
  work_ready_.notify_all();
}

FramePool::ChunkResult FramePool::DecodeChunk(Worker& worker, const Job& job, const Input& plan) {
  ChunkResult result;
  const std::int64_t first = ChunkFirst(plan, job.chunk);
  const std::int64_t blocks = ChunkBlocks(plan, job.chunk);
  const std::int64_t align = plan.block_align;
  // A decoder that used its retry decodes differently from then on: a fresh one for the next
  // chunk (the caller will not take this input's chunks after this one anyway).
  if (worker.input != job.input || !worker.opened.decoder || worker.opened.decoder->retried_frame() >= 0) {
    worker.input = static_cast<std::size_t>(-1);
    worker.opened = OpenedApe{};
    std::string error;
    if (!OpenInput(job.input, &worker.opened, &error) || !BuildDecoder(&worker.opened, &error)) return result;
    // The file changed since it was planned: the caller decodes it.
    if (worker.opened.decoder->QueryInfo(APE::kInfoTotalRangeBlocks, 0, 0) != plan.finish - plan.start ||
        worker.opened.decoder->QueryInfo(APE::kInfoBlockAlign, 0, 0) != align)
      return result;
    worker.input = job.input;
  }
  APE::CAPEDecompressorBase& decoder = *worker.opened.decoder;
  if (decoder.QueryInfo(APE::kInfoCurrentBlock, 0, 0) != first &&
      decoder.SeekToBlock(static_cast<std::int32_t>(first)) != APE::kErrorSuccess) {
    worker.input = static_cast<std::size_t>(-1);
    return result;
  }
  std::uint8_t* out = nullptr;
  if (keep_pcm_) {
    result.pcm.resize(static_cast<std::size_t>(blocks * align));
  } else {
    worker.scratch.resize(static_cast<std::size_t>(std::min<std::int64_t>(blocks, kPieceBlocks) * align));
    out = worker.scratch.data();
  }
  while (result.blocks < blocks) {
    if (stop_) return result;
    const auto wanted = static_cast<std::int32_t>(std::min<std::int64_t>(blocks - result.blocks, kPieceBlocks));
    std::int32_t got = 0;
    if (keep_pcm_) out = result.pcm.data() + result.blocks * align;
    // Any other result than success (a frame that failed twice) comes after a retry, which
    // the caller meets in its own decoder.
    if (decoder.ReadBlocks(out, wanted, &got) != APE::kErrorSuccess) return result;
    if (got <= 0) break;
    result.blocks += got;
  }
  if (decoder.retried_frame() >= 0) return result;
  result.pcm.resize(static_cast<std::size_t>(result.blocks * align));
  result.usable = true;
  return result;
}

void FramePool::Work() {
  Worker worker;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    std::optional<Job> job;
    while (!stop_ && !(in_flight_ < limit_ && (job = NextJob()))) work_ready_.wait(lock);
    if (stop_) return;
    ++in_flight_;
    const Input& plan = inputs_[job->input];  // the plan does not change once made
    lock.unlock();
    ChecksResult checks;
    ChunkResult chunk;
    try {
      if (job->chunk < 0) {
        OpenedApe opened;
        std::string error;
        checks.made = OpenInput(job->input, &opened, &error);
        if (checks.made) checks.report = CheckFile(opened.io.get(), &checks.md5_checked, &checks.analysed);
      } else {
        chunk = DecodeChunk(worker, *job, plan);
      }
    } catch (...) {
      // Out of memory or the like: the caller does this part itself.
      checks = ChecksResult{};
      chunk = ChunkResult{};
      worker = Worker{};
    }
    lock.lock();
    Input& input = inputs_[job->input];
    if (job->chunk < 0 ? input.dropped : input.chunks_dropped) {
      --in_flight_;
      work_ready_.notify_all();
      continue;
    }
    if (job->chunk < 0)
      input.checks = std::move(checks);
    else
      input.done.emplace(job->chunk, std::move(chunk));
    result_ready_.notify_all();
  }
}

template <class Ready>
void FramePool::WaitFor(std::unique_lock<std::mutex>& lock, Ready ready) {
  while (!ready()) {
    result_ready_.wait_for(lock, std::chrono::milliseconds(100));
    CheckInterrupt();
  }
}

bool FramePool::TakeChecks(std::size_t index, std::string* report, bool* md5_checked, bool* analysed) {
  if (threads_.empty()) return false;
  std::unique_lock<std::mutex> lock(mutex_);
  Advance(index);
  Input& input = inputs_[index];
  if (input.dropped || !input.checks_wanted) return false;
  WaitFor(lock, [&] { return input.checks.has_value(); });
  ChecksResult checks = std::move(*input.checks);
  input.checks.reset();
  input.checks_wanted = false;
  --in_flight_;
  work_ready_.notify_all();
  if (!checks.made) return false;
  *report = std::move(checks.report);
  if (md5_checked) *md5_checked = checks.md5_checked;
  if (analysed) *analysed = checks.analysed;
  return true;
}

DecodeOutcome FramePool::Decode(std::size_t index, APE::IAPEBlockSource& decoder, Progress& progress,
                                const PcmSink& sink) {
  if (threads_.empty()) return DecodeAll(decoder, progress, sink);
  std::unique_lock<std::mutex> lock(mutex_);
  Advance(index);
  Input& input = inputs_[index];
  DecodeOutcome outcome;
  outcome.total_blocks = decoder.QueryInfo(APE::kInfoTotalRangeBlocks, 0, 0);
  const std::int64_t align = decoder.QueryInfo(APE::kInfoBlockAlign, 0, 0);
  if (input.chunks_dropped || input.chunks == 0 || outcome.total_blocks != input.finish - input.start ||
      align != input.block_align) {
    DropChunks(index);
    lock.unlock();
    return DecodeAll(decoder, progress, sink);
  }
  for (std::int64_t k = 0; k < input.chunks; ++k) {
    WaitFor(lock, [&] { return input.done.count(k) != 0; });
    auto node = input.done.extract(k);
    ChunkResult& chunk = node.mapped();
    --in_flight_;
    work_ready_.notify_all();
    if (!chunk.usable) {
      // From here on the caller's decoder, fresh at this chunk's first block (a frame
      // boundary, or the range's start) as the stream's one decoder would be there.
      DropChunks(index);
      lock.unlock();
      const std::int64_t first = ChunkFirst(input, k);
      if (first > 0) {
        const int code = decoder.SeekToBlock(static_cast<std::int32_t>(first));
        if (code != APE::kErrorSuccess) {
          outcome.error = code;
          progress.Clear();
          return outcome;
        }
      }
      DecodeRest(decoder, progress, sink, &outcome);
      return outcome;
    }
    lock.unlock();
    CheckInterrupt();
    if (keep_pcm_ && chunk.blocks > 0) sink(chunk.pcm.data(), chunk.pcm.size());
    outcome.done_blocks += chunk.blocks;
    progress.Update(outcome.done_blocks);
    lock.lock();
    if (chunk.blocks < ChunkBlocks(input, k)) break;  // the stream ended early
  }
  DropChunks(index);
  lock.unlock();
  progress.Clear();
  return outcome;
}

std::string CheckInput(FramePool* pool, std::size_t index, APE::CIO* io, bool* md5_checked, bool* analysed) {
  std::string report;
  if (pool && pool->TakeChecks(index, &report, md5_checked, analysed)) return report;
  return CheckFile(io, md5_checked, analysed);
}

DecodeOutcome DecodeInput(FramePool* pool, std::size_t index, APE::IAPEBlockSource& decoder, Progress& progress,
                          const PcmSink& sink) {
  return pool ? pool->Decode(index, decoder, progress, sink) : DecodeAll(decoder, progress, sink);
}

}  // namespace vodaz_cli
