#include "tools/vodaz/LoudnessMeter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace vodaz_cli {

// ---- Portable transcendental functions ----

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLn2 = 0.69314718055994530942;
constexpr double kLn2Hi = 6.93147180369123816490e-01;  // the top bits of ln 2: k * kLn2Hi is exact
constexpr double kLn2Lo = 1.90821492927058770002e-10;
constexpr double kLn10 = 2.30258509299404568402;
constexpr double kHalfPiHi = 1.57079632673412561417e+00;  // pi/2 in two parts, as above
constexpr double kHalfPiLo = 6.07710050650619224932e-11;

// Nearest integer, ties away from zero, for the small arguments used here.
double RoundNearest(double x) { return x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5); }

// sin and cos of |r| <= pi/4 by their Taylor series (the terms left out are below 1e-22).
double SinSeries(double r) {
  const double r2 = r * r;
  double term = r, sum = r;
  for (int n = 2; n <= 22; n += 2) {
    term *= -r2 / (double(n) * double(n + 1));
    sum += term;
  }
  return sum;
}

double CosSeries(double r) {
  const double r2 = r * r;
  double term = 1.0, sum = 1.0;
  for (int n = 1; n <= 21; n += 2) {
    term *= -r2 / (double(n) * double(n + 1));
    sum += term;
  }
  return sum;
}

}  // namespace

double PortableLog(double x) {
  int exponent = 0;
  double m = std::frexp(x, &exponent);  // exact: x = m * 2^exponent, m in [0.5, 1)
  if (m < 0.70710678118654752440) {
    m *= 2.0;
    --exponent;
  }
  // ln m = 2 atanh(z), |z| <= 0.1716; eleven more terms leave out less than 1e-19.
  const double z = (m - 1.0) / (m + 1.0);
  const double z2 = z * z;
  double power = z, sum = z;
  for (int k = 1; k <= 12; ++k) {
    power *= z2;
    sum += power / double(2 * k + 1);
  }
  return double(exponent) * kLn2 + 2.0 * sum;
}

double PortableExp(double x) {
  if (x > 709.0) return HUGE_VAL;
  if (x < -745.0) return 0.0;
  const double k = RoundNearest(x / kLn2);
  const double r = (x - k * kLn2Hi) - k * kLn2Lo;  // |r| <= 0.35
  double term = 1.0, sum = 1.0;
  for (int n = 1; n <= 20; ++n) {
    term *= r / double(n);
    sum += term;
  }
  return std::ldexp(sum, int(k));
}

double PortableLog10(double x) { return PortableLog(x) / kLn10; }

double PortablePow(double base, double exponent) { return PortableExp(exponent * PortableLog(base)); }

double PortableSin(double x) {
  const double q = RoundNearest(x / (kPi / 2));
  const double r = (x - q * kHalfPiHi) - q * kHalfPiLo;
  switch (static_cast<long long>(q) & 3) {
    case 0:
      return SinSeries(r);
    case 1:
      return CosSeries(r);
    case 2:
      return -SinSeries(r);
    default:
      return -CosSeries(r);
  }
}

double PortableCos(double x) {
  const double q = RoundNearest(x / (kPi / 2));
  const double r = (x - q * kHalfPiHi) - q * kHalfPiLo;
  switch (static_cast<long long>(q) & 3) {
    case 0:
      return CosSeries(r);
    case 1:
      return -SinSeries(r);
    case 2:
      return -CosSeries(r);
    default:
      return SinSeries(r);
  }
}

double PortableTan(double x) { return PortableSin(x) / PortableCos(x); }

// ---- K-weighting ----

// The analogue prototypes of the two stages: the corner frequency in Hz, Q, and the shelf's
// gain in dB, fitted to the stages the standard gives for 48 kHz.
namespace {
constexpr double kShelfHz = 1681.974450955533;
constexpr double kShelfGainDb = 3.999843853973347;
constexpr double kShelfQ = 0.7071752369554196;
constexpr double kHighPassHz = 38.13547087602444;
constexpr double kHighPassQ = 0.5003270373238773;
}  // namespace

