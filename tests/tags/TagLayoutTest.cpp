// Which bytes at the end of a file are tags: an APE tag with an ID3v1 tag after it, tags
// bounded by the audio the header declares, footers that promise a header, and tags holding
// items the store cannot load. Nothing that is not a tag is read as one or cut.
#include <gtest/gtest.h>

#include <cstring>

#include "codec/APEBlockSource.h"
#include "codec/APEStreamInfo.h"
#include "codec/APETagStore.h"
#include "codec/Decompressor.h"
#include "tests/tags/TagFixtures.h"
#include "tools/apeenc/Fixtures.h"

namespace {

using namespace vxtest;
using APE::CAPETagStore;

// ---- An APE tag followed by an ID3v1 tag ----

const std::string kCover = std::string("front.png\0", 10) + std::string(300, '\x89');

// Album, year and track exist only in the ID3v1 tag, so a store that merged both tags would count
// more than the five APE items. The cover value holds a zero after its file name and 300 bytes
// above 0x7F, which any handling as text would damage.
Bytes APEThenID3() {
  return Concat({APETag({{"Title", "Song"},
                         {"Artist", "Band"},
                         {"Comment", "Nice"},
                         {"Genre", "Rock"},
                         {"Cover Art (front)", kCover, APE::kTagItemBinary}}),
                 ID3v1Tag({.title = "Song",
                           .artist = "Band",
                           .album = "Old album",
                           .year = "1999",
                           .comment = "Nice",
                           .track = 3,
                           .genre = 17})});
}

// The edits in set are applied in order before one save. expected describes the complete ID3v1 tag
// afterwards, so a field that changed by accident fails the case too.
struct ID3UpdateCase {
  const char* name;
  std::vector<std::pair<std::u16string, std::u16string>> set;  // an empty value removes
  ID3Spec expected;
};

class APEWithID3v1 : public ::testing::TestWithParam<ID3UpdateCase> {};

// Edits go through one store and the checks through a second one built on the same io, so what is
// tested is the bytes written and not what the first store still remembers.
TEST_P(APEWithID3v1, SaveKeepsEveryItemAndUpdatesTheID3v1Fields) {
  const ID3UpdateCase& c = GetParam();
  const Bytes audio = Audio();
  CFakeIO io(Concat({audio, APEThenID3()}));
  CAPETagStore store(&io);
  ASSERT_TRUE(store.HasAPE());
  ASSERT_TRUE(store.HasID3v1());
  ASSERT_EQ(store.GetItemCount(), 5) << "the APE items, not the ID3v1 fields";
  for (const auto& [key, value] : c.set) ASSERT_EQ(store.SetItemText(key.c_str(), value.c_str()), 0);
  // Counted after the edits, because they can change the five items: removing Comment leaves 4,
  // adding Album gives 6, and a new Title stays at 5.
  const int items = store.GetItemCount();
  ASSERT_EQ(store.Save(), 0);

  CAPETagStore reread(&io);
  EXPECT_TRUE(reread.HasAPE());
  EXPECT_TRUE(reread.HasID3v1());
  EXPECT_EQ(reread.GetItemCount(), items);
  const int cover = reread.FindItem(u"Cover Art (front)");
  ASSERT_GE(cover, 0) << "the cover stays";
  // The value is compared by its size. Read as a C string it would end at the zero after
  // front.png, and the 300 picture bytes would go unchecked.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reread.GetItem(cover)->GetValue()),
                        std::size_t(reread.GetItem(cover)->GetValueSize())),
            kCover);
  // The exact length shows that the old tags were replaced: one left between the audio and the new
  // tags would make the file longer than their sum.
  ASSERT_EQ(io.data.size(), audio.size() + std::size_t(reread.TagBytesAtEnd()));
  EXPECT_TRUE(std::equal(audio.begin(), audio.end(), io.data.begin()));
  // An ID3v1 tag is the last 128 bytes of the file. Comparing with a freshly built tag covers
  // every field and its padding at once.
  EXPECT_EQ(Bytes(io.data.end() - 128, io.data.end()), ID3v1Tag(c.expected));
}

