/*
 * Writes output either straight to the standard output, a device or a pipe, or, for a regular
 * file, to a temporary file in the target's folder that is renamed into place at the end. The
 * constructor makes the checks that can refuse the target, then Write and WriteAt deliver the data
 * and Commit finishes. If Commit is not reached or throws, the destructor calls Abandon, which
 * deletes the temporary file or, by policy, keeps it. An empty temp_ marks an output with nothing
 * to rename or delete, and committed_ tells the destructor that no work is left.
 */
#include "toolkit/SafeOutput.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "platform/utf.h"

namespace vxout {
namespace {

std::u16string FromUtf8(const std::string& text) { return vxplat::Utf8ToWide(text); }
std::string ToUtf8(const std::u16string& text) { return vxplat::WideToUtf8(text.c_str()); }

bool IsSeparator(char16_t c) { return c == vxplat::kPathSeparator || c == u'/'; }

// The folder part of a path, with its separator ("" for a bare name).
std::u16string FolderOf(const std::u16string& path) {
  for (std::size_t i = path.size(); i > 0; --i)
    if (IsSeparator(path[i - 1])) return path.substr(0, i);
  return {};
}

// The name stays in the target's folder so that the final rename need not cross volumes. For
// target "out/a.ape", process 12 and counter 0 it is "out/.a.ape.vodaz-12-0.part". The process id
// separates concurrent processes, the atomic counter separates calls within one.
std::u16string TempNameFor(const std::u16string& target) {
  static std::atomic<unsigned> counter{0};
  const std::u16string folder = FolderOf(target);
  const std::u16string base = target.substr(folder.size());
  const std::string suffix =
      ".vodaz-" + std::to_string(vxplat::ProcessId()) + "-" + std::to_string(counter++) + ".part";
  return folder + u"." + base + FromUtf8(suffix);
}

}  // namespace

// Turns a caught interrupt into an exception, so that unwinding destroys the OutputFile and its
// temporary file is dealt with.
void CheckInterrupt() {
  if (vxplat::InterruptCaught() != 0) throw Interrupted{};
}

std::string OsReason() { return OsReason(vxplat::LastError()); }

std::string OsReason(std::uint32_t code) {
  char text[512];
  vxplat::ErrorText(code, text, sizeof text);
  return text;
}

std::vector<InputIdentity> IdentifyInput(const std::string& path) {
  std::vector<InputIdentity> inputs;
  if (path == "-") return inputs;
  vxplat::FileIdentity identity;
  const std::u16string name = FromUtf8(path);
  if (vxplat::FileIdentify(name.c_str(), &identity) && identity.kind != vxplat::FileKind::kMissing)
    inputs.push_back({path, identity});
  return inputs;
}

OutputFile::OutputFile(const std::string& path, const std::vector<InputIdentity>& inputs, const OutputPolicy& policy)
    : path_(path), policy_(policy) {
  if (path == "-") {
    if (vxplat::IsTerminal(vxplat::StdStream::kOut) && !policy.force && !policy.text)
      throw FileError("refusing to write binary data to a terminal (redirect the output, or use --force)");
    vxplat::FileIdentity standard_output;
    if (vxplat::StdStreamIdentify(vxplat::StdStream::kOut, &standard_output))
      for (const InputIdentity& input : inputs)
        if (vxplat::SameFile(standard_output, input.identity))
          throw FileError("the standard output is the input file " + input.name + "; refusing to write over it");
    // On Windows a stream in text mode would write each 0x0A byte as 0D 0A and so corrupt binary
    // data.
    vxplat::SetBinaryMode(vxplat::StdStream::kOut);
    standard_output_ = true;
    return;
  }
  target_ = FromUtf8(path);
  vxplat::FileIdentity identity;
  if (!vxplat::FileIdentify(target_.c_str(), &identity)) throw FileError(path + ": " + OsReason());
  // Compared by file identity, so another spelling of the input's path is caught too. This comes
  // before the force test below: --force does not permit replacing an input.
  for (const InputIdentity& input : inputs)
    if (vxplat::SameFile(identity, input.identity))
      throw FileError(path + ": is the input file " + input.name + "; refusing to write over it");
  switch (identity.kind) {
    case vxplat::FileKind::kMissing:
      break;
    case vxplat::FileKind::kRegular:
      if (!policy.force) throw FileError(path + ": the file exists (use --force to replace it)");
      break;
    case vxplat::FileKind::kDirectory:
      throw FileError(path + ": is a folder");
    default:
      // A device or a pipe takes the data as it comes: nothing there to replace.
      file_ = vxplat::FileOpen(target_.c_str(), vxplat::kAccessWrite, vxplat::kShareNone,
                               vxplat::FileDisposition::kOpenExisting);
      if (file_ == vxplat::kInvalidFile) throw FileError(path + ": cannot open: " + OsReason());
      // temp_ stays empty here, so Commit only closes the handle and Abandon has nothing to
      // delete.
      return;
  }
  // Only a name already taken is worth another try, and each try draws a new counter value. Any
  // other error ends the loop at once.
  for (int attempt = 0; attempt < 100 && file_ == vxplat::kInvalidFile; ++attempt) {
    temp_ = TempNameFor(target_);
    file_ =
        vxplat::FileOpen(temp_.c_str(), vxplat::kAccessWrite, vxplat::kShareNone, vxplat::FileDisposition::kCreateNew);
    if (file_ == vxplat::kInvalidFile && !vxplat::IsExistsError(vxplat::LastError())) break;
  }
  if (file_ == vxplat::kInvalidFile) {
    const std::string reason = OsReason();
    temp_.clear();
    throw FileError(path + ": cannot create a file in its folder: " + reason);
  }
}

OutputFile::~OutputFile() {
  if (!committed_) Abandon();
}

void OutputFile::Write(const void* data, std::size_t bytes) {
  if (bytes == 0) return;
  if (standard_output_) {
    if (std::fwrite(data, 1, bytes, stdout) != bytes) {
      CheckInterrupt();
      throw FileError("writing to the standard output failed");
    }
    return;
  }
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (bytes > 0) {
    std::uint32_t written = 0;
    // FileWrite counts in 32 bits, so large data goes out in pieces of at most 1 GiB: 2.5 GiB
    // takes at least three calls. A short write just continues from where it stopped.
    const auto chunk = static_cast<std::uint32_t>(std::min<std::size_t>(bytes, 1u << 30));
    if (!vxplat::FileWrite(file_, p, chunk, &written) || written == 0) {
      // Fetched before CheckInterrupt, whose calls could change the last error. An interrupt takes
      // precedence over the write error.
      const std::string reason = OsReason();
      CheckInterrupt();
      throw FileError(path_ + ": write failed: " + reason);
    }
    p += written;
    bytes -= written;
  }
}

void OutputFile::WriteAt(std::int64_t offset, const void* data, std::size_t bytes) {
  if (!Seekable()) throw FileError(path_ + ": cannot write again what a stream has taken");
  if (vxplat::FileSeek(file_, offset, vxplat::SeekOrigin::kBegin) != offset)
    throw FileError(path_ + ": seek failed: " + OsReason());
  Write(data, bytes);
  // Back to the end, so that the next Write appends instead of overwriting what follows the
  // patched bytes.
  if (vxplat::FileSeek(file_, 0, vxplat::SeekOrigin::kEnd) < 0) throw FileError(path_ + ": seek failed: " + OsReason());
}

void OutputFile::Commit() {
  CheckInterrupt();  // an interrupted output is not put in place
  if (standard_output_) {
    if (std::fflush(stdout) != 0) throw FileError("writing to the standard output failed");
    committed_ = true;
    return;
  }
  // Closed before the rename, because Windows refuses to move a file held open without sharing.
  // The handle is reset so that Abandon does not close it again if the rename throws.
  vxplat::FileClose(file_);
  file_ = vxplat::kInvalidFile;
  if (!temp_.empty()) {
    if (!vxplat::FileRename(temp_.c_str(), target_.c_str(), policy_.force)) {
      const std::uint32_t error = vxplat::LastError();
      if (vxplat::IsExistsError(error))
        throw FileError(path_ + ": the file appeared while writing; it was kept (use --force to replace it)");
      throw FileError(path_ + ": cannot move the output into place: " + OsReason(error));
    }
    temp_.clear();
  }
  committed_ = true;
}

// Returns the path where partial data remains, or an empty string if none does.
std::string OutputFile::Abandon() {
  committed_ = true;  // nothing left to do at destruction
  if (file_ != vxplat::kInvalidFile) {
    vxplat::FileClose(file_);
    file_ = vxplat::kInvalidFile;
  }
  if (temp_.empty()) return "";
  std::string kept;
  if (policy_.keep_partial) {
    // The rename obeys force as in Commit, so without it an existing target survives and the data
    // stays under the temporary name.
    kept = vxplat::FileRename(temp_.c_str(), target_.c_str(), policy_.force) ? path_ : ToUtf8(temp_);
  } else if (!vxplat::FileDelete(temp_.c_str())) {
    kept = ToUtf8(temp_);
  }
  temp_.clear();
  return kept;
}

void WriteWholeFile(const std::string& path, const void* data, std::size_t bytes,
                    const std::vector<InputIdentity>& inputs, const OutputPolicy& policy) {
  // If Write or Commit throws, the destructor of out abandons the partial file.
  OutputFile out(path, inputs, policy);
  out.Write(data, bytes);
  out.Commit();
}

}  // namespace vxout