Biquad KWeightingShelf(double sample_rate) {
  Biquad s;
  if (kShelfHz >= sample_rate / 2) return s;
  const double k = PortableTan(kPi * kShelfHz / sample_rate);
  const double vh = PortablePow(10.0, kShelfGainDb / 20.0);
  const double vb = PortablePow(vh, 0.4996667741545416);
  const double a0 = 1.0 + k / kShelfQ + k * k;
  s.b0 = (vh + vb * k / kShelfQ + k * k) / a0;
  s.b1 = 2.0 * (k * k - vh) / a0;
  s.b2 = (vh - vb * k / kShelfQ + k * k) / a0;
  s.a1 = 2.0 * (k * k - 1.0) / a0;
  s.a2 = (1.0 - k / kShelfQ + k * k) / a0;
  return s;
}

Biquad KWeightingHighPass(double sample_rate) {
  Biquad s;
  if (kHighPassHz >= sample_rate / 2) return s;
  const double k = PortableTan(kPi * kHighPassHz / sample_rate);
  const double a0 = 1.0 + k / kHighPassQ + k * k;
  s.b0 = 1.0;
  s.b1 = -2.0;
  s.b2 = 1.0;
  s.a1 = 2.0 * (k * k - 1.0) / a0;
  s.a2 = (1.0 - k / kHighPassQ + k * k) / a0;
  return s;
}

std::vector<double> ChannelWeights(int channels) {
  std::vector<double> weights(static_cast<std::size_t>(std::max(channels, 0)), 1.0);
  const auto set = [&](int index, double weight) {
    if (index < channels) weights[static_cast<std::size_t>(index)] = weight;
  };
  switch (channels) {
    case 4:  // L R BL BR
      set(2, 1.41);
      set(3, 1.41);
      break;
    case 5:  // L R C BL BR
      set(3, 1.41);
      set(4, 1.41);
      break;
    case 6:  // L R C LFE BL BR
      set(3, 0.0);
      set(4, 1.41);
      set(5, 1.41);
      break;
    case 7:  // L R C LFE BC SL SR
    case 8:  // L R C LFE BL BR SL SR
      set(3, 0.0);
      set(channels - 2, 1.41);
      set(channels - 1, 1.41);
      break;
    default:
      break;
  }
  return weights;
}

// ---- The true-peak interpolator ----

namespace {

// 4x oversampling by a windowed sinc of 49 taps centred on tap 24: phase 0 is the input itself
// (delayed by 6), phases 1 to 3 the points between, 12 taps each, each normalised to unit gain
// at DC. Stored per phase newest-input first.
constexpr int kOversample = 4;
constexpr int kPhaseTaps = 12;

struct Interpolator {
  double taps[kOversample - 1][kPhaseTaps];
  // No output is larger than this times the largest input magnitude it is made of (the
  // largest sum of the taps' magnitudes, with room for the rounding of the products' sum).
  double gain_bound = 0;
};

const Interpolator& TruePeakFilter() {
  static const Interpolator filter = [] {
    Interpolator f{};
    constexpr int kTaps = 49;
    constexpr double kCentre = 24.0;
    for (int p = 1; p < kOversample; ++p) {
      double sum = 0;
      for (int k = 0; k < kPhaseTaps; ++k) {
        const int n = kOversample * k + p;
        const double t = (double(n) - kCentre) / kOversample;
        const double sinc = PortableSin(kPi * t) / (kPi * t);
        // Blackman window over the 49 taps.
        const double a = 2.0 * kPi * double(n) / double(kTaps - 1);
        const double window = 0.42 - 0.5 * PortableCos(a) + 0.08 * PortableCos(2.0 * a);
        f.taps[p - 1][k] = sinc * window;
        sum += f.taps[p - 1][k];
      }
      double magnitude = 0;
      for (double& tap : f.taps[p - 1]) {
        tap /= sum;
        magnitude += std::fabs(tap);
      }
      f.gain_bound = std::max(f.gain_bound, magnitude * (1.0 + 1e-9));
    }
    return f;
  }();
  return filter;
}

// Below this a filter state is set to zero at the end of a step: it no longer matters, and
// left alone it would decay into subnormal numbers, which are slow to compute with.
constexpr double kTinyState = 1e-30;

double FullScale(int bits) { return std::ldexp(1.0, bits - 1); }

}  // namespace

// ---- The plan ----

MeterPlan::MeterPlan(const PcmLayout& layout, std::int64_t total_blocks, std::int64_t chunk_steps)
    : layout_(layout), total_(std::max<std::int64_t>(total_blocks, 0)) {
  step_ = std::max<std::int64_t>((layout.sample_rate + 5) / 10, 1);
  chunk_blocks_ = step_ * std::max<std::int64_t>(chunk_steps, kWarmupSteps);
  chunks_ = (total_ + chunk_blocks_ - 1) / chunk_blocks_;
}

