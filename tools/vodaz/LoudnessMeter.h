// The loudness meter of vodaz replaygain: integrated loudness after ITU-R BS.1770-4 (K-weighting,
// 400 ms blocks every 100 ms, absolute gate -70 LUFS, relative gate -10 LU, the channel weights
// of the standard) and the sample and 4x oversampled true peaks.
//
// A stream is measured in chunks of a fixed length counted from its first block. Each chunk's
// filters start at rest a short warm-up before the chunk (long enough for the K-weighting's
// memory to decay far below a double's resolution), so a chunk can be measured on its own by
// any thread and the chunks' results, put together in order, are the same to the last bit
// whether one thread measured them in sequence or many in any order. Only IEEE-754 basic
// operations are used (the few transcendental values come from our own series, not the C
// library), so the native and the Windows builds give the same bits too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vodaz_cli {

// Transcendental functions from basic arithmetic only, correct to a few units in the last
// place, and the same on every platform (the C libraries' differ in the last bits).
double PortableLog(double x);  // x > 0
double PortableExp(double x);
double PortableLog10(double x);
double PortablePow(double base, double exponent);  // base > 0
double PortableSin(double x);
double PortableCos(double x);
double PortableTan(double x);

// A second-order section, y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2.
struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};
// The two K-weighting stages (the head's high shelf, then the high-pass) for any sample rate,
// from their analogue prototypes. A stage whose corner lies at or above the Nyquist frequency
// passes the signal unchanged.
Biquad KWeightingShelf(double sample_rate);
Biquad KWeightingHighPass(double sample_rate);

// BS.1770's weight of each channel in WAV order: 1.0 for the front and centre channels, 1.41
// for the surround pair (the back pair of 4 to 6 channels, the side pair of 7 and 8), 0 for
// the low-frequency channel (the fourth of 6 to 8 channels).
std::vector<double> ChannelWeights(int channels);

struct PcmLayout {
  std::int64_t sample_rate = 44100;
  int channels = 2;
  int bits = 16;  // 8 (unsigned), 16, 24 or 32 (signed), little-endian, interleaved
  int block_align() const { return channels * (bits / 8); }
};

// How a stream of `total_blocks` is cut: 100 ms steps (a 400 ms block is four steps), chunks
// of whole steps, each with its warm-up before it. Positions count from the stream's start.
class MeterPlan {
 public:
  MeterPlan(const PcmLayout& layout, std::int64_t total_blocks, std::int64_t chunk_steps = kDefaultChunkSteps);

  static constexpr std::int64_t kDefaultChunkSteps = 600;  // 60 s
  static constexpr std::int64_t kWarmupSteps = 5;          // 0.5 s
  // Zero samples after the stream's end that the true-peak filter is run over.
  static constexpr std::int64_t kTrueTailBlocks = 12;

  const PcmLayout& layout() const { return layout_; }
  std::int64_t total_blocks() const { return total_; }
  std::int64_t step_blocks() const { return step_; }
  std::int64_t chunks() const { return chunks_; }
  std::int64_t ChunkStart(std::int64_t chunk) const;
  std::int64_t ChunkEnd(std::int64_t chunk) const;
  std::int64_t WarmupStart(std::int64_t chunk) const;

 private:
  PcmLayout layout_;
  std::int64_t total_ = 0;
  std::int64_t step_ = 1;
  std::int64_t chunk_blocks_ = 1;
  std::int64_t chunks_ = 0;
};

// What one chunk gives the merge.
struct ChunkMeasure {
  std::vector<double> steps;      // per whole step of the chunk: sum over channels of weight x sum of squares
  std::uint32_t sample_peak = 0;  // the largest sample magnitude, in units of the format's LSB
  double true_peak = 0;           // the largest magnitude of the oversampled signal, full scale 1.0
};

// Measures one chunk of a plan from the PCM of [WarmupStart, ChunkEnd), fed in order in
// pieces of any size (blocks outside that span are ignored).
class ChunkMeter {
 public:
  ChunkMeter(const MeterPlan& plan, std::int64_t chunk, bool true_peak);

  std::int64_t chunk() const { return chunk_; }
  // The next block the meter wants; ChunkEnd when it has all it needs.
  std::int64_t position() const { return position_; }
  bool done() const { return position_ >= end_; }
  // PCM of blocks [first, first + blocks) in the layout's format.
  void Feed(const std::uint8_t* pcm, std::int64_t first, std::int64_t blocks);
  // Once done: the chunk's measure (the last chunk runs the true-peak filter out first).
  ChunkMeasure Finish();

 private:
  // K-weighting and the step sums (the interpolator too, with true peaks); `measure`: the
  // blocks belong to the chunk, not to its warm-up.
  void Process(const double* samples, std::int64_t blocks, bool measure);
  void Interpolate(const double* samples, std::int64_t blocks, bool measure);
  void EndStep();

  const MeterPlan* plan_;
  std::int64_t chunk_;
  bool true_peak_;
  std::int64_t start_, end_;
  std::int64_t position_;
  int channels_;
  double scale_;  // 1 / full scale
  Biquad shelf_, high_pass_;
  std::vector<double> weights_;
  std::vector<double> state_;         // per channel: the two stages' two state values
  std::vector<double> step_sum_;      // per channel: sum of squares in the current step
  std::int64_t in_step_ = 0;          // blocks of the current step seen
  std::vector<double> history_;       // per channel: the true-peak filter's last inputs, oldest first
  std::vector<double> samples_;       // scratch: the piece as doubles
  std::vector<double> scratch_sums_;  // scratch: the warm-up's squares
  std::vector<double> line_, sums_;   // scratch: the interpolator's inputs and outputs
  ChunkMeasure measure_;
};

// Every chunk of a plan from the stream's PCM fed in order from its first block, in pieces of
// any size: a chunk's meter starts where its warm-up does, beside the one before it.
class StreamMeter {
 public:
  StreamMeter(const MeterPlan& plan, bool true_peak) : plan_(plan), true_peak_(true_peak) {}
  std::int64_t position() const { return position_; }
  void Feed(const std::uint8_t* pcm, std::int64_t blocks);
  // The chunks measured so far, in order (all of them once every block was fed).
  std::vector<ChunkMeasure> Finish();

 private:
  const MeterPlan& plan_;
  const bool true_peak_;
  std::int64_t position_ = 0;
  std::int64_t next_chunk_ = 0;
  std::vector<ChunkMeter> active_;
  std::vector<ChunkMeasure> done_;
};

// A stream's measure put together from its chunks, in order.
struct StreamMeasure {
  std::vector<double> blocks;  // mean square (weighted channel sum) of every whole 400 ms block
  double sample_peak = 0;      // full scale 1.0
  double true_peak = 0;        // 0 unless measured
};
StreamMeasure MergeChunks(const PcmLayout& layout, const std::vector<ChunkMeasure>& chunks);

// The gated loudness of blocks (of one stream, or of an album's streams together) in LUFS;
// false when no block is above the absolute gate (silence, or shorter than one block).
bool GatedLoudness(const std::vector<const std::vector<double>*>& block_lists, double* lufs);

// The reference level of ReplayGain 2.0.
inline constexpr double kReplayGainReference = -18.0;

// Item texts, with '.' as the decimal point whatever the locale: "-6.54 dB" (rounded to 0.01
// dB; no "-0.00") and "0.987654".
std::string GainText(double gain_db);
std::string PeakText(double peak);
// "-12.34" (LUFS), for messages.
std::string LufsText(double lufs);

}  // namespace vodaz_cli
