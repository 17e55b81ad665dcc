// Writing an output file so that nothing of a user's is lost: an output that is one of the
// inputs is refused, an existing file is kept unless forced, and the data goes to a temporary
// file in the target's folder that replaces the target only when complete. Every program that
// writes a user's file (the vodaz tool, the stand-in player) writes through this one rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vxout {

// An output (or an input on its way) failed; the message says which and why.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Thrown when an interrupt was caught (vxplat::CatchInterrupts), so that every output on the
// way is cleaned up before the process ends as the interrupt would have ended it.
struct Interrupted {};
// Throws Interrupted when an interrupt was caught.
void CheckInterrupt();

// The operating system's reason for the last failed platform call (or for `code`).
std::string OsReason();
std::string OsReason(std::uint32_t code);

struct OutputPolicy {
  bool force = false;         // replace an existing file; write binary data to a terminal
  bool keep_partial = false;  // an output that could not be completed is kept under its name
  bool text = false;          // text, which a terminal may show
};

// What an input is, to refuse it as an output.
struct InputIdentity {
  std::string name;
  vxplat::FileIdentity identity;
};
// The identity of an input file ("-" gives none).
std::vector<InputIdentity> IdentifyInput(const std::string& path);

class OutputFile {
 public:
  // Checks the target (see above) and creates the temporary file, or opens the standard
  // output ("-"), a device or a pipe directly. Throws FileError. Paths are UTF-8.
  OutputFile(const std::string& path, const std::vector<InputIdentity>& inputs, const OutputPolicy& policy);
  // Unless committed, removes the temporary file (or, with keep_partial, moves it into place).
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Write(const void* data, std::size_t bytes);
  // Whether bytes already written can be written again (WriteAt): a file, not a stream.
  bool Seekable() const { return !standard_output_ && !temp_.empty(); }
  // Writes over bytes already written, at `offset` from the start, then goes on at the end.
  // Only where Seekable(). Throws FileError.
  void WriteAt(std::int64_t offset, const void* data, std::size_t bytes);
  // Closes the file and renames it into place. Throws FileError.
  void Commit();
  // Gives up an output that is not complete; returns where a partial output was kept (with
  // keep_partial, or a temporary file that could not be removed), or "".
  std::string Abandon();

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  OutputPolicy policy_;
  std::u16string target_;
  std::u16string temp_;  // empty when writing directly
  vxplat::FileHandle file_ = vxplat::kInvalidFile;
  bool standard_output_ = false;
  bool committed_ = false;
};

// Writes a whole file by the rule above in one go (the fixture tools' outputs).
void WriteWholeFile(const std::string& path, const void* data, std::size_t bytes,
                    const std::vector<InputIdentity>& inputs, const OutputPolicy& policy);

}  // namespace vxout