// Repeats the ID3v1 values of APEThenID3 and must be changed together with them, since the cases
// below state only how they differ from it.
const ID3Spec kUnchanged = {.title = "Song",
                            .artist = "Band",
                            .album = "Old album",
                            .year = "1999",
                            .comment = "Nice",
                            .track = 3,
                            .genre = 17};

// Takes fields by value, so change works on a copy and kUnchanged stays the same for the next
// case.
ID3Spec With(ID3Spec fields, std::function<void(ID3Spec&)> change) {
  change(fields);
  return fields;
}

// Album, Year and Track have no APE item at first, so their old ID3v1 values stay until an edit
// adds one, while removing a loaded item clears its field. Of the track text 12/20 the number 12
// is kept, and A1 gives 0. Genre names match without regard to case, a number is used as the
// index, and 255 stands for a genre that has no index or was removed.
INSTANTIATE_TEST_SUITE_P(
    Tags, APEWithID3v1,
    ::testing::Values(
        ID3UpdateCase{"NoEdit", {}, kUnchanged},
        ID3UpdateCase{"TitleCutToThirtyBytes",
                      {{u"Title", u"A title much longer than thirty bytes"}},
                      With(kUnchanged, [](ID3Spec& s) { s.title = "A title much longer than thirty"; })},
        ID3UpdateCase{"ArtistInTheCodePage",
                      {{u"Artist", u"Caf\u00E9"}},
                      With(kUnchanged, [](ID3Spec& s) { s.artist = "Caf\xE9"; })},
        ID3UpdateCase{
            "RemovedCommentIsCleared", {{u"Comment", u""}}, With(kUnchanged, [](ID3Spec& s) { s.comment = ""; })},
        ID3UpdateCase{
            "AlbumWithoutItemIsKept", {{u"Title", u"New"}}, With(kUnchanged, [](ID3Spec& s) { s.title = "New"; })},
        ID3UpdateCase{
            "AlbumItemAdded", {{u"Album", u"Record"}}, With(kUnchanged, [](ID3Spec& s) { s.album = "Record"; })},
        ID3UpdateCase{
            "YearCutToFourBytes", {{u"Year", u"2024-05-01"}}, With(kUnchanged, [](ID3Spec& s) { s.year = "2024"; })},
        ID3UpdateCase{"TrackOfAPair", {{u"Track", u"12/20"}}, With(kUnchanged, [](ID3Spec& s) { s.track = 12; })},
        ID3UpdateCase{"TrackNotANumber", {{u"Track", u"A1"}}, With(kUnchanged, [](ID3Spec& s) { s.track = 0; })},
        ID3UpdateCase{"GenreByName", {{u"Genre", u"synthpop"}}, With(kUnchanged, [](ID3Spec& s) { s.genre = 147; })},
        ID3UpdateCase{"GenreByNumber", {{u"Genre", u"33"}}, With(kUnchanged, [](ID3Spec& s) { s.genre = 33; })},
        ID3UpdateCase{
            "GenreWithoutAnIndex", {{u"Genre", u"Shoegaze"}}, With(kUnchanged, [](ID3Spec& s) { s.genre = 255; })},
        ID3UpdateCase{"RemovedGenre", {{u"Genre", u""}}, With(kUnchanged, [](ID3Spec& s) { s.genre = 255; })}),
    [](const auto& info) { return std::string(info.param.name); });

// An APE tag at the very end has no ID3v1 tag after it, whatever its last 128 bytes begin with.
TEST(APEAtTheEnd, TagIn128BytesBeforeTheEndIsAnItemValue) {
  // The value has 3 + 93 = 96 bytes and the footer 32, together 128, so the letters TAG stand
  // exactly where an ID3v1 tag would begin.
  const Bytes tag = APETag({{"Title", "Song"}, {"Comment", "TAG" + std::string(93, 'x')}});
  CFakeIO io(Concat({Audio(), tag}));
  CAPETagStore store(&io);
  EXPECT_TRUE(store.HasAPE());
  EXPECT_FALSE(store.HasID3v1());
  // The tag is counted once. Taking the value for an ID3v1 tag as well would add 128 bytes and
  // reach into the audio.
  EXPECT_EQ(store.TagBytesAtEnd(), static_cast<std::int32_t>(tag.size()));
  EXPECT_EQ(ItemText(store, u"Title"), u"Song");
  // The save rewrites the end of the file, so both items have to come back and still no ID3v1 tag
  // may be seen.
  ASSERT_EQ(store.Save(), 0);
  CAPETagStore reread(&io);
  EXPECT_EQ(reread.GetItemCount(), 2);
  EXPECT_FALSE(reread.HasID3v1());
}