std::int64_t MeterPlan::ChunkStart(std::int64_t chunk) const { return std::min(chunk * chunk_blocks_, total_); }
std::int64_t MeterPlan::ChunkEnd(std::int64_t chunk) const { return std::min((chunk + 1) * chunk_blocks_, total_); }
std::int64_t MeterPlan::WarmupStart(std::int64_t chunk) const {
  return std::max<std::int64_t>(ChunkStart(chunk) - kWarmupSteps * step_, 0);
}

// ---- One chunk ----

ChunkMeter::ChunkMeter(const MeterPlan& plan, std::int64_t chunk, bool true_peak)
    : plan_(&plan),
      chunk_(chunk),
      true_peak_(true_peak),
      start_(plan.ChunkStart(chunk)),
      end_(plan.ChunkEnd(chunk)),
      position_(plan.WarmupStart(chunk)),
      channels_(plan.layout().channels),
      scale_(1.0 / FullScale(plan.layout().bits)),
      shelf_(KWeightingShelf(double(plan.layout().sample_rate))),
      high_pass_(KWeightingHighPass(double(plan.layout().sample_rate))),
      weights_(ChannelWeights(plan.layout().channels)),
      state_(4 * static_cast<std::size_t>(channels_), 0.0),
      step_sum_(static_cast<std::size_t>(channels_), 0.0),
      history_((kPhaseTaps - 1) * static_cast<std::size_t>(channels_), 0.0) {
  measure_.steps.reserve(static_cast<std::size_t>((end_ - start_) / plan.step_blocks()));
}

void ChunkMeter::Feed(const std::uint8_t* pcm, std::int64_t first, std::int64_t blocks) {
  const int align = plan_->layout().block_align();
  const int bytes = plan_->layout().bits / 8;
  std::int64_t from = std::max(first, position_);
  const std::int64_t to = std::min(first + blocks, end_);
  while (from < to) {
    // Warm-up and measured blocks go through separately.
    const bool measure = from >= start_;
    const std::int64_t until = measure ? to : std::min(to, start_);
    const std::int64_t count = until - from;
    samples_.resize(static_cast<std::size_t>(count * channels_));
    const std::uint8_t* in = pcm + (from - first) * align;
    std::uint32_t peak = measure_.sample_peak;
    for (std::int64_t i = 0; i < count * channels_; ++i, in += bytes) {
      std::int32_t value;
      switch (bytes) {
        case 1:
          value = std::int32_t(in[0]) - 128;
          break;
        case 2:
          value = std::int16_t(std::uint16_t(in[0] | in[1] << 8));
          break;
        case 3:
          value =
              std::int32_t((std::uint32_t(in[0]) << 8 | std::uint32_t(in[1]) << 16 | std::uint32_t(in[2]) << 24)) >> 8;
          break;
        default:
          value = std::int32_t(std::uint32_t(in[0]) | std::uint32_t(in[1]) << 8 | std::uint32_t(in[2]) << 16 |
                               std::uint32_t(in[3]) << 24);
          break;
      }
      const std::uint32_t magnitude = value < 0 ? 0u - std::uint32_t(value) : std::uint32_t(value);
      peak = std::max(peak, magnitude);
      samples_[static_cast<std::size_t>(i)] = double(value) * scale_;
    }
    if (measure) measure_.sample_peak = peak;
    Process(samples_.data(), count, measure);
    from = until;
  }
}

void ChunkMeter::EndStep() {
  double sum = 0;
  for (int c = 0; c < channels_; ++c) {
    sum += weights_[static_cast<std::size_t>(c)] * step_sum_[static_cast<std::size_t>(c)];
    step_sum_[static_cast<std::size_t>(c)] = 0;
  }
  measure_.steps.push_back(sum);
  in_step_ = 0;
}

