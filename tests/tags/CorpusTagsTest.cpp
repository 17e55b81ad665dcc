// The tags of real files made by other tools: read exactly, and saved without touching the audio.
#include <gtest/gtest.h>

#include <filesystem>

#include "codec/APETagStore.h"
#include "tests/tags/TagFixtures.h"

namespace {

using namespace vxtest;
using APE::CAPETagStore;

// Checks a tag store against a table of real files: what it reads, what a save keeps, and what
// editing and stripping leave behind. The table lists each file's items in stored order with its
// tag size and an audio hash, and `Actual` turns a store into the same form so both compare field
// by field. One parameterized fixture runs three tests over each entry. The two that write work on
// a copy in a temporary directory, and each destroys its first store before opening a second on
// that copy, so the later checks see what reached the file.
struct Expected {
  std::string key;
  std::string value;  // text items: raw bytes; binary items: MD5 of the value
  std::uint32_t flags;
  std::int32_t size;
};

// An entry without items is a file without a tag: its tag_bytes must be 0, and its audio_md5 may
// stay empty. The tests branch on items.empty(), so a new entry has to keep these in step.
struct CorpusFile {
  const char* name;
  // Header, items and footer together. An item takes 8 bytes, its key, a zero and its value, so
  // the first file has 17 + 19 + 21 + 21 + 25 + 34 = 137, and 32 each for header and footer make
  // 201.
  std::int32_t tag_bytes;
  std::string audio_md5;  // MD5 of the bytes before the tag
  std::vector<Expected> items;
};

const std::string kAudioMono = "6693f56cec735f371d0238f2f83af5ea";

const CorpusFile kFiles[] = {
    {"stereo-16bit-level5000-silence.ape",
     201,
     "fa2bff47d47ea73595769f8ecdaee649",
     {{"Year", "2004", 0, 4},
      {"Track", "02/10", 0, 5},
      {"Title", "Silence", 0, 7},
      {"Genre", "Silence", 0, 7},
      {"Artist", std::string("piman\0jzig", 10), 0, 10},
      {"Album", "Quod Libet Test Data", 0, 20}}},
    {"mono-16bit-level5000-cover.ape",
     923,
     kAudioMono,
     {{"Cover Art (front)", "5f410378c4dced7228d4d485559103f0", APE::kTagItemBinary, 167},
      {"Cover Art (artist)", "ce165b074c2869ed38a54bad5095f541", APE::kTagItemBinary, 639}}},
    {"mono-16bit-level5000-tagged.ape",
     720,
     kAudioMono,
     {{"BPM", "6", 0, 1},
      {"TRACK", "2", 0, 1},
      {"DATE", "2001", 0, 4},
      {"YEAR", "2001", 0, 4},
      {"TITLE", "full", 0, 4},
      {"DISCTOTAL", "5", 0, 1},
      {"DISCNUMBER", "4", 0, 1},
      {"TRACKTOTAL", "3", 0, 1},
      {"COMPILATION", "1", 0, 1},
      {"ALBUM", "the album", 0, 9},
      {"GENRE", "the genre", 0, 9},
      {"label", "the label", 0, 9},
      {"ARTIST", "the artist", 0, 10},
      {"LYRICS", "the lyrics", 0, 10},
      {"publisher", "the label", 0, 9},
      {"COMMENT", "the comments", 0, 12},
      {"COMPOSER", "the composer", 0, 12},
      {"GROUPING", "the grouping", 0, 12},
      {"musicbrainz_albumid", "9e873859-8aa4-4790-b985-5a953e8ef628", 0, 36},
      {"musicbrainz_trackid", "8b882575-08a5-4452-a7a7-cbb8a1531f9e", 0, 36},
      {"musicbrainz_artistid", "7cf0ea9d-86b9-4dad-ba9e-2355a64899ea", 0, 36},
      {"musicbrainz_releasetrackid", "c29f3a57-b439-46fd-a2e2-93776b1371e0", 0, 36}}},
    {"stereo-16bit-level2000-short.ape", 0, "", {}},
    {"mono-24bit-96k-level2000.ape", 0, "", {}},
};

std::vector<Expected> Actual(CAPETagStore& store) {
  std::vector<Expected> out;
  for (int i = 0; i < store.GetItemCount(); ++i) {
    const APE::CAPETagItem* item = store.GetItem(i);
    const auto* value = item->GetValue();
    // The size is passed along because text can hold zero bytes between its parts: a plain C
    // string would end "piman\0jzig" after five of its 10 bytes.
    std::string shown = item->GetType() == APE::kTagItemText
                            ? std::string(reinterpret_cast<const char*>(value), std::size_t(item->GetValueSize()))
                            : vxtest::Md5Hex(value, std::size_t(item->GetValueSize()));
    out.push_back({Utf8(item->GetKey()), shown, item->GetFlags(), item->GetValueSize()});
  }
  return out;
}

// Compares without regard to order, since a save may arrange the items differently. Both lists are
// taken by value so that sorting leaves the caller's alone; keys must be distinct within a list,
// or equal ones could pair up wrongly.
void ExpectSameItems(std::vector<Expected> a, std::vector<Expected> b) {
  auto by_key = [](const Expected& x, const Expected& y) { return x.key < y.key; };
  std::sort(a.begin(), a.end(), by_key);
  std::sort(b.begin(), b.end(), by_key);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].key, b[i].key);
    EXPECT_EQ(a[i].value, b[i].value) << a[i].key;
    EXPECT_EQ(a[i].flags, b[i].flags) << a[i].key;
    EXPECT_EQ(a[i].size, b[i].size) << a[i].key;
  }
}

