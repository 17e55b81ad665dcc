/*
 * Builds a small file in memory, damages one chosen part and compares the status that
 * CheckStoredMD5 reports with the expected one. Fixture makes the file, Layout finds its parts,
 * and Check runs the call while it records the progress and the stream position before and after.
 * Further tests take a cut file, a legacy file, a file on disk larger than one read, and the
 * corpus files.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "codec/HandleFileIO.h"
#include "codec/MD5.h"
#include "codec/MD5Check.h"
#include "codec/MemoryIO.h"
#include "tests/support/StreamFileBuilder.h"
#include "tests/support/TestSupport.h"
#include "tools/apeenc/Fixtures.h"

namespace {

using vxtest::Bytes;

// Puts the lowest byte first, so the bytes 10 02 00 00 give 0x210 on any machine. Each byte is
// widened before its shift, because a promoted int would overflow when a byte of 0x80 or more
// moves up by 24. The caller keeps at + 3 inside the bytes.
std::uint32_t Le32(const Bytes& b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}

// Where the parts of a current-layout file lie, from its descriptor.
struct Layout {
  // Each offset is the one before it plus a size read from the file. The word at 28 is not added;
  // a case below sets it to push the frame data size beyond the file, so these sums hold while it
  // is zero.
  explicit Layout(const Bytes& file)
      : header(Le32(file, 8)),
        seek(header + Le32(file, 12)),
        wav(seek + Le32(file, 16)),
        frames(wav + Le32(file, 20)),
        terminating(frames + Le32(file, 24)),
        tag(terminating + Le32(file, 32)) {}
  // Members are initialised in the order of this declaration, not of the constructor's list, and
  // each one is computed from its predecessor, so the order must stay.
  std::size_t header, seek, wav, frames, terminating, tag;
};

// Four frames of music with a stored header, WAV terminating data and a tag.
Bytes Fixture() {
  vxfix::PcmFormat format;
  vxfix::EncodeOptions options;
  options.level = 2000;
  // 3500 blocks at 1000 to a frame give three full frames and a last one of 500.
  options.blocks_per_frame = 1000;
  // Twelve bytes: a chunk name, the length 4 with its lowest byte first, and four bytes of data.
  // Offset 9, which the cases below flip, is the 'b'.
  options.terminating = Bytes{'L', 'I', 'S', 'T', 4, 0, 0, 0, 'a', 'b', 'c', 'd'};
  options.tags = {{"Title", "Checked"}};
  return vxfix::EncodeApe(vxfix::GenerateMusic(3500, format), format, options);
}

struct Checked {
  APE::MD5CheckResult result;
  std::int64_t position_before = 0, position_after = 0;
  // The two start out different, so the comparison after a match fails if the callback was never
  // called.
  std::int64_t progress_done = 0, progress_total = -1;
};

// The context must be the Checked that Check passes by address. The comparison is strict: a first
// report of 0 or a repeated value fails the test.
void RecordProgress(void* context, std::int64_t done, std::int64_t total) {
  auto* c = static_cast<Checked*>(context);
  EXPECT_GT(done, c->progress_done);  // it only moves forwards
  c->progress_done = done;
  c->progress_total = total;
}

Checked Check(const Bytes& file) {
  APE::CMemoryIO io(file);
  // Starts as a failure, so a constructor that leaves it unset does not pass for success.
  int error = -1;
  APE::CAPEStreamInfo info(&io, nullptr, &error);
  EXPECT_EQ(0, error);
  Checked c;
  // A position away from the start shows whether the check restores the stream or merely rewinds
  // it. It is set after the info object is built, since reading the headers may move the stream.
  io.SeekTo(17, APE::kSeekBegin);
  c.position_before = io.GetPosition();
  c.result = APE::CheckStoredMD5(&io, info, RecordProgress, &c);
  c.position_after = io.GetPosition();
  return c;
}

// The MD5 a file of the other convention stores: the terminating data hashed after the frames.
void StoreMd5WithTerminatingData(Bytes& file) {
  const Layout at(file);
  APE::CMD5 md5;
  // One run covers the stored WAV header, the frames and the terminating data, and stops before
  // the tag.
  md5.Update(file.data() + at.wav, at.tag - at.wav);
  // The header block and seek table are hashed last although they lie first in the file; the other
  // order would give another digest.
  md5.Update(file.data() + at.header, at.wav - at.header);
  const auto digest = md5.Final();
  // These 16 bytes lie in front of at.header, so storing them changes none of the bytes just
  // hashed.
  std::memcpy(file.data() + 36, digest.data(), 16);
}

TEST(StoredMD5, EveryCoveredPartIsCheckedAndNothingElse) {
  const Bytes fixture = Fixture();
  const Layout at(fixture);
  // Without terminating data and a tag, the cases that damage them would hit other parts of the
  // file.
  ASSERT_GT(at.tag, at.terminating);
  ASSERT_LT(at.tag, fixture.size());
  using APE::MD5Status;
  const struct {
    const char* name;
    std::function<void(Bytes&)> damage;
    MD5Status status;
  } kCases[] = {
      {"intact", [](Bytes&) {}, MD5Status::kMatch},
      {"sample rate of the stored WAV header", [&](Bytes& f) { f[at.wav + 24] ^= 1; }, MD5Status::kMismatch},
      {"a byte of the frame data", [&](Bytes& f) { f[(at.frames + at.terminating) / 2] ^= 0x10; },
       MD5Status::kMismatch},
      {"the last byte of the frame data", [&](Bytes& f) { f[at.terminating - 1] ^= 0x80; }, MD5Status::kMismatch},
      {"total frames in the header block", [&](Bytes& f) { f[at.header + 12] ^= 4; }, MD5Status::kMismatch},
      {"a seek table entry", [&](Bytes& f) { f[at.seek + 4] ^= 1; }, MD5Status::kMismatch},
      {"the stored MD5 itself", [](Bytes& f) { f[40] ^= 1; }, MD5Status::kMismatch},
      // Not covered: the tag changes with every edit; the terminating data by this convention.
      {"a tag value", [&](Bytes& f) { f[f.size() - 40] ^= 1; }, MD5Status::kMatch},
      {"the terminating data", [&](Bytes& f) { f[at.terminating + 9] ^= 1; }, MD5Status::kMatch},
      {"an MD5 of zeros", [](Bytes& f) { std::memset(f.data() + 36, 0, 16); }, MD5Status::kNotStored},
      {"file cut inside the frame data", [&](Bytes& f) { f.resize(at.frames + 10); }, MD5Status::kMismatch},
      {"frame data size beyond the file", [&](Bytes& f) { f[28] = 1; }, MD5Status::kMismatch},
      {"terminating data hashed after the frames", [](Bytes& f) { StoreMd5WithTerminatingData(f); }, MD5Status::kMatch},
      {"that convention with damaged terminating data",
       [&](Bytes& f) {
         StoreMd5WithTerminatingData(f);
         f[at.terminating + 9] ^= 1;
       },
       MD5Status::kMismatch},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes file = fixture;
    c.damage(file);
    const Checked checked = Check(file);
    EXPECT_EQ(c.status, checked.result.status) << checked.result.reason;
    // A reason is expected exactly when the status is not a match, which includes an MD5 that is
    // not stored.
    EXPECT_EQ(c.status == MD5Status::kMatch, std::string(checked.result.reason).empty());
    EXPECT_EQ(checked.position_before, checked.position_after);
    // Other outcomes may end early, for example on a cut file, so the total has to be reached only
    // on a match.
    if (c.status == MD5Status::kMatch) {
      EXPECT_EQ(checked.progress_total, checked.progress_done);
    }
  }
}

TEST(StoredMD5, MissingBytesAreSaidToBeMissing) {
  Bytes file = Fixture();
  // The layout is read from the whole file before the cut. Ten bytes of frame data remain, so the
  // headers are complete and the stream info still loads.
  file.resize(Layout(file).frames + 10);
  EXPECT_STREQ("the file is shorter than the data its MD5 covers", Check(file).result.reason);
}

TEST(StoredMD5, LegacyFilesStoreNone) {
  vxtest::LegacyFile legacy;
  legacy.version = 3970;
  APE::CMemoryIO io(legacy.Build());
  int error = -1;
  APE::CAPEStreamInfo info(&io, nullptr, &error);
  ASSERT_EQ(0, error);
  // No callback is passed here: progress reports are optional.
  const APE::MD5CheckResult result = APE::CheckStoredMD5(&io, info);
  EXPECT_EQ(APE::MD5Status::kNotStored, result.status);
  EXPECT_STRNE("", result.reason);
}

TEST(StoredMD5, ReadsAFileLargerThanOneReadInPieces) {
  // White noise hardly compresses: well over the 1 MiB of one read.
  vxfix::PcmFormat format;
  vxfix::EncodeOptions options;
  options.level = 1000;
  const Bytes file = vxfix::EncodeApe(vxfix::GenerateWhiteNoise(400000, format), format, options);
  // A smaller file would fit into one read, and the test would prove nothing about joining pieces.
  ASSERT_GT(file.size(), 1u << 20);
  vxtest::TempDir dir;
  vxtest::WriteFile(dir.File("noise.ape"), file);
  for (bool damaged : {false, true}) {
    Bytes bytes = file;
    if (damaged) bytes[bytes.size() - 3] ^= 1;  // in the last read
    vxtest::WriteFile(dir.File("noise.ape"), bytes);
    APE::CHandleFileIO io;
    ASSERT_EQ(0, io.Open(vxtest::Wide(dir.File("noise.ape")).c_str(), true));
    int error = -1;
    APE::CAPEStreamInfo info(&io, nullptr, &error);
    ASSERT_EQ(0, error);
    EXPECT_EQ(damaged ? APE::MD5Status::kMismatch : APE::MD5Status::kMatch, APE::CheckStoredMD5(&io, info).status);
  }
}

TEST(StoredMD5, EveryCorpusFileMatches) {
  VXTEST_REQUIRE_CORPUS();
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(vxtest::CorpusDir())) {
    // The comparison respects case, so a file named .APE is passed over.
    if (entry.path().extension() != ".ape") continue;
    SCOPED_TRACE(entry.path().filename().string());
    ++files;
    const Checked checked = Check(vxtest::ReadFile(entry.path()));
    EXPECT_EQ(APE::MD5Status::kMatch, checked.result.status) << checked.result.reason;
  }
  // A folder without matching files fails here instead of passing with nothing checked.
  EXPECT_GT(files, 0);
}

}  // namespace
