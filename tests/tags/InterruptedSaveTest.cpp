// A save stopped at every moment (as a killed process stops): what is left of the file must
// hold the audio unchanged and read as the old tag or the new one, in this reader and in a
// plain APEv2 reader that takes the tag as the last `size` bytes.
//
// The file I/O forwards each write in pieces that end at 4 KiB page boundaries of the file,
// the unit in which an operating system cuts a write short when it kills the writer; the save
// is stopped after any number of pieces and cuts, and nothing it does after that reaches the
// file. Every stopping point of every scenario is classified, and the table is printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>

#include "codec/APETagStore.h"
#include "tests/tags/TagFixtures.h"

namespace {

using namespace vxtest;
using APE::CAPETagStore;

// Passes operations on to a file until its budget of steps (write pieces and cuts) is spent;
// from then on nothing reaches the file, as after the writer was killed.
class StoppingIO final : public APE::CIO {
 public:
  StoppingIO(APE::CIO* file, int steps) : file_(file), steps_left_(steps) {}
  ~StoppingIO() = default;
  VX_IMPLEMENT_DESTROY(StoppingIO)

  int Open(const char16_t*, bool) override { return APE::kIOFailure; }
  int Close() override { return APE::kIOFailure; }
  int Read(void* buffer, std::uint32_t bytes, std::uint32_t* bytes_read) override {
    if (stopped()) {
      *bytes_read = 0;
      return APE::kIOReadError;
    }
    return file_->Read(buffer, bytes, bytes_read);
  }
  int Write(const void* buffer, std::uint32_t bytes, std::uint32_t* bytes_written) override {
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    std::uint32_t done = 0;
    while (done < bytes) {
      if (!Step()) break;
      const std::int64_t at = file_->GetPosition();
      const auto piece = static_cast<std::uint32_t>(std::min<std::int64_t>(bytes - done, kPage - at % kPage));
      std::uint32_t written = 0;
      const int result = file_->Write(p + done, piece, &written);
      done += written;
      if (result != APE::kIOSuccess) break;
    }
    if (bytes_written) *bytes_written = done;
    return done == bytes ? APE::kIOSuccess : APE::kIOWriteError;
  }
  int Seek() override {
    if (stopped()) return APE::kIOFailure;
    file_->pending_seek_position = pending_seek_position;
    file_->seek_origin = seek_origin;
    return file_->Seek();
  }
  int Create(const char16_t*) override { return APE::kIOFailure; }
  int Delete() override { return APE::kIOFailure; }
  int SetEOF() override { return Step() ? file_->SetEOF() : APE::kIOFailure; }
  std::int64_t GetPosition() override { return file_->GetPosition(); }
  std::int64_t GetSize() override { return file_->GetSize(); }
  int GetName(char16_t* buffer) override { return file_->GetName(buffer); }

  bool stopped() const { return steps_left_ == 0; }
  int steps_taken() const { return steps_taken_; }

 private:
  static constexpr std::int64_t kPage = 4096;
  bool Step() {
    if (steps_left_ == 0) return false;
    if (steps_left_ > 0) --steps_left_;
    ++steps_taken_;
    return true;
  }