class CorpusTags : public ::testing::TestWithParam<CorpusFile> {};

TEST_P(CorpusTags, ReadExactly) {
  VXTEST_REQUIRE_CORPUS();
  const CorpusFile& f = GetParam();
  CAPETagStore store(vxtest::Wide(vxtest::CorpusDir() / f.name).c_str());
  EXPECT_EQ(store.HasAPE(), !f.items.empty());
  EXPECT_FALSE(store.HasID3v1());
  EXPECT_EQ(store.APEVersion(), f.items.empty() ? -1 : 2000);
  EXPECT_EQ(store.TagBytesAtEnd(), f.tag_bytes);
  const std::vector<Expected> actual = Actual(store);
  ASSERT_EQ(actual.size(), f.items.size());
  // Compared by index, so the order of items in the table matters here, unlike in
  // `ExpectSameItems`.
  for (std::size_t i = 0; i < actual.size(); ++i) {
    EXPECT_EQ(actual[i].key, f.items[i].key) << i;
    EXPECT_EQ(actual[i].value, f.items[i].value) << f.items[i].key;
    EXPECT_EQ(actual[i].flags, f.items[i].flags) << f.items[i].key;
    EXPECT_EQ(actual[i].size, f.items[i].size) << f.items[i].key;
    if (f.items[i].flags == 0) {
      // Text as the plug-in shows it: several values joined by "; ".
      std::string joined;
      // Each zero byte becomes "; ", so "piman\0jzig" is expected as "piman; jzig".
      for (char c : f.items[i].value) joined += c ? std::string(1, c) : std::string("; ");
      const std::u16string key(f.items[i].key.begin(), f.items[i].key.end());
      EXPECT_EQ(Utf8(ItemText(store, key.c_str())), joined);
    }
  }
}