// With no APE tag present the ID3v1 fields are loaded as items, which is why Year can be found and
// removed. The save then writes an APE tag and brings the ID3v1 tag up to date from the same
// items.
TEST(ID3v1Only, SaveWritesTheFieldsAsAPEItemsAndKeepsTheID3v1Tag) {
  const Bytes audio = Audio();
  const ID3Spec id3 = {.title = "T", .artist = "A", .year = "2001", .track = 9, .genre = 8};
  CFakeIO io(Concat({audio, ID3v1Tag(id3)}));
  CAPETagStore store(&io);
  ASSERT_EQ(store.SetItemText(u"Title", u"Longer"), 0);
  ASSERT_EQ(store.RemoveItem(store.FindItem(u"Year")), 0);
  ASSERT_EQ(store.Save(), 0);
  CAPETagStore reread(&io);
  EXPECT_TRUE(reread.HasAPE());
  EXPECT_TRUE(reread.HasID3v1());
  EXPECT_EQ(ItemText(reread, u"Title"), u"Longer");
  EXPECT_EQ(ItemText(reread, u"Genre"), u"Jazz");
  EXPECT_EQ(reread.FindItem(u"Year"), -1);
  // The removed year comes out blank here too, while artist, track and genre pass through
  // unedited. Genre 8 is the Jazz read back above.
  EXPECT_EQ(Bytes(io.data.end() - 128, io.data.end()),
            ID3v1Tag({.title = "Longer", .artist = "A", .track = 9, .genre = 8}));
}

// ---- Tags are bounded by the audio ----

struct BoundCase {
  const char* name;
  Bytes after_audio;  // bytes after the audio's end (the bound)
  Bytes audio_tail;   // bytes that belong to the audio, just before the bound
  // What TagBytesAtEnd must give. A value of 0 also says that after_audio is plain data, which
  // removing the tags has to leave in the file.
  std::int32_t tag_bytes;
  bool ape, id3;
};

class AudioBound : public ::testing::TestWithParam<BoundCase> {};

// Each case puts bytes on both sides of the bound. Only those after it may be taken as tags, even
// when the ones before it are a well-formed tag.
TEST_P(AudioBound, TagsStartAtOrAfterTheAudioEnd) {
  const BoundCase& c = GetParam();
  // audio_tail counts as audio, so the bound passed to the store lies behind it and not behind the
  // first 1000 bytes.
  const Bytes audio = Concat({Audio(), c.audio_tail});
  CFakeIO io(Concat({audio, c.after_audio}));
  CAPETagStore store(&io, true, std::int64_t(audio.size()));
  EXPECT_EQ(store.TagBytesAtEnd(), c.tag_bytes);
  EXPECT_EQ(store.HasAPE(), c.ape);
  EXPECT_EQ(store.HasID3v1(), c.id3);

  // Neither saving nor removing ever takes a byte of the audio.
  ASSERT_EQ(store.SetItemText(u"Title", u"x"), 0);
  ASSERT_EQ(store.Save(), 0);
  // Checked first because std::equal reads audio.size() bytes from io.data and would run past the
  // end of a shorter file.
  ASSERT_GE(io.data.size(), audio.size());
  EXPECT_TRUE(std::equal(audio.begin(), audio.end(), io.data.begin()));
  // The same store removes what it has just saved, so its idea of where the tags start must have
  // followed the save.
  ASSERT_EQ(store.RemoveTags(false), 0);
  // Where no tag was recognised, the save put its tag behind after_audio, and removing that tag
  // leaves after_audio in place. Where after_audio was a tag it is gone, and only the audio
  // remains.
  EXPECT_EQ(io.data, Concat({audio, c.tag_bytes == 0 ? c.after_audio : Bytes{}})) << "what is not a tag stays";
}

