// Progress of decoding one file on the terminal (percent, speed in times real time, time
// left), and the summary after several files.
#pragma once

#include <cstdint>
#include <string>

namespace vodaz_cli {

class Progress {
 public:
  // Shown only when the standard error is a terminal and the tool is not quiet.
  Progress(const std::string& label, std::int64_t total_blocks, std::int64_t sample_rate);
  ~Progress();  // clears the line
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Update(std::int64_t done_blocks);
  void Clear();

 private:
  std::string label_;
  std::int64_t total_;
  std::int64_t rate_;
  bool shown_;
  std::uint32_t start_ms_;
  std::uint32_t last_ms_ = 0;
  std::size_t width_ = 0;  // of the text on the line, to clear it
};

// Totals over the files of one command.
class Summary {
 public:
  Summary();
  // `bytes`: what a check that decodes nothing read (verify --quick), reported instead of audio
  // when no file gave audio.
  void Add(bool ok, std::int64_t audio_ms, std::int64_t bytes = 0);
  int files() const { return files_; }
  int failed() const { return failed_; }
  // "3 files, 1 failed, 0:01:02.000 of audio decoded in 2.1 s (29.5x real time)" on stderr
  // ("12.3 MB checked in 0.5 s (24.6 MB/s)" for bytes; "in less than 0.1 s (too short to time)"),
  // for several files unless quiet; otherwise a count of the failures (unless a single
  // failure was told on stderr). Then ends the command with exit 1 when a file failed.
  void Finish(const char* verb, bool failures_on_stderr) const;

 private:
  std::uint32_t start_ms_;
  int files_ = 0;
  int failed_ = 0;
  std::int64_t audio_ms_ = 0;
  std::int64_t bytes_ = 0;
};

// Speed as "29.5x" for audio decoded in elapsed milliseconds.
std::string Speed(std::int64_t audio_ms, std::int64_t elapsed_ms);
// Below this a run's time is mostly the clock's granularity: no speed is computed from it.
inline constexpr std::int64_t kShortestTimedMs = 100;
// "in 2.1 s (29.5x real time)", or "in less than 0.1 s (too short to time)".
std::string TimedText(std::int64_t audio_ms, std::int64_t elapsed_ms);

}  // namespace vodaz_cli
