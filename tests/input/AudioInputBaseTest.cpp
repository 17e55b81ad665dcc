// The generic buffered input source: its Open, its answers and its GetData over a subclass
// that fills the buffer the way a streaming source does.
#include <gmock/gmock.h>

#include <cstring>
#include <deque>
#include <string>

#include "VXAudioInputBase.h"
#include "tests/support/RecordingReader.h"
#include "toolkit/VXDllString.h"
#include "toolkit/VXString.h"

namespace {

using ::testing::ElementsAre;

// Each FillBuffer appends the next piece (or, for a piece "!", answers non-zero); after the
// last piece the stream ends.
class PieceSource final : public VXAudioInputBase {
 public:
  explicit PieceSource(IVXReaderFactory* factory) : VXAudioInputBase(factory) {}
  VX_IMPLEMENT_DESTROY(PieceSource)

  std::int32_t FillBuffer() override {
    ++fills;
    // The end is reported by a call of its own after the last piece, not together with that piece.
    if (pieces.empty()) {
      end_of_stream_ = true;
      return 0;
    }
    const std::string piece = pieces.front();
    pieces.pop_front();
    // The piece is already removed here, so "!" answers non-zero once, adds no bytes, and the next
    // call goes on with the piece behind it.
    if (piece == "!") return 1;
    // New bytes go behind those already counted, and raising buffer_fill_ afterwards makes them
    // part of the data.
    std::memcpy(buffer_ + buffer_fill_, piece.data(), piece.size());
    buffer_fill_ += static_cast<std::int32_t>(piece.size());
    return 0;
  }
  void SetReserve(std::int32_t reserve) { reserve_ = reserve; }
  // Changes the counts alone and leaves the bytes as they are, so a test can set up states that
  // FillBuffer above would not produce.
  void SetFill(std::int32_t fill, std::int32_t offset) {
    buffer_fill_ = fill;
    read_offset_ = offset;
  }