const Bytes kTag = APETag({{"A", "1"}});
const Bytes kID3 = ID3v1Tag({.title = "t"});

// FooterOneByteIntoTheAudio is the edge next to TagAtTheBound: the same bytes, but a declared size
// one larger, so the start falls one byte before the bound and the whole tag is refused. In the
// last case a valid APE tag directly before the ID3v1 tag is left alone because it lies inside the
// audio, so 128 bytes are tags and not 128 plus the APE tag.
INSTANTIATE_TEST_SUITE_P(
    Tags, AudioBound,
    ::testing::Values(
        BoundCase{"TagAtTheBound", kTag, {}, std::int32_t(kTag.size()), true, false},
        BoundCase{"NoTag", {}, {}, 0, false, false},
        // A footer claiming the whole file: it reaches in front of the audio end.
        BoundCase{"FooterReachingIntoTheAudio", {}, APETag({{"A", "1"}}, {.size = 1000 + 32 + 32}), 0, false, false},
        BoundCase{"FooterOneByteIntoTheAudio",
                  APETag({{"A", "1"}}, {.size = std::int64_t(kTag.size()) + 1}),
                  {},
                  0,
                  false,
                  false},
        // A WAV trailer that is an ID3v1 block belongs to the terminating data.
        BoundCase{"ID3v1InTheTerminatingData", {}, kID3, 0, false, false},
        BoundCase{"ID3v1AfterTheAudio", kID3, {}, 128, false, true},
        BoundCase{"APETagOfTheAudioBeforeAnID3v1Tag", kID3, kTag, 128, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The stream information gives its tag store the bound from the header.
struct EncodedFile {
  // The complete encoded file, kept beside the trailer it was made with so that a test can compare
  // it with what the decoder gives back.
  Bytes bytes;
  Bytes terminating;
};

// 1000 blocks at 8000 Hz are an eighth of a second, which keeps the file small. The trailer is
// stored as terminating data behind the audio.
EncodedFile Encode(const Bytes& terminating) {
  const vxfix::PcmFormat format{.sample_rate = 8000, .channels = 1, .bits = 16};
  vxfix::EncodeOptions options;
  options.level = 1000;
  options.terminating = terminating;
  return {vxfix::EncodeApe(vxfix::GenerateMusic(std::size_t(1000), format), format, options), terminating};
}

// Decodes every block; the result of the last ReadBlocks (1009: a frame failed its CRC).
int DecodeAll(APE::CIO* io, Bytes* terminating) {
  // Errors come back as a plain number and nothing is asserted here, so the caller decides which
  // result it expects.
  int error = 0;
  // info is handed to CreateDecompressor and is not released in this function, not even on the
  // early return below.
  auto* info = new APE::CAPEStreamInfo(io, nullptr, &error);
  APE::APEBlockSourcePtr decoder(APE::CreateDecompressor(info, -1, -1, &error));
  // A missing decoder with no error code becomes -1, so that a failure cannot be mistaken for the
  // 0 of success.
  if (!decoder) return error ? error : -1;
  // Room for 4096 blocks of 8 bytes. The mono 16-bit blocks made by Encode need 2 bytes each.
  std::vector<std::uint8_t> buffer(4096 * 8);
  int result = 0;
  // got starts at 1 only to enter the loop. Afterwards the loop ends at the first read that gives
  // no blocks or reports an error.
  for (std::int32_t got = 1; got > 0 && result == 0;) result = decoder->ReadBlocks(buffer.data(), 4096, &got);
  // The size is queried first, because the second query fills a buffer that must already be large
  // enough. Without a trailer the second query is skipped and the result is empty.
  terminating->assign(std::size_t(decoder->QueryInfo(APE::kInfoWavTerminatingBytes, 0, 0)), 0);
  if (!terminating->empty())
    decoder->QueryInfo(APE::kInfoWavTerminatingData, reinterpret_cast<std::intptr_t>(terminating->data()),
                       std::intptr_t(terminating->size()));
  return result;
}

// The trailer has the form of an ID3v1 tag and is the last thing in the file, so only the sizes in
// the header can tell that it belongs to the audio.
TEST(AudioBoundFromTheHeader, AWavTrailerThatLooksLikeID3v1StaysTerminatingData) {
  const EncodedFile f = Encode(ID3v1Tag({.title = "In the WAV"}));
  CFakeIO io(f.bytes);
  int error = 0;
  {
    // Lives in its own scope, so the stream information and the store reached through it are gone
    // before the file is opened again for decoding.
    APE::CAPEStreamInfo info(&io, nullptr, &error);
    ASSERT_EQ(error, 0);
    // The audio end includes the terminating data, so here it is the end of the file and no room
    // is left for a tag.
    EXPECT_EQ(info.AudioEnd(), std::int64_t(f.bytes.size()));
    CAPETagStore& store = *info.tag_store();
    EXPECT_FALSE(store.HasID3v1());
    EXPECT_EQ(store.TagBytesAtEnd(), 0);
    ASSERT_EQ(store.SetItemText(u"Title", u"Tagged"), 0);
    ASSERT_EQ(store.Save(), 0);
  }
  EXPECT_TRUE(std::equal(f.bytes.begin(), f.bytes.end(), io.data.begin())) << "the trailer is not cut";
  Bytes terminating;
  // Decodes the file as saved: the trailer now has an APE tag behind it and must still come back
  // byte for byte.
  EXPECT_EQ(DecodeAll(&io, &terminating), 0);
  EXPECT_EQ(terminating, f.terminating);
}

TEST(AudioBoundFromTheHeader, AFooterClaimingTheWholeFileCutsNothing) {
  const EncodedFile f = Encode({});
  // No items, so the tag is just its 32-byte footer. The declared size is the encoded file plus
  // those 32 bytes, which would make the tag start at byte 0 and a cut take the whole file.
  Bytes bogus = APETag(Bytes{}, 0, {.size = std::int64_t(f.bytes.size()) + 32});
  CFakeIO io(Concat({f.bytes, bogus}));
  // A store built before the stream information (unbounded) learns the bound from it.
  auto* early = new CAPETagStore(&io);
  int error = 0;
  APE::CAPEStreamInfo info(&io, early, &error);
  ASSERT_EQ(error, 0);
  // The stream information has to use the store it was given and not make a second one. Otherwise
  // the checks below would look at an object that never learned the bound.
  ASSERT_EQ(info.tag_store(), early);
  EXPECT_FALSE(early->HasAPE());
  EXPECT_EQ(early->TagBytesAtEnd(), 0);
  ASSERT_EQ(early->SetItemText(u"Title", u"x"), 0);
  ASSERT_EQ(early->Save(), 0);
  EXPECT_TRUE(std::equal(f.bytes.begin(), f.bytes.end(), io.data.begin())) << "every audio byte is still there";
  // The refused footer stays in the file as data and the new tag goes behind it, so the file must
  // be longer than both parts together.
  EXPECT_GT(io.data.size(), f.bytes.size() + bogus.size());
}

// A file shorter than its header says, tagged afterwards (by us or by another program): the
// tag lies before the declared audio end, and is still the file's tag, whether the file is now
// shorter or longer than the header says, through every way the file is opened. No byte the
// file had is taken, and a tag that is not proven by its items is not believed there.
struct CutShortCase {
  const char* name;
  std::size_t cut;  // bytes cut from the end of the audio
  std::vector<ItemSpec> items;
};

class CutShort : public ::testing::TestWithParam<CutShortCase> {};

TEST_P(CutShort, ATagAddedAtTheRealEndIsSeenAndReplaced) {
  const CutShortCase& c = GetParam();
  const EncodedFile f = Encode({});
  const Bytes cut(f.bytes.begin(), f.bytes.end() - std::ptrdiff_t(c.cut));
  const Bytes tagged = c.items.empty() ? cut : Concat({cut, APETag(c.items)});
  CFakeIO io(tagged);
  int error = 0;
  APE::CAPEStreamInfo info(&io, nullptr, &error);
  ASSERT_EQ(error, 0);
  CAPETagStore& store = *info.tag_store();
  EXPECT_EQ(store.GetItemCount(), int(c.items.size()));
  EXPECT_EQ(store.TagBytesAtEnd(), std::int32_t(tagged.size() - cut.size()));
  ASSERT_EQ(store.SetItemText(u"Added", u"yes"), 0);
  ASSERT_EQ(store.Save(), 0);
  EXPECT_TRUE(std::equal(cut.begin(), cut.end(), io.data.begin())) << "every byte the file had is still there";

  CFakeIO reopened(io.data);
  APE::CAPEStreamInfo again(&reopened, nullptr, &error);
  ASSERT_EQ(error, 0);
  CAPETagStore& saved = *again.tag_store();
  EXPECT_EQ(saved.GetItemCount(), int(c.items.size()) + 1) << "the old items were kept, not buried";
  EXPECT_EQ(ItemText(saved, u"Added"), u"yes");
  EXPECT_EQ(saved.StackedTagCount(), 0);
  EXPECT_EQ(saved.RemoveTags(false), 0);
  EXPECT_EQ(reopened.data, cut);
}

INSTANTIATE_TEST_SUITE_P(
    Tags, CutShort,
    ::testing::Values(CutShortCase{"ShorterThanDeclaredAfterTagging", 300, {{"Title", "Old"}}},
                      CutShortCase{"LongerThanDeclaredAfterTagging", 40, {{"Title", "Old"}, {"Artist", "Band"}}},
                      CutShortCase{"NoTagYet", 40, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CutShortBogus, AFooterWhoseItemsDoNotFillItsAreaIsAudio) {
  const EncodedFile f = Encode({});
  Bytes cut(f.bytes.begin(), f.bytes.end() - 200);
  // A footer at the end claiming 100 bytes of audio as its items.
  const Bytes tail = APETag(Bytes(cut.end() - 68, cut.end()), 1);
  const Bytes file = Concat({Bytes(cut.begin(), cut.end() - 68), tail});
  CFakeIO io(file);
  int error = 0;
  APE::CAPEStreamInfo info(&io, nullptr, &error);
  ASSERT_EQ(error, 0);
  EXPECT_FALSE(info.tag_store()->HasAPE());
  EXPECT_EQ(info.tag_store()->RemoveTags(false), 0);
  EXPECT_EQ(io.data, file);
}

// ---- A footer whose flags promise a header that is not there ----

// Read as the format allows (its items) and as long as the footer says, so that a save
// replaces it instead of hiding it behind a second tag.
TEST(MissingHeader, ReaderAndRemoverBothTakeTheTagAsItsFooterSaysAndTheFileDecodes) {
  const EncodedFile f = Encode({});
  const Bytes tag = APETag({{"Title", "Song"}}, {.flags = APE::kTagFlagHasHeader});
  const Bytes file = Concat({f.bytes, tag});
  CFakeIO io(file);
  CAPETagStore store(&io);
  EXPECT_TRUE(store.HasAPE());
  EXPECT_EQ(store.TagBytesAtEnd(), std::int32_t(tag.size()));
  EXPECT_EQ(ItemText(store, u"Title"), u"Song");
  ASSERT_EQ(store.SetItemText(u"Title", u"New"), 0);
  ASSERT_EQ(store.Save(), 0);
  CAPETagStore saved(&io);
  EXPECT_EQ(ItemText(saved, u"Title"), u"New");
  EXPECT_EQ(saved.StackedTagCount(), 0) << "replaced, not hidden";
  EXPECT_TRUE(std::equal(f.bytes.begin(), f.bytes.end(), io.data.begin()));
  EXPECT_EQ(saved.RemoveTags(false), 0);
  EXPECT_EQ(io.data, f.bytes);

  CFakeIO decoded(file);
  Bytes terminating;
  EXPECT_EQ(DecodeAll(&decoded, &terminating), 0) << "the last frame keeps all of its bytes";
}

// ---- Items the store could not load are never dropped by a save ----

Bytes ManyItems(int n) {
  // The keys K0, K1, K2 and so on are all different, so the number of items is exactly n and no
  // two can be merged.
  std::vector<ItemSpec> items;
  // Not "K" + std::to_string(i): GCC 12 at -O3 warns falsely (-Wrestrict) on a literal + temporary.
  for (int i = 0; i < n; ++i) items.push_back({std::string(1, 'K').append(std::to_string(i)), "v"});
  return APETag(items);
}

struct UnloadedCase {
  const char* name;
  Bytes tail;
  bool unloaded;
};

class UnloadedItems : public ::testing::TestWithParam<UnloadedCase> {};

// A save writes the items the store holds, so any it could not load would vanish from the file.
// The store therefore has to refuse until the caller gives them up.
TEST_P(UnloadedItems, SaveRefusesAndLeavesTheFileAsItWas) {
  const UnloadedCase& c = GetParam();
  CFakeIO io(Concat({Audio(), c.tail}));
  const Bytes before = io.data;
  CAPETagStore store(&io);
  EXPECT_EQ(store.HasUnloadedItems(), c.unloaded);
  // One item is removed first, so that a store filled by the case of 256 items has room for Added.
  // It also shows that removing a loaded item does not lift the refusal.
  if (store.GetItemCount() > 0) {
    ASSERT_EQ(store.RemoveItem(0), 0);
  }
  ASSERT_EQ(store.SetItemText(u"Added", u"x"), 0);
  if (c.unloaded) {
    EXPECT_NE(store.Save(), 0);
    // A refused save must not have written or cut anything before it failed.
    EXPECT_EQ(io.data, before);
    // Dropping every item is a choice the caller makes.
    ASSERT_EQ(store.ClearItems(), 0);
    // Clearing also drops the mark for items that were not loaded. With no items left, the next
    // save removes the tag and writes no empty one, so the bare audio remains.
    EXPECT_FALSE(store.HasUnloadedItems());
    EXPECT_EQ(store.Save(), 0);
    EXPECT_EQ(io.data, Audio());
  } else {
    EXPECT_EQ(store.Save(), 0);
  }
}

// The item with the bad key stands between two good ones and the count of 3 is correct, so the key
// alone keeps the tag from loading completely.
Bytes WithControlKey() {
  return APETag(Concat({ItemBytes({"A", "1"}), ItemBytes({"B\x01", "2"}), ItemBytes({"C", "3"})}), 3);
}

INSTANTIATE_TEST_SUITE_P(
    Tags, UnloadedItems,
    ::testing::Values(UnloadedCase{"ThreeHundredItems", ManyItems(300), true},
                      UnloadedCase{"Exactly256Items", ManyItems(256), false},
                      UnloadedCase{"ControlCharacterInAKey", WithControlKey(), true},
                      UnloadedCase{"CountBeyondTheItems", APETag({{"A", "1"}}, {.count = 9}), false},
                      UnloadedCase{"ZeroPaddingAfterTheItems", APETag(Concat({ItemBytes({"A", "1"}), Bytes(40, 0)}), 1),
                                   false},
                      UnloadedCase{"GarbageAfterTheCountedItems",
                                   APETag(Concat({ItemBytes({"A", "1"}), Bytes{'x', 'y', 'z'}}), 1), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UnloadedItemsRead, AnItemAreaThatCannotBeReadIsNotDropped) {
  CFakeIO io(Concat({Audio(), APETag({{"A", "1"}}, {.header = true})}));
  const Bytes before = io.data;
  // Depends on the order in which the constructor reads. Another read before the items would make
  // a different step fail.
  io.reads_before_failure = 2;  // the footer and the header arrive, the items do not
  CAPETagStore store(&io);
  // Reads work again before the save, so its refusal must come from the items that were not loaded
  // and not from a failing io.
  io.reads_before_failure = -1;
  io.fail_reads = false;
  EXPECT_TRUE(store.HasUnloadedItems());
  ASSERT_EQ(store.SetItemText(u"Title", u"x"), 0);
  EXPECT_NE(store.Save(), 0);
  EXPECT_EQ(io.data, before);
}

}  // namespace
