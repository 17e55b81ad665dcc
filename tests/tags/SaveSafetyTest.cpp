// What a save must never do to another save, to tags it cannot see, to old files and to text:
// the check of the tag under the lock, the report after a failure, stacked and hidden tags,
// APEv1 text, the line break of a link file and the audio end of the older layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "codec/APEStreamInfo.h"
#include "codec/APETagStore.h"
#include "codec/HandleFileIO.h"
#include "platform/platform.h"
#include "tests/support/StreamFileBuilder.h"
#include "tests/tags/TagFixtures.h"

namespace {

using namespace vxtest;
using APE::CAPETagStore;
using APE::TagSaveState;

const Bytes kAudio = Audio(3000);

std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// ---- Two saves that meet: the second one's tag is not the one it read ----

struct MeetCase {
  const char* name;
  Bytes tail;
};

class SavesMeet : public ::testing::TestWithParam<MeetCase> {};

TEST_P(SavesMeet, TheLaterSaveOfAnOlderReadingIsRefusedAndChangesNothing) {
  CFakeIO io(Concat({kAudio, GetParam().tail}));
  CAPETagStore first(&io);   // read, then edited while ...
  CAPETagStore second(&io);  // ... this one reads, edits and saves
  ASSERT_EQ(first.SetItemText(u"Title", u"First"), 0);
  ASSERT_EQ(second.SetItemText(u"Artist", u"Second"), 0);
  ASSERT_EQ(second.Save(), 0);
  const Bytes after_second = io.data;

  EXPECT_EQ(first.Save(), APE::kErrorTagChanged);
  EXPECT_EQ(first.LastSaveReport().state, TagSaveState::kRefused);
  EXPECT_EQ(io.data, after_second) << "the other save's tag is kept";

  // Read again, the edit applies to the current tag.
  CAPETagStore again(&io);
  ASSERT_EQ(again.SetItemText(u"Title", u"First"), 0);
  ASSERT_EQ(again.Save(), 0);
  CAPETagStore result(&io);
  EXPECT_EQ(ItemText(result, u"Title"), u"First");
  EXPECT_EQ(ItemText(result, u"Artist"), u"Second");
  // A store saves again after its own save without refusing itself.
  ASSERT_EQ(again.SetItemText(u"Album", u"Third"), 0);
  EXPECT_EQ(again.Save(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Tags, SavesMeet,
    ::testing::Values(MeetCase{"NoTag", {}}, MeetCase{"APEv2", APETag({{"Title", "Old"}}, {.header = true})},
                      MeetCase{"ID3v1", ID3v1Tag({.title = "Old"})},
                      MeetCase{"APEAndID3v1", Concat({APETag({{"Title", "Old"}}), ID3v1Tag({.title = "Old"})})}),
    [](const auto& info) { return std::string(info.param.name); });

// A tag changed to the same size and count is still another tag.
TEST(SavesMeetSameSize, AnEditOfEqualLengthIsSeen) {
  CFakeIO io(Concat({kAudio, APETag({{"Title", "AAAA"}})}));
  CAPETagStore first(&io);
  CAPETagStore second(&io);
  ASSERT_EQ(second.SetItemText(u"Title", u"BBBB"), 0);
  ASSERT_EQ(second.Save(), 0);
  ASSERT_EQ(first.SetItemText(u"Year", u"1999"), 0);
  EXPECT_EQ(first.Save(), APE::kErrorTagChanged);
}

// ---- After a failure the report says what the file holds ----

// Fails the n-th operation of one kind (a seek, a write, a cut, or a read): that one only (a
// passing fault), or every later one too (a disk that went away).
class FailingIO final : public APE::CIO {
 public:
  enum Kind { kSeek, kWrite, kCut, kRead };
  FailingIO(CFakeIO* file, Kind kind, int n, bool permanent) : file_(file), kind_(kind), n_(n), permanent_(permanent) {}
  ~FailingIO() = default;
  VX_IMPLEMENT_DESTROY(FailingIO)
  int Open(const char16_t*, bool) override { return APE::kIOFailure; }
  int Close() override { return APE::kIOFailure; }
  int Read(void* buffer, std::uint32_t bytes, std::uint32_t* got) override {
    if (Fails(kRead)) {
      *got = 0;
      return APE::kIOReadError;
    }
    return file_->Read(buffer, bytes, got);
  }
  int Write(const void* buffer, std::uint32_t bytes, std::uint32_t* written) override {
    if (Fails(kWrite)) {
      if (written) *written = 0;
      return APE::kIOWriteError;
    }
    return file_->Write(buffer, bytes, written);
  }
  int Seek() override {
    if (Fails(kSeek)) return APE::kIOSuccess;  // as a file's seek does: the failure unreported
    file_->pending_seek_position = pending_seek_position;
    file_->seek_origin = seek_origin;
    return file_->Seek();
  }
  int Create(const char16_t*) override { return APE::kIOFailure; }
  int Delete() override { return APE::kIOFailure; }
  int SetEOF() override { return Fails(kCut) ? APE::kIOFailure : file_->SetEOF(); }
  std::int64_t GetPosition() override { return file_->GetPosition(); }
  std::int64_t GetSize() override { return file_->GetSize(); }
  int GetName(char16_t* buffer) override { return file_->GetName(buffer); }
  void Arm() { armed_ = true; }

 private:
  bool Fails(Kind kind) {
    if (!armed_ || kind != kind_) return false;
    ++count_;
    return permanent_ ? count_ >= n_ : count_ == n_;
  }
  CFakeIO* file_;
  Kind kind_;
  int n_;
  bool permanent_;
  int count_ = 0;
  bool armed_ = false;
};

void Grow(CAPETagStore& store) {
  for (int i = 0; i < 30; ++i)
    store.SetItemText(Ascii("Extra" + std::to_string(i)).c_str(), u"a value long enough to add up");
  store.SetItemText(u"Title", u"New");
}

TEST(SaveReport, EveryFailingOperationLeavesWhatTheReportSays) {
  const Bytes original = Concat({kAudio, APETag({{"Title", "Old"}, {"Artist", "Band"}}), ID3v1Tag({.title = "Old"})});
  const char* const kinds[] = {"seek", "write", "cut", "read"};
  int cases = 0;
  for (bool permanent : {false, true})
    for (auto kind : {FailingIO::kSeek, FailingIO::kWrite, FailingIO::kCut, FailingIO::kRead}) {
      for (int n = 1; n <= 40; ++n) {
        SCOPED_TRACE(std::string(kinds[kind]) + " " + std::to_string(n) + (permanent ? " and later" : ""));
        CFakeIO file(original);
        FailingIO io(&file, kind, n, permanent);
        CAPETagStore store(&io);
        const ItemList old_items = Snapshot(store);
        Grow(store);
        const ItemList new_items = Snapshot(store);
        io.Arm();
        const int result = store.Save();
        const APE::TagSaveReport& report = store.LastSaveReport();
        EXPECT_EQ(result, report.result);
        if (result == 0) {
          EXPECT_EQ(report.state, TagSaveState::kSaved);
          continue;
        }
        ++cases;
        EXPECT_NE(result, -1) << "an I/O failure is reported as one";
        EXPECT_TRUE(std::equal(kAudio.begin(), kAudio.end(), file.data.begin()));
        CAPETagStore after(&file);
        const ItemList ours = Snapshot(after);
        const ItemList plain = StandardReaderItems(file.data);
        switch (report.state) {
          case TagSaveState::kRefused:
          case TagSaveState::kUnchanged:
            EXPECT_EQ(file.data, original);
            break;
          case TagSaveState::kOldTagWithLeftovers:
            EXPECT_EQ(ours, old_items);
            EXPECT_EQ(plain, old_items);
            EXPECT_EQ(std::int64_t(file.data.size()), std::int64_t(original.size()) + report.leftover_bytes);
            break;
          case TagSaveState::kNewTagWithLeftovers:
            EXPECT_EQ(ours, new_items);
            EXPECT_EQ(plain, new_items);
            break;
          case TagSaveState::kUnknown:
            // Only when nothing can be written any more; the file then holds what an interrupted
            // save leaves.
            EXPECT_TRUE(permanent) << "a passing fault leaves a file the report describes";
            EXPECT_TRUE(ours == old_items || ours == new_items);
            break;
          case TagSaveState::kSaved:
            ADD_FAILURE() << "a failed save reported as saved";
        }
        // Whatever is left, the next save clears it.
        CAPETagStore next(&file);
        Grow(next);
        EXPECT_EQ(next.Save(), 0);
        CAPETagStore clean(&file);
        EXPECT_EQ(Snapshot(clean), new_items);
        EXPECT_EQ(StandardReaderItems(file.data), new_items);
      }
    }
  EXPECT_GT(cases, 0);
}

// A file that cannot be written: the save answers a write failure, with a tag or without.
TEST(SaveReport, AWriteProtectedFileAnswersAWriteFailure) {
  for (const Bytes& tail : {Bytes{}, APETag({{"Title", "Old"}})}) {
    const std::string path = ::testing::TempDir() + "vodaz-save-protected.ape";
    const Bytes contents = Concat({kAudio, tail});
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(contents.data(), 1, contents.size(), out);
    std::fclose(out);
    APE::CHandleFileIO file;
    ASSERT_EQ(file.Open(Ascii(path).c_str(), true), 0);  // what a write-protected file gives
    CAPETagStore store(&file);
    ASSERT_EQ(store.SetItemText(u"Title", u"New"), 0);
    EXPECT_EQ(store.Save(), APE::kErrorIOWrite);
    EXPECT_EQ(store.LastSaveReport().state, TagSaveState::kRefused);
    file.Close();
    std::remove(path.c_str());
  }
}

// ---- Stacked tags ----

struct StackedCase {
  const char* name;
  Bytes tail;
  int stacked;
  ItemList shown;   // the items of the tag that is read
  ItemList merged;  // after merging
};

class Stacked : public ::testing::TestWithParam<StackedCase> {};

TEST_P(Stacked, ShownRefusedMergedOrDropped) {
  const StackedCase& c = GetParam();
  const Bytes original = Concat({kAudio, c.tail});
  {
    CFakeIO io(original);
    CAPETagStore store(&io, true, std::int64_t(kAudio.size()));
    EXPECT_EQ(store.StackedTagCount(), c.stacked);
    EXPECT_EQ(Snapshot(store), c.shown);
    ASSERT_EQ(store.SetItemText(u"Year", u"2001"), 0);
    EXPECT_NE(store.Save(), 0) << "a save would delete the earlier tags";
    EXPECT_EQ(io.data, original);
  }
  {
    CFakeIO io(original);
    CAPETagStore store(&io, true, std::int64_t(kAudio.size()));
    ASSERT_EQ(store.MergeStackedTags(), 0);
    EXPECT_EQ(Snapshot(store), c.merged);
    ASSERT_EQ(store.Save(), 0);
    CAPETagStore after(&io, true, std::int64_t(kAudio.size()));
    EXPECT_EQ(after.StackedTagCount(), 0);
    EXPECT_EQ(Snapshot(after), c.merged);
  }
  {
    CFakeIO io(original);
    CAPETagStore store(&io, true, std::int64_t(kAudio.size()));
    store.DropStackedTags();
    ASSERT_EQ(store.Save(), 0);
    CAPETagStore after(&io, true, std::int64_t(kAudio.size()));
    EXPECT_EQ(after.StackedTagCount(), 0);
    EXPECT_EQ(Snapshot(after), c.shown);
    EXPECT_TRUE(std::equal(kAudio.begin(), kAudio.end(), io.data.begin()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tags, Stacked,
    ::testing::Values(
        StackedCase{"TwoAPETags",
                    Concat({APETag({{"Title", "Early"}, {"Album", "Kept"}}), APETag({{"Title", "Late"}})}),
                    1,
                    {{"Title", "Late"}},
                    {{"Album", "Kept"}, {"Title", "Late"}}},
        StackedCase{"ID3v1BeforeAPE",
                    Concat({ID3v1Tag({.title = "Early", .artist = "Band", .track = 3}), APETag({{"Title", "Late"}})}),
                    1,
                    {{"Title", "Late"}},
                    {{"Artist", "Band"}, {"Genre", "Blues"}, {"Title", "Late"}, {"Track", "3"}}},
        StackedCase{"TwoAPETagsAndID3v1",
                    Concat({APETag({{"Album", "Kept"}}), APETag({{"Title", "Late"}}), ID3v1Tag({.title = "Late"})}),
                    1,
                    {{"Title", "Late"}},
                    {{"Album", "Kept"}, {"Title", "Late"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A lone header block is no tag a reader takes, so it hides nothing: at the end of the file (no
// tag read) or in front of the tag, a save neither refuses nor removes it, and the file keeps
// reading as one tag afterwards.
TEST(StackedTags, ALoneHeaderBlockIsNoEarlierTag) {
  const Bytes lone_header = APETag({{"Title", "Lost"}}, {.flags = APE::kTagFlagIsHeader});
  for (const Bytes& tail : {lone_header, Concat({lone_header, APETag({{"Title", "Read"}})})}) {
    CFakeIO io(Concat({kAudio, tail}));
    CAPETagStore store(&io, true, std::int64_t(kAudio.size()));
    EXPECT_EQ(store.StackedTagCount(), 0);
    ASSERT_EQ(store.SetItemText(u"Year", u"2001"), 0);
    ASSERT_EQ(store.Save(), 0);
    EXPECT_TRUE(std::equal(kAudio.begin(), kAudio.end(), io.data.begin()));
    CAPETagStore after(&io, true, std::int64_t(kAudio.size()));
    EXPECT_EQ(after.StackedTagCount(), 0);
    EXPECT_EQ(ItemText(after, u"Year"), u"2001");
    ASSERT_EQ(after.SetItemText(u"Year", u"2002"), 0);
    EXPECT_EQ(after.Save(), 0) << "a second save is not refused either";
  }
}

// ---- APEv1 text is in the ANSI code page: converted when the tag is rewritten ----

TEST(APEv1Text, EveryByteAbove7FKeepsItsCharacterThroughASave) {
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    SCOPED_TRACE(byte);
    const std::string value = std::string("Caf") + char(byte) + std::string(1, '\0') + "x" + char(byte);
    CFakeIO io(Concat({kAudio, APETag({{"Artist", value}}, {.version = 1000})}));
    CAPETagStore store(&io);
    const std::u16string before = ItemText(store, u"Artist");
    // What the code page makes of the byte, as the reader shows it.
    char16_t unit = 0;
    const char single = char(byte);
    ASSERT_EQ(vxplat::AnsiToUtf16(&single, 1, &unit, 1), 1u);
    EXPECT_EQ(before, std::u16string(u"Caf") + unit + u"; x" + unit);
    ASSERT_EQ(store.SetItemText(u"Title", u"Edited"), 0);
    ASSERT_EQ(store.Save(), 0);
    CAPETagStore after(&io);
    EXPECT_EQ(after.APEVersion(), 2000);
    EXPECT_EQ(ItemText(after, u"Artist"), before);
    EXPECT_EQ(ItemText(after, u"Title"), u"Edited");
  }
}

// Text set in a store over an APEv1 tag is UTF-8 already: read back as it was set.
TEST(APEv1Text, ItemsSetInTheStoreAreNotTakenForANSI) {
  CFakeIO io(Concat({kAudio, APETag({{"Artist", "Band"}}, {.version = 1000})}));
  CAPETagStore store(&io);
  ASSERT_EQ(store.SetItemText(u"Title", u"Caf\u00E9 \u20AC"), 0);
  EXPECT_EQ(ItemText(store, u"Title"), u"Caf\u00E9 \u20AC");
  ASSERT_EQ(store.Save(), 0);
  CAPETagStore after(&io);
  EXPECT_EQ(ItemText(after, u"Title"), u"Caf\u00E9 \u20AC");
}

// ---- A link file's line break before the tag goes with the save ----

TEST(LinkFileLineBreak, WrittenWithTheTagAndGoneWhenTheSaveFails) {
  const std::string text =
      "[Monkey's Audio Image Link File]\r\nImage File=disc.ape\r\nStart Block=0\r\nFinish Block=10";
  const Bytes original(text.begin(), text.end());
  {
    CFakeIO io(original);
    CAPETagStore store(&io);
    store.SetLineBreakBeforeTag(true);
    ASSERT_EQ(store.SetItemText(u"Title", u"Track"), 0);
    ASSERT_EQ(store.Save(), 0);
    ASSERT_GE(io.data.size(), original.size() + 2);
    EXPECT_TRUE(std::equal(original.begin(), original.end(), io.data.begin()));
    EXPECT_EQ(io.data[original.size()], '\r');
    EXPECT_EQ(io.data[original.size() + 1], '\n');
    CAPETagStore after(&io);
    EXPECT_EQ(ItemText(after, u"Title"), u"Track");
    ASSERT_EQ(after.SetItemText(u"Title", u"Again"), 0);
    after.SetLineBreakBeforeTag(true);
    ASSERT_EQ(after.Save(), 0);
    EXPECT_EQ(io.data[original.size() + 2], 0x05) << "no second line break before a replaced tag";
  }
  for (std::int64_t limit : {std::int64_t(original.size()) + 1, std::int64_t(original.size()) + 40}) {
    CFakeIO io(original);
    CAPETagStore store(&io);
    store.SetLineBreakBeforeTag(true);
    ASSERT_EQ(store.SetItemText(u"Title", u"Track"), 0);
    io.size_limit = limit;
    EXPECT_NE(store.Save(), 0);
    EXPECT_EQ(io.data, original) << "byte for byte as it was";
  }
}

// ---- The older layout: no tag inside the frames ----

struct OldLayoutCase {
  const char* name;
  std::uint32_t terminating;
  std::int64_t footer_reach;  // bytes a lone footer at the end claims (0: a real tag is appended)
};

class OlderLayoutBound : public ::testing::TestWithParam<OldLayoutCase> {};

// The frames of this file lie from byte 84 to 384; the last one starts at byte 200.
TEST_P(OlderLayoutBound, AFooterReachingIntoTheAudioIsNoTag) {
  const OldLayoutCase& c = GetParam();
  LegacyFile legacy;
  legacy.terminating_bytes = c.terminating;
  Bytes audio = legacy.Build();
  ASSERT_EQ(audio.size(), 384u);
  audio.resize(audio.size() + c.terminating, 0x44);
  const Bytes real_tag = APETag({{"Title", "x"}});
  const Bytes footer = APETag(Bytes(std::size_t(std::max<std::int64_t>(c.footer_reach - 32, 0)), 0), 1);
  const Bytes file = Concat({audio, c.footer_reach ? Bytes(footer.end() - 32, footer.end()) : real_tag});
  CFakeIO io(file);
  int error = 0;
  APE::CAPEStreamInfo info(&io, nullptr, &error);
  ASSERT_EQ(error, 0);
  CAPETagStore& store = *info.tag_store();
  EXPECT_EQ(store.HasAPE(), c.footer_reach == 0);
  EXPECT_EQ(store.RemoveTags(false), 0);
  if (c.footer_reach == 0)
    EXPECT_EQ(io.data, audio);
  else
    EXPECT_EQ(io.data, file) << "no audio byte is cut";
}

// Every footer a file of the older layout can end with, claiming any size from 32 bytes to the
// whole file, with and without terminating data: stripping and saving never change the audio.
// The table: per layout, the trials and what the file reads as after each edit.
TEST(OlderLayoutHarness, NoFooterSizeLetsAnEditTakeAudio) {
  std::printf("%-24s %7s %8s %8s %7s %14s\n", "older layout", "trials", "old tag", "new tag", "no tag",
              "audio changed");
  for (std::uint32_t terminating : {0u, 60u}) {
    LegacyFile legacy;
    legacy.terminating_bytes = terminating;
    Bytes audio = legacy.Build();
    audio.resize(audio.size() + terminating, 0x44);
    int trials = 0, old_tag = 0, new_tag = 0, no_tag = 0, audio_changed = 0;
    for (std::int64_t reach = 32; reach <= std::int64_t(audio.size()) + 32; ++reach) {
      const Bytes footer = APETag(Bytes(std::size_t(reach - 32), 0), 0);
      const Bytes file = Concat({audio, Bytes(footer.end() - 32, footer.end())});
      for (bool strip : {true, false}) {
        ++trials;
        CFakeIO io(file);
        int error = 0;
        APE::CAPEStreamInfo info(&io, nullptr, &error);
        ASSERT_EQ(error, 0);
        CAPETagStore& store = *info.tag_store();
        const int before = store.GetItemCount();
        if (strip) {
          store.RemoveTags(false);
        } else {
          store.SetItemText(u"Title", u"New");
          store.Save();
        }
        if (io.data.size() < audio.size() || !std::equal(audio.begin(), audio.end(), io.data.begin())) {
          ++audio_changed;
          continue;
        }
        CFakeIO reread_io(io.data);
        APE::CAPEStreamInfo reread(&reread_io, nullptr, &error);
        const int items = reread.tag_store()->GetItemCount();
        if (items == 0)
          ++no_tag;
        else if (ItemText(*reread.tag_store(), u"Title") == u"New")
          ++new_tag;
        else if (items == before)
          ++old_tag;
      }
    }
    std::printf("%-24s %7d %8d %8d %7d %14d\n", terminating ? "with terminating data" : "without terminating data",
                trials, old_tag, new_tag, no_tag, audio_changed);
    EXPECT_EQ(audio_changed, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Tags, OlderLayoutBound,
                         ::testing::Values(OldLayoutCase{"IntoTheFrames", 0, 250},
                                           OldLayoutCase{"IntoTheLastFramesCheckWord", 0, 214},
                                           OldLayoutCase{"IntoTheTerminatingData", 60, 250},
                                           OldLayoutCase{"ATagAfterTheAudio", 60, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