  APE::CIO* file_;
  int steps_left_;  // -1: no limit
  int steps_taken_ = 0;
};

struct Scenario {
  const char* name;
  Bytes tail;  // the tags after the audio
  std::function<void(CAPETagStore&)> edit;
  bool bounded;  // the store knows where the audio ends
};

const Bytes kAudio = Audio(6000);
const std::string kCover(20000, '\x89');  // a tag over more than one page

Bytes OldTag() {
  return APETag({{"Title", "Old title"}, {"Artist", "Band"}, {"Cover Art (front)", kCover, APE::kTagItemBinary}},
                {.header = true});
}

void Grow(CAPETagStore& store) {
  for (int i = 0; i < 40; ++i) {
    const std::string key = "Extra" + std::to_string(i);
    store.SetItemText(std::u16string(key.begin(), key.end()).c_str(), u"a value long enough to add up");
  }
  store.SetItemText(u"Title", u"New title");
}

void Shrink(CAPETagStore& store) {
  store.RemoveItem(store.FindItem(u"Cover Art (front)"));
  store.SetItemText(u"Title", u"New title");
}

std::vector<Scenario> Scenarios() {
  const Bytes id3 = ID3v1Tag({.title = "Old title", .artist = "Band", .year = "1999", .track = 4});
  return {
      {"Growing", OldTag(), Grow, false},
      {"Shrinking", OldTag(), Shrink, false},
      {"GrowingBounded", OldTag(), Grow, true},
      {"ShrinkingBounded", OldTag(), Shrink, true},
      {"GrowingWithID3v1", Concat({OldTag(), id3}), Grow, true},
      {"ShrinkingWithID3v1", Concat({OldTag(), id3}), Shrink, false},
      {"ID3v1Only", id3, Grow, false},
      {"NoTag", {}, Grow, true},
  };
}

enum class Outcome { kOldTag, kNewTag, kNoTag, kOtherTag, kAudioDamaged };
const char* const kOutcomeNames[] = {"old tag", "new tag", "no tag", "other tag", "audio damaged"};

TEST(InterruptedSave, EveryStoppingPointLeavesTheOldOrTheNewTag) {
  std::printf("%-20s %6s %8s %8s %7s %9s %13s %13s\n", "scenario", "stops", "old tag", "new tag", "no tag", "other tag",
              "audio damaged", "plain: other");
  for (const Scenario& s : Scenarios()) {
    SCOPED_TRACE(s.name);
    const Bytes original = Concat({kAudio, s.tail});
    const std::int64_t audio_end = s.bounded ? std::int64_t(kAudio.size()) : 0;

    // The uninterrupted save: how many steps it takes and the file it gives.
    CFakeIO reference(original);
    StoppingIO unlimited(&reference, -1);
    CAPETagStore before(&unlimited, true, audio_end);
    const auto old_items = Snapshot(before);
    s.edit(before);
    const auto new_items = Snapshot(before);
    ASSERT_NE(old_items, new_items);
    ASSERT_EQ(before.Save(), 0);
    const int steps = unlimited.steps_taken();
    const Bytes saved = reference.data;

    std::map<Outcome, int> counts;
    int plain_other = 0;
    for (int stop = 0; stop <= steps; ++stop) {
      SCOPED_TRACE(stop);
      CFakeIO file(original);
      StoppingIO io(&file, stop);
      CAPETagStore store(&io, true, audio_end);
      s.edit(store);
      const int result = store.Save();
      EXPECT_EQ(result == 0, stop == steps) << "a stopped save does not report success";

      Outcome outcome;
      if (file.data.size() < kAudio.size() || !std::equal(kAudio.begin(), kAudio.end(), file.data.begin())) {
        outcome = Outcome::kAudioDamaged;
      } else {
        CAPETagStore after(&file, true, audio_end);
        const auto items = Snapshot(after);
        outcome = items.empty()        ? Outcome::kNoTag
                  : items == old_items ? Outcome::kOldTag
                  : items == new_items ? Outcome::kNewTag
                                       : Outcome::kOtherTag;
        if (!old_items.empty() || outcome != Outcome::kNoTag) {
          EXPECT_TRUE(outcome == Outcome::kOldTag || outcome == Outcome::kNewTag) << kOutcomeNames[int(outcome)];
        }
        // The plain reader sees the APE items only (an ID3v1-only file has none to it).
        const bool had_ape = s.name != std::string("ID3v1Only") && s.name != std::string("NoTag");
        const ItemList plain = StandardReaderItems(file.data);
        const bool plain_ok = plain == (had_ape ? old_items : ItemList{}) || plain == new_items;
        EXPECT_TRUE(plain_ok) << "a plain APEv2 reader sees neither tag";
        if (!plain_ok) ++plain_other;
        // Saving again from whatever was left gives the file an uninterrupted save gives.
        s.edit(after);
        ASSERT_EQ(after.Save(), 0);
        EXPECT_EQ(file.data, saved) << "leftovers of the stopped save are cleared by the next one";
      }
      ++counts[outcome];
    }
    EXPECT_EQ(counts[Outcome::kAudioDamaged], 0);
    std::printf("%-20s %6d %8d %8d %7d %9d %13d %13d\n", s.name, steps + 1, counts[Outcome::kOldTag],
                counts[Outcome::kNewTag], counts[Outcome::kNoTag], counts[Outcome::kOtherTag],
                counts[Outcome::kAudioDamaged], plain_other);
  }
}

// A write that fails part-way (a full disk, a file-size limit) at any step puts the file back
// byte for byte.
TEST(InterruptedSave, AFailingWriteAtAnyStepLeavesTheFileAsItWas) {
  for (const Scenario& s : Scenarios()) {
    SCOPED_TRACE(s.name);
    const Bytes original = Concat({kAudio, s.tail});
    for (std::int64_t limit : {std::int64_t(original.size()), std::int64_t(original.size()) + 100,
                               std::int64_t(original.size()) + 5000, std::int64_t(original.size()) + 9000}) {
      SCOPED_TRACE(limit);
      CFakeIO file(original);
      CAPETagStore store(&file, true, s.bounded ? std::int64_t(kAudio.size()) : 0);
      s.edit(store);
      file.size_limit = limit;
      if (store.Save() != 0) {
        EXPECT_EQ(file.data, original);
      } else {
        CAPETagStore after(&file);
        EXPECT_EQ(Snapshot(after), Snapshot(store)) << "a save that fits must be complete";
      }
    }
  }
}

}  // namespace