namespace {

// The K-weighting of `run` blocks of interleaved samples (stride `stride`), adding the squares
// of its output to `sums`. Two transposed direct-form II sections per channel; the high-pass
// has the zeros 1, -2, 1. Each value's loop-carried dependency is one multiply and one add.
// kChannels > 0: that many channels side by side (their chains overlap); 0: `channels`, one
// after the other. Both do the same operations on each channel in the same order.
template <int kChannels>
void KWeightRun(const Biquad& s, const Biquad& h, double* state, double* sums, const double* samples, std::int64_t run,
                int channels) {
  if constexpr (kChannels == 0) {
    for (int c = 0; c < channels; ++c) KWeightRun<1>(s, h, state + 4 * c, sums + c, samples + c, run, channels);
  } else {
    double st[kChannels][4], sum[kChannels];
    for (int c = 0; c < kChannels; ++c) {
      for (int k = 0; k < 4; ++k) st[c][k] = state[4 * c + k];
      sum[c] = sums[c];
    }
    const double* x = samples;
    for (std::int64_t i = 0; i < run; ++i, x += channels) {
      for (int c = 0; c < kChannels; ++c) {
        const double in = x[c];
        const double y1 = s.b0 * in + st[c][0];
        st[c][0] = (s.b1 * in + st[c][1]) - s.a1 * y1;
        st[c][1] = s.b2 * in - s.a2 * y1;
        const double y2 = h.b0 * y1 + st[c][2];
        st[c][2] = (h.b1 * y1 + st[c][3]) - h.a1 * y2;
        st[c][3] = h.b2 * y1 - h.a2 * y2;
        sum[c] += y2 * y2;
      }
    }
    for (int c = 0; c < kChannels; ++c) {
      for (int k = 0; k < 4; ++k) state[4 * c + k] = st[c][k];
      sums[c] = sum[c];
    }
  }
}

}  // namespace

void ChunkMeter::Process(const double* samples, std::int64_t blocks, bool measure) {
  const std::int64_t step = plan_->step_blocks();
  while (blocks > 0) {
    // Up to the next step boundary (counted from the stream's start).
    const std::int64_t run = std::min(blocks, step - position_ % step);
    // The warm-up's squares are not kept.
    std::vector<double>& sums = measure ? step_sum_ : scratch_sums_;
    if (!measure) scratch_sums_.assign(step_sum_.size(), 0.0);
    switch (channels_) {
      case 1:
        KWeightRun<1>(shelf_, high_pass_, state_.data(), sums.data(), samples, run, 1);
        break;
      case 2:
        KWeightRun<2>(shelf_, high_pass_, state_.data(), sums.data(), samples, run, 2);
        break;
      default:
        KWeightRun<0>(shelf_, high_pass_, state_.data(), sums.data(), samples, run, channels_);
        break;
    }
    if (true_peak_) Interpolate(samples, run, measure);
    samples += run * channels_;
    blocks -= run;
    position_ += run;
    if (measure) {
      in_step_ += run;
      if (in_step_ == step) EndStep();
    }
    if (position_ % step == 0)
      for (double& v : state_)
        if (std::fabs(v) < kTinyState) v = 0;
  }
}

void ChunkMeter::Interpolate(const double* samples, std::int64_t blocks, bool measure) {
  const Interpolator& interpolator = TruePeakFilter();
  constexpr std::size_t kKept = kPhaseTaps - 1;
  const auto n = static_cast<std::size_t>(blocks);
  double true_peak = measure_.true_peak;
  for (int c = 0; c < channels_; ++c) {
    // The channel's inputs after the last kKept of before, oldest first.
    double* kept = &history_[kKept * static_cast<std::size_t>(c)];
    line_.resize(kKept + n);
    std::copy(kept, kept + kKept, line_.begin());
    for (std::size_t i = 0; i < n; ++i) line_[kKept + i] = samples[i * static_cast<std::size_t>(channels_) + c];
    if (measure) {
      // Outputs in groups; a group whose inputs are too small to reach the peak found so far
      // is passed over (the peak, a maximum, does not change by that).
      constexpr std::size_t kGroup = 64;
      sums_.resize(kGroup);
      for (std::size_t first = 0; first < n; first += kGroup) {
        const std::size_t count = std::min(kGroup, n - first);
        double largest = 0;
        for (std::size_t i = first; i < first + count + kKept; ++i) largest = std::max(largest, std::fabs(line_[i]));
        if (largest * interpolator.gain_bound <= true_peak) continue;
        for (const auto& taps : interpolator.taps) {
          // Each output sums its products newest input first, as one dot product would; the
          // loop over outputs is the inner one so that it can run in vectors.
          std::fill(sums_.begin(), sums_.end(), 0.0);
          for (int k = 0; k < kPhaseTaps; ++k) {
            const double tap = taps[k];
            const double* in = line_.data() + first + kKept - k;
            for (std::size_t i = 0; i < count; ++i) sums_[i] += tap * in[i];
          }
          for (std::size_t i = 0; i < count; ++i) true_peak = std::max(true_peak, std::fabs(sums_[i]));
        }
      }
    }
    std::copy(line_.end() - kKept, line_.end(), kept);
  }
  measure_.true_peak = true_peak;
}