TEST_P(CorpusTags, SaveRoundTripKeepsItemsAndAudio) {
  VXTEST_REQUIRE_CORPUS();
  const CorpusFile& f = GetParam();
  vxtest::TempDir dir;
  const auto copy = dir.File(f.name);
  const Bytes original = vxtest::ReadFile(vxtest::CorpusDir() / f.name);
  vxtest::WriteFile(copy, original);
  // Hashes what precedes the tag in the untouched bytes. This gives a reference even for entries
  // whose audio_md5 is empty.
  const std::string audio_md5 = vxtest::Md5Hex(original.data(), original.size() - std::size_t(f.tag_bytes));
  if (!f.audio_md5.empty()) {
    EXPECT_EQ(audio_md5, f.audio_md5);
  }

  std::vector<Expected> before;
  {
    CAPETagStore store(vxtest::Wide(copy).c_str());
    before = Actual(store);
    ASSERT_EQ(store.Save(), 0);
  }
  CAPETagStore reread(vxtest::Wide(copy).c_str());
  ExpectSameItems(Actual(reread), before);
  const Bytes saved = vxtest::ReadFile(copy);
  // The subtraction below is unsigned and would wrap to a huge length if the reported tag were
  // larger than the file.
  ASSERT_GE(saved.size(), std::size_t(reread.TagBytesAtEnd()));
  EXPECT_EQ(vxtest::Md5Hex(saved.data(), saved.size() - std::size_t(reread.TagBytesAtEnd())), audio_md5);
  if (f.items.empty()) {
    EXPECT_EQ(saved, original) << "a file without items stays without a tag";
  } else {
    // Dropping the 32-byte header takes the first file's tag from 201 to 169 bytes.
    EXPECT_EQ(reread.TagBytesAtEnd(), f.tag_bytes - 32) << "the header is not written again";
  }
}

TEST_P(CorpusTags, EditRemoveAndStrip) {
  VXTEST_REQUIRE_CORPUS();
  const CorpusFile& f = GetParam();
  vxtest::TempDir dir;
  const auto copy = dir.File(f.name);
  const Bytes original = vxtest::ReadFile(vxtest::CorpusDir() / f.name);
  vxtest::WriteFile(copy, original);
  const std::size_t audio_size = original.size() - std::size_t(f.tag_bytes);
  {
    CAPETagStore store(vxtest::Wide(copy).c_str());
    if (!f.items.empty()) {
      ASSERT_EQ(store.RemoveItem(0), 0);
    }
    ASSERT_EQ(store.SetItemText(u"Artist", u"One; Two", true), 0);
    ASSERT_EQ(store.Save(), 0);
  }
  {
    CAPETagStore store(vxtest::Wide(copy).c_str());
    // Mirrors RemoveItem(0) above. An empty list has to start at begin() itself, as stepping past
    // its end is undefined.
    const std::vector<Expected> rest(f.items.begin() + (f.items.empty() ? 0 : 1), f.items.end());
    // Keys match without regard to case, so setting "Artist" replaces an existing "ARTIST" and
    // adds an item only where neither exists. The first file goes from 6 to 5 and stays at 5; the
    // cover file goes from 2 to 1 and back to 2.
    const bool artist_kept =
        std::any_of(rest.begin(), rest.end(), [](const Expected& e) { return e.key == "Artist" || e.key == "ARTIST"; });
    EXPECT_EQ(store.GetItemCount(), static_cast<int>(rest.size()) + (artist_kept ? 0 : 1));
    EXPECT_EQ(ItemText(store, u"artist"), u"One; Two");
    EXPECT_EQ(store.RemoveTags(true), 0);
    EXPECT_EQ(store.GetItemCount(), 0);
  }
  const Bytes stripped = vxtest::ReadFile(copy);
  // Must hold before the comparison below, which reads as many bytes from the original as the
  // stripped file has.
  ASSERT_EQ(stripped.size(), audio_size);
  EXPECT_TRUE(std::equal(stripped.begin(), stripped.end(), original.begin()));
}

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique:
// "mono-16bit-level5000-cover.ape" becomes "mono_16bit_level5000_cover".
INSTANTIATE_TEST_SUITE_P(Tags, CorpusTags, ::testing::ValuesIn(kFiles), [](const auto& info) {
  std::string name = info.param.name;
  name = name.substr(0, name.find('.'));
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
});

}  // namespace
