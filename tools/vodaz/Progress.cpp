/*
 * Draws a progress line that is rewritten in place on the standard error, and prints the totals
 * once a command's files are done. Progress remembers the width it last drew, so that a shorter
 * text or the destructor can blank what is left over. Summary takes one Add for each file; Finish
 * turns the totals into text and, by throwing, into the command's exit code. Both measure time
 * from their own construction with the platform's tick count.
 */
#include "tools/vodaz/Progress.h"

#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "tools/vodaz/Command.h"

namespace vodaz_cli {

std::string Speed(std::int64_t audio_ms, std::int64_t elapsed_ms) {
  // Zero or negative time counts as 1 ms, which keeps the division defined. 59000 ms of audio in
  // 2000 ms gives "29.5x".
  if (elapsed_ms <= 0) elapsed_ms = 1;
  char text[32];
  std::snprintf(text, sizeof text, "%.1fx", static_cast<double>(audio_ms) / static_cast<double>(elapsed_ms));
  return text;
}

namespace {

// How long decoding runs before speed and time left are shown: an estimate from the first
// frames is noise. VODAZ_PROGRESS_ESTIMATE_MS changes it (0 shows them from the first update,
// which lets a test see them however fast the machine decodes).
std::int64_t EstimateAfterMs() {
  static const std::int64_t after = []() -> std::int64_t {
    std::u16string text;
    // Nine digits at most keep the value clear of overflow; an absent, empty, longer or
    // non-numeric setting means 250 ms.
    if (!vxplat::GetEnvironment(u"VODAZ_PROGRESS_ESTIMATE_MS", &text) || text.empty() || text.size() > 9) return 250;
    std::int64_t value = 0;
    for (const char16_t c : text) {
      if (c < u'0' || c > u'9') return 250;
      value = value * 10 + (c - u'0');
    }
    return value;
  }();
  return after;
}

}  // namespace

// A rate of zero or less becomes 1 because Update divides by it; a total of zero or less makes
// Update draw nothing.
Progress::Progress(const std::string& label, std::int64_t total_blocks, std::int64_t sample_rate)
    : label_(label),
      total_(total_blocks),
      rate_(sample_rate > 0 ? sample_rate : 1),
      shown_(vxplat::IsTerminal(vxplat::StdStream::kErr) && CurrentVerbosity() != Verbosity::kQuiet),
      start_ms_(vxplat::TickCount()) {}

Progress::~Progress() { Clear(); }

void Progress::Update(std::int64_t done) {
  if (!shown_ || total_ <= 0) return;
  const std::uint32_t now = vxplat::TickCount();
  // Redraws at most every 200 ms, except for the first update, when the line is still empty, and
  // the one that reaches the total.
  if (width_ != 0 && now - last_ms_ < 200 && done < total_) return;
  last_ms_ = now;
  // Unsigned subtraction gives the right difference even if the 32-bit tick count wraps between
  // the two readings.
  const std::int64_t elapsed = now - start_ms_;
  const std::int64_t audio_ms = done * 1000 / rate_;
  std::string line = label_ + ": " + std::to_string(done * 100 / total_) + "%";
  if (elapsed >= EstimateAfterMs() && done > 0) {
    // Assumes the rest decodes at the average pace so far: 250 of 1000 blocks in 500 ms leaves 750
    // * 500 / 250 = 1500 ms, rounded up to 2 s.
    const std::int64_t left_ms = (total_ - done) * elapsed / done;
    line += ", " + Speed(audio_ms, elapsed) + " real time, " + std::to_string((left_ms + 999) / 1000) + " s left";
  }
  // The width is taken before padding, so the blanks that cover a longer previous line are not
  // carried into the next update.
  const std::size_t width = line.size();
  if (line.size() < width_) line.append(width_ - line.size(), ' ');
  Err("\r%s", line.c_str());
  std::fflush(stderr);
  width_ = width;
}

void Progress::Clear() {
  if (width_ == 0) return;
  Err("\r%s\r", std::string(width_, ' ').c_str());
  std::fflush(stderr);
  width_ = 0;
}

std::string TimedText(std::int64_t audio_ms, std::int64_t elapsed_ms) {
  if (elapsed_ms < kShortestTimedMs) return "in less than 0.1 s (too short to time)";
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "in %.1f s (", static_cast<double>(elapsed_ms) / 1000.0);
  return seconds + Speed(audio_ms, elapsed_ms) + " real time)";
}

namespace {

// "12.3 MB" (decimal units, as disks are sold).
std::string Megabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
  return text;
}

}  // namespace

Summary::Summary() : start_ms_(vxplat::TickCount()) {}

void Summary::Add(bool ok, std::int64_t audio_ms, std::int64_t bytes) {
  ++files_;
  if (!ok) ++failed_;
  if (audio_ms > 0) audio_ms_ += audio_ms;
  if (bytes > 0) bytes_ += bytes;
}

void Summary::Finish(const char* verb, bool failures_on_stderr) const {
  // A single file or quiet mode gets no totals, but a failure must still reach the throw below.
  if (files_ < 2 || CurrentVerbosity() == Verbosity::kQuiet) {
    // One file's failure on stderr needs no count after it.
    if (failed_ && (files_ > 1 || !failures_on_stderr))
      Fail(std::to_string(failed_) + " of " + Count(files_, "file") + " failed");
    if (failed_) throw CLI::RuntimeError(kExitFailed);
    return;
  }
  const std::int64_t elapsed = static_cast<std::uint32_t>(vxplat::TickCount() - start_ms_);
  // One file with decoded audio is enough to report audio for the whole run; the bytes are then
  // left out.
  if (audio_ms_ == 0 && bytes_ > 0) {
    // Nothing was decoded: the figure is the bytes read, not times real time.
    std::string timed = "in less than 0.1 s (too short to time)";
    if (elapsed >= kShortestTimedMs) {
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "in %.1f s (", static_cast<double>(elapsed) / 1000.0);
      // Bytes times 1000 over milliseconds is bytes per second: 12.3 MB in 500 ms gives "24.6
      // MB/s".
      timed = seconds + Megabytes(static_cast<double>(bytes_) * 1000.0 / static_cast<double>(elapsed)) + "/s)";
    }
    Err("%s, %d failed, %s checked %s\n", Count(files_, "file").c_str(), failed_,
        Megabytes(static_cast<double>(bytes_)).c_str(), timed.c_str());
  } else {
    Err("%s, %d failed, %s of audio %s %s\n", Count(files_, "file").c_str(), failed_, Duration(audio_ms_).c_str(), verb,
        TimedText(audio_ms_, elapsed).c_str());
  }
  if (failed_) throw CLI::RuntimeError(kExitFailed);
}

}  // namespace vodaz_cli