  std::deque<std::string> pieces;
  int fills = 0;
};

class OneReaderFactory final : public IVXReaderFactory {
 public:
  VX_IMPLEMENT_DESTROY(OneReaderFactory)
  IVXReader* CreateReader(const char16_t* path, bool writable, std::int32_t option) override {
    // Recorded before the null check, so a call that gets no reader is recorded as well.
    requests.push_back({path, writable, option});
    if (!reader) return nullptr;
    // The pointer is cleared when the reader is handed out. A second call therefore gets null, and
    // the fixture's destructor does not release a reader that somebody else now holds.
    IVXReader* handed = reader;
    reader = nullptr;
    return handed;
  }
  struct Request {
    std::u16string path;
    bool writable;
    std::int32_t option;
  };
  std::vector<Request> requests;
  vxtest::RecordingReader* reader = new vxtest::RecordingReader("data");
};

class AudioInputBase : public ::testing::Test {
 protected:
  // Releases the reader only while it is still here, which is the case when no test step made the
  // source ask for one.
  ~AudioInputBase() override { VXRelease(factory_.reader); }
  std::u16string Info(std::int32_t type) {
    // The starting text marks a type that GetInfo leaves alone; an answered type replaces it, be
    // it with "-1".
    VXString text(u"(no answer)");
    VXDllString out(text);
    source_.GetInfo(type, &out);
    return text.c_str();
  }
  std::string Read(std::int32_t n, std::int64_t* result) {
    // A negative n gives an empty string here but still reaches GetData unchanged. Results 0 and
    // -1 both come back as an empty string, so callers look at *result to tell them apart.
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    *result = source_.GetData(out.data(), n);
    out.resize(static_cast<std::size_t>(*result > 0 ? *result : 0));
    return out;
  }
  OneReaderFactory factory_;
  // Declared after factory_, so it is built later and destroyed earlier; the factory whose address
  // it takes outlives it.
  PieceSource source_{&factory_};
};

TEST_F(AudioInputBase, OpensAReaderWithTheOptionAndProperties) {
  // Type 33 is accepted, and its text "42" turns up below as the number 42 in the option of
  // CreateReader; type 34 is refused.
  EXPECT_EQ(source_.SetInfo(33, u"42"), 0);
  EXPECT_EQ(source_.SetInfo(34, u"1"), -1);
  // Kept before Open, because CreateReader clears factory_.reader and the calls are read through
  // this pointer afterwards.
  vxtest::RecordingReader* reader = factory_.reader;
  ASSERT_EQ(source_.Open(u"song.mp3"), 0);
  ASSERT_EQ(factory_.requests.size(), 1u);
  EXPECT_EQ(factory_.requests[0].path, u"song.mp3");
  EXPECT_FALSE(factory_.requests[0].writable);
  EXPECT_EQ(factory_.requests[0].option, 42);
  EXPECT_THAT(reader->calls, ElementsAre(21, 21, 3)) << "two properties, then Open";
  EXPECT_EQ(source_.Control(2), 0);
  EXPECT_EQ(source_.Control(2), -1) << "already closed";
  EXPECT_EQ(source_.Open(u"again.mp3"), -1) << "one file per object";
}

TEST_F(AudioInputBase, NoReaderMeansNoOpen) {
  VXRelease(factory_.reader);
  factory_.reader = nullptr;
  EXPECT_EQ(source_.Open(u"x"), -1);
  std::int64_t result = 0;
  Read(100, &result);
  EXPECT_EQ(result, 0) << "no buffer: nothing to hand out";
}

TEST_F(AudioInputBase, AnswersItsTable) {
  const std::pair<std::int32_t, const char16_t*> answers[] = {
      {0, u"-1"},          {1, u"-1"},           {2, u"Unknown input plug-in"},
      {8, u"-1"},          {9, u"-1"},           {10, u"-1"},
      {12, u"-1"},         {24, u"4"},           {28, u"0"},
      {4, u"(no answer)"}, {11, u"(no answer)"}, {3, u"(no answer)"},
  };
  // The source has not been opened, so these are its answers without a file.
  for (const auto& [type, text] : answers) EXPECT_EQ(Info(type), text) << type;
  EXPECT_EQ(source_.GetInfo(0, nullptr), -1);
}

TEST_F(AudioInputBase, GetDataGathersPiecesAcrossFills) {
  ASSERT_EQ(source_.Open(u"x"), 0);
  // The first read takes "abc" and two bytes of "defg"; the left over "fg" stays buffered and is
  // joined by "h" in the second read.
  source_.pieces = {"abc", "defg", "h"};
  std::int64_t result = 0;
  EXPECT_EQ(Read(5, &result), "abcde");
  EXPECT_EQ(Read(10, &result), "fgh") << "the end of the stream cuts the request short";
  EXPECT_EQ(Read(10, &result), "");
  EXPECT_EQ(result, 0) << "at the end: 0";
  for (std::int32_t n : {0, -5}) {
    Read(n, &result);
    EXPECT_EQ(result, 0) << n;
  }
}

TEST_F(AudioInputBase, TheReserveStaysInTheBufferUntilMoreArrives) {
  ASSERT_EQ(source_.Open(u"x"), 0);
  // With a reserve of 2, "abcd" gives out 4 - 2 = 2 bytes. Once "ef" joins the held "cd", four
  // bytes are there again and two go out; the last two follow in the next call.
  source_.SetReserve(2);
  source_.pieces = {"abcd", "!", "ef"};
  std::int64_t result = 0;
  EXPECT_EQ(Read(10, &result), "ab") << "two bytes held back; the fill then answers non-zero";
  EXPECT_EQ(Read(10, &result), "cd") << "more arrived: the held bytes go, two new ones are held";
  EXPECT_EQ(Read(10, &result), "ef") << "at the end of the stream nothing is held back";
  Read(10, &result);
  EXPECT_EQ(result, 0);
}

TEST_F(AudioInputBase, NothingCopiedWithoutEndIsMinusOne) {
  ASSERT_EQ(source_.Open(u"x"), 0);
  // The only fill fails without marking the end, so the answer has to differ from the 0 that means
  // the stream is over.
  source_.pieces = {"!"};
  std::int64_t result = 0;
  Read(10, &result);
  EXPECT_EQ(result, -1);
}

// A fill that leaves the buffer's counts inconsistent never makes a negative copy.
TEST_F(AudioInputBase, InconsistentCountsNeverCopyOutsideTheBuffer) {
  ASSERT_EQ(source_.Open(u"x"), 0);
  // Fill less offset less reserve is what may be copied: 10 - 20 = -10, 10 - 20 = -10 and 5 - 3 -
  // 4 = -2 leave nothing. The row with 70000 has plenty, and the request of 8 limits the copy.
  const struct {
    std::int32_t fill, offset, reserve;
    std::int64_t result;  // -1: nothing copied, the stream goes on; 0: a negative fill is no buffer
  } cases[] = {{10, 20, 0, -1}, {10, 0, 20, -1}, {5, 3, 4, -1}, {70000, 0, 0, 8}, {-7, 0, 0, 0}};
  for (const auto& c : cases) {
    source_.SetFill(c.fill, c.offset);
    source_.SetReserve(c.reserve);
    // A failing fill adds no bytes, so the counts set above are the ones GetData has to cope with.
    // The list is set anew for each row because a row may leave its piece unused.
    source_.pieces = {"!"};
    std::int64_t result = 0;
    const std::string got = Read(8, &result);
    EXPECT_EQ(result, c.result) << c.fill << "/" << c.offset << "/" << c.reserve;
  }
}

TEST_F(AudioInputBase, ResetBufferForgetsTheFillAndTheEnd) {
  ASSERT_EQ(source_.Open(u"x"), 0);
  source_.pieces = {"abcdef"};
  std::int64_t result = 0;
  EXPECT_EQ(Read(2, &result), "ab");
  // "cdef" is still unread at this point; the reset drops it, so the next read starts with "xy".
  source_.ResetBuffer();
  source_.pieces = {"xy"};
  EXPECT_EQ(Read(10, &result), "xy");
  EXPECT_EQ(source_.FillBuffer(), 0) << "the subclass's fill";
}

}  // namespace