ChunkMeasure ChunkMeter::Finish() {
  if (true_peak_ && end_ == plan_->total_blocks() && end_ > start_) {
    // The signal's last samples are followed by silence, through which the interpolator runs
    // (only the peak: the loudness ends with the stream).
    const std::vector<double> zeros(static_cast<std::size_t>(MeterPlan::kTrueTailBlocks * channels_), 0.0);
    Interpolate(zeros.data(), MeterPlan::kTrueTailBlocks, true);
  }
  return std::move(measure_);
}

// ---- A whole stream in order ----

void StreamMeter::Feed(const std::uint8_t* pcm, std::int64_t blocks) {
  const std::int64_t end = position_ + blocks;
  while (next_chunk_ < plan_.chunks() && plan_.WarmupStart(next_chunk_) < end)
    active_.emplace_back(plan_, next_chunk_++, true_peak_);
  for (ChunkMeter& meter : active_) meter.Feed(pcm, position_, blocks);
  std::size_t finished = 0;
  while (finished < active_.size() && active_[finished].done()) done_.push_back(active_[finished++].Finish());
  active_.erase(active_.begin(), active_.begin() + static_cast<std::ptrdiff_t>(finished));
  position_ = end;
}

std::vector<ChunkMeasure> StreamMeter::Finish() {
  // A chunk with no blocks of its own is done from the start.
  for (ChunkMeter& meter : active_)
    if (meter.done()) done_.push_back(meter.Finish());
  active_.clear();
  return std::move(done_);
}

// ---- Putting a stream together ----

StreamMeasure MergeChunks(const PcmLayout& layout, const std::vector<ChunkMeasure>& chunks) {
  StreamMeasure stream;
  std::vector<double> steps;
  std::uint32_t peak = 0;
  double true_peak = 0;
  for (const ChunkMeasure& chunk : chunks) {
    steps.insert(steps.end(), chunk.steps.begin(), chunk.steps.end());
    peak = std::max(peak, chunk.sample_peak);
    true_peak = std::max(true_peak, chunk.true_peak);
  }
  stream.sample_peak = double(peak) / FullScale(layout.bits);
  // Phase 0 of the interpolator is the samples themselves.
  stream.true_peak = true_peak > 0 ? std::max(true_peak, stream.sample_peak) : 0.0;
  const double block_samples = 4.0 * double(std::max<std::int64_t>((layout.sample_rate + 5) / 10, 1));
  if (steps.size() >= 4) {
    stream.blocks.reserve(steps.size() - 3);
    for (std::size_t j = 0; j + 3 < steps.size(); ++j)
      stream.blocks.push_back((((steps[j] + steps[j + 1]) + steps[j + 2]) + steps[j + 3]) / block_samples);
  }
  return stream;
}

namespace {
// Loudness of a mean square, and back.
double Lufs(double energy) { return -0.691 + 10.0 * PortableLog10(energy); }
double Energy(double lufs) { return PortableExp((lufs + 0.691) / 10.0 * kLn10); }
}  // namespace

bool GatedLoudness(const std::vector<const std::vector<double>*>& block_lists, double* lufs) {
  static const double absolute_gate = Energy(-70.0);
  double sum = 0;
  std::int64_t count = 0;
  for (const std::vector<double>* blocks : block_lists)
    for (double e : *blocks)
      if (e > absolute_gate) sum += e, ++count;
  if (count == 0) return false;
  // -10 LU below the loudness of the blocks above the absolute gate.
  const double relative_gate = sum / double(count) * 0.1;
  double gated = 0;
  std::int64_t gated_count = 0;
  for (const std::vector<double>* blocks : block_lists)
    for (double e : *blocks)
      if (e > absolute_gate && e > relative_gate) gated += e, ++gated_count;
  *lufs = Lufs(gated / double(gated_count));
  return true;
}

// ---- Texts ----

namespace {
std::string Fixed(double value, int decimals) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  std::string out(text, result.ptr);
  // "-0.00" is no value of its own.
  if (out[0] == '-' && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
  return out;
}
}  // namespace

std::string GainText(double gain_db) { return Fixed(gain_db, 2) + " dB"; }
std::string PeakText(double peak) { return Fixed(peak, 6); }
std::string LufsText(double lufs) { return Fixed(lufs, 2); }

}  // namespace vodaz_cli
