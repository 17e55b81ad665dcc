// Writing an output file so that nothing of a user's is lost: an output that is one of the
// inputs is refused, an existing file is kept unless forced, and the data goes to a temporary
// file in the target's folder that replaces the target only when complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vodaz_cli {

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
  // output ("-"), a device or a pipe directly. Throws FileError.
  OutputFile(const std::string& path, const std::vector<InputIdentity>& inputs, const OutputPolicy& policy);
  // Unless committed, removes the temporary file (or, with keep_partial, moves it into place).
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Write(const void* data, std::size_t bytes);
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

}  // namespace vodaz_cli
