// The file information provider, as the host drives it: through GetFileInfo of the plug-in
// loaded from the portable folder, over the stand-in host's file readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "codec/APEStreamInfo.h"
#include "codec/APETagStore.h"
#include "codec/HandleFileIO.h"
#include "host/player/Player.h"
#include "host/reader/FileReader.h"
#include "platform/platform.h"
#include "platform/utf.h"
#include "tests/support/PortablePlugin.h"
#include "tests/support/StreamFileBuilder.h"
#include "tests/support/TestSupport.h"
#include "tools/apeenc/Fixtures.h"
#include "vo_daz/IVXAudioFileInfo.h"
#include "vo_daz/IVXAudioInput.h"

namespace fs = std::filesystem;
using vxfix::Bytes;

namespace {

using vxtest::Plugin;

// A reader over a file reader that fails the n-th write or SetEOF (counted over every
// reader of the factory), or refuses to open for writing, as a write-protected file does.
class CFaultReader final : public vxhost::CHostReader {
 public:
  // Takes over inner, which the destructor releases, but only points at the two counters, so the
  // factory that holds them must outlive the reader.
  CFaultReader(IVXReader* inner, int* writes, int fail_write, int* cuts, int fail_cut, bool refuse_open)
      : inner_(inner),
        writes_(writes),
        fail_write_(fail_write),
        cuts_(cuts),
        fail_cut_(fail_cut),
        refuse_open_(refuse_open) {}
  ~CFaultReader() { VXRelease(inner_); }
  VX_IMPLEMENT_DESTROY(CFaultReader)
  std::int32_t GetReaderKind() override { return -1; }
  bool Open() override { return !refuse_open_ && inner_->Open(); }
  void Close() override { inner_->Close(); }
  std::int32_t Read(void* b, std::uint32_t n) override { return inner_->Read(b, n); }
  std::int32_t Write(const void* b, std::uint32_t n) override {
    // The count goes up before the test, so a fail_write of 3 stops the third call and 0 stops
    // none. A stopped call returns 0 bytes without reaching the file, and the calls after it work
    // again, which leaves the provider able to undo a half-done save.
    return ++*writes_ == fail_write_ ? 0 : inner_->Write(b, n);
  }
  std::int64_t GetSize() override { return inner_->GetSize(); }
  std::int64_t GetSizeOrZero() override { return inner_->GetSizeOrZero(); }
  std::int64_t GetPosition() override { return inner_->GetPosition(); }
  std::int64_t Seek(std::int64_t p, std::int32_t o) override { return inner_->Seek(p, o); }
  bool SetEOF() override { return ++*cuts_ == fail_cut_ ? false : inner_->SetEOF(); }
  bool IsOpen() override { return inner_->IsOpen(); }

 private:
  IVXReader* inner_;
  int* writes_;
  int fail_write_;
  int* cuts_;
  int fail_cut_;
  bool refuse_open_;
};

class CTestFactory final : public IVXReaderFactory {
 public:
  VX_IMPLEMENT_DESTROY(CTestFactory)
  IVXReader* CreateReader(const char16_t* path, bool writable, std::int32_t) override {
    if (!path) return nullptr;
    requests.push_back(path);
    return new CFaultReader(new vxhost::CFileReader(path, writable), &writes, fail_write, &cuts, fail_cut,
                            writable && write_protected);
  }
  std::vector<std::u16string> requests;  // every path a reader was asked for
  int writes = 0, fail_write = 0, cuts = 0, fail_cut = 0;
  bool write_protected = false;
};

struct InfoDeleter {
  void operator()(IVXAudioFileInfo* info) const { VXRelease(info); }
};
using InfoPtr = std::unique_ptr<IVXAudioFileInfo, InfoDeleter>;

InfoPtr MakeInfo(IVXReaderFactory* factory) {
  IVXAudioFileInfo* info = nullptr;
  EXPECT_EQ(Plugin().GetFileInfo(factory, &info), 1);
  return InfoPtr(info);
}

std::u16string U(const std::string& text) { return vxplat::Utf8ToWide(text); }
std::string N(const std::u16string& text) { return vxplat::WideToUtf8(text.c_str()); }

// The property, or "<none>" when the provider has no answer.
std::string Get(IVXAudioFileInfo* info, const std::string& name) {
  vxhost::CTextReceiver out;
  return info->GetProperty(U(name).c_str(), &out) ? N(out.text) : "<none>";
}
bool Set(IVXAudioFileInfo* info, const std::string& name, const std::string& value) {
  return info->SetProperty(U(name).c_str(), U(value).c_str());
}
std::string Summary(IVXAudioFileInfo* info) {
  vxhost::CTextReceiver out;
  return info->GetInfoText(&out) ? N(out.text) : "<none>";
}

// An APEv2 tag (no header) of raw items, appended to a file.
struct RawItem {
  std::string key;
  Bytes value;
  // In APEv2 item flags, bit 0 marks an item read-only and bits 1 and 2 hold its type: a flags
  // value of 0 is UTF-8 text and 2 is binary data.
  std::uint32_t flags = 0;
};
void PutLe32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
struct TagLayout {
  std::uint32_t version = 2000;
  bool header = false;
};
Bytes BuildTag(const std::vector<RawItem>& items, TagLayout layout = {}) {
  Bytes body;
  for (const RawItem& item : items) {
    PutLe32(body, static_cast<std::uint32_t>(item.value.size()));
    PutLe32(body, item.flags);
    body.insert(body.end(), item.key.begin(), item.key.end());
    body.push_back(0);
    body.insert(body.end(), item.value.begin(), item.value.end());
  }
  const auto block = [&](std::uint32_t flags) {
    const char id[] = "APETAGEX";
    Bytes b(id, id + 8);
    PutLe32(b, layout.version);
    PutLe32(b, static_cast<std::uint32_t>(body.size() + 32));
    PutLe32(b, static_cast<std::uint32_t>(items.size()));
    PutLe32(b, flags);
    b.insert(b.end(), 8, 0);
    return b;
  };
  constexpr std::uint32_t kHasHeader = 1u << 31, kIsHeader = 1u << 29;
  Bytes tag;
  if (layout.header) tag = block(kHasHeader | kIsHeader);
  tag.insert(tag.end(), body.begin(), body.end());
  const Bytes footer = block(layout.header ? kHasHeader : 0u);
  tag.insert(tag.end(), footer.begin(), footer.end());
  return tag;
}
Bytes Id3v1Tag(const std::string& title) {
  Bytes tag(128, 0);
  std::memcpy(tag.data(), "TAG", 3);
  std::memcpy(tag.data() + 3, title.data(), std::min<std::size_t>(title.size(), 30));
  tag[127] = 255;  // no genre
  return tag;
}
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// 4410 blocks at 44100 Hz, a tenth of a second, encoded once and shared by the tests.
// StripAndControl compares a file with it byte for byte, so WriteApe copies it before appending a
// tag.
const Bytes& SmallApe() {
  static const Bytes ape = [] {
    vxfix::PcmFormat format{44100, 1, 16};
    return vxfix::EncodeApe(vxfix::GenerateMusic(4410, format), format, {});
  }();
  return ape;
}

// Only the eight signature bytes are PNG; the 300 that follow are filler, enough to recognise the
// format but not to decode a picture. The filler holds zero bytes, at i = 0 and i = 256, so code
// that ended a cover at a zero after its name would be caught.
const Bytes kPng = [] {
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  for (int i = 0; i < 300; ++i) b.push_back(static_cast<std::uint8_t>(i * 7));
  return b;
}();

class FileInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::current_path() /
           ("file_info_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    temp_ = dir_ / "temp";
    settings_ = dir_ / "settings.ini";
    vxtest::WriteFile(settings_, "[Properties]\nFile Location - Temp Location=" + temp_.string() + "\n");
    vxplat::SetEnvironment(u"VODAZ_HOST_SETTINGS", vxtest::Wide(settings_).c_str());
  }
  void TearDown() override {
    vxplat::SetEnvironment(u"VODAZ_HOST_SETTINGS", nullptr);
    fs::remove_all(dir_);
  }
  fs::path Write(const std::string& name, const Bytes& bytes) {
    vxtest::WriteFile(dir_ / name, bytes);
    return dir_ / name;
  }
  fs::path WriteApe(const std::string& name, const std::vector<RawItem>& items) {
    Bytes file = SmallApe();
    // An empty list means no tag at all, not a tag without items.
    if (!items.empty()) {
      const Bytes tag = BuildTag(items);
      file.insert(file.end(), tag.begin(), tag.end());
    }
    return Write(name, file);
  }
  InfoPtr OpenFile(const fs::path& path) {
    InfoPtr info = MakeInfo(&factory_);
    EXPECT_TRUE(info->Open(vxtest::Wide(path).c_str())) << path;
    return info;
  }
  // The PCM the input source plays.
  std::string PcmMd5(const fs::path& path) {
    // A plain factory, so that playing neither adds to the counts in factory_ nor meets its
    // faults.
    vxhost::CFileReaderFactory factory;
    std::unique_ptr<IVXAudioInput, VXReleaser> source(Plugin().GetInputSource(&factory));
    if (!source || source->Open(vxtest::Wide(path).c_str()) != 0) return "unplayable";
    Bytes pcm, chunk(65536);
    for (std::int64_t n; (n = source->GetData(chunk.data(), 65536)) > 0;)
      pcm.insert(pcm.end(), chunk.begin(), chunk.begin() + n);
    return vxtest::Md5Hex(pcm);
  }
  fs::path dir_, temp_, settings_;
  CTestFactory factory_;
};

TEST_F(FileInfoTest, ExportAndLifecycle) {
  EXPECT_EQ(Plugin().GetFileInfo(&factory_, nullptr), 0);
  InfoPtr info = MakeInfo(&factory_);
  ASSERT_TRUE(info);
  vxhost::CTextReceiver out;
  // Before Open: nothing to answer.
  EXPECT_FALSE(info->GetProperty(u"Bitrate", &out));
  EXPECT_FALSE(info->SetProperty(u"Name", u"x"));
  EXPECT_FALSE(info->GetInfoText(&out));
  EXPECT_EQ(info->Close(), 0);
  // Control(0) gives -1 here and 0 in StripAndControl, where a file is open, whereas Control(1)
  // answers 1 in both places.
  EXPECT_EQ(info->Control(0), -1);
  EXPECT_EQ(info->Control(1), 1);
  EXPECT_EQ(info->Control(7), -1);
  EXPECT_FALSE(info->Open(vxtest::Wide(dir_ / "missing.ape").c_str()));
  EXPECT_FALSE(info->Open(vxtest::Wide(Write("junk.ape", Text("not audio at all"))).c_str()));

  InfoPtr opened = OpenFile(WriteApe("a.ape", {}));
  EXPECT_EQ(opened->Close(), 1);
  EXPECT_EQ(opened->Close(), 0);  // twice: nothing opened any more
  EXPECT_FALSE(opened->GetProperty(u"Bitrate", &out));
  EXPECT_FALSE(opened->SetProperty(u"Name", u"x"));
  EXPECT_FALSE(opened->GetInfoText(&out));
}

// Computed names are matched with their case: Duration is worked out as 4410 / 44100 = 0.1, while
// duration falls through to the tag item of that name. In small letters, bitrate has neither and
// so gets no answer.
TEST_F(FileInfoTest, ComputedProperties) {
  InfoPtr info = OpenFile(WriteApe("a.ape", {{"duration", Text("from the tag")}}));
  EXPECT_EQ(Get(info.get(), "Compression"), "Normal (3.99)");
  EXPECT_EQ(Summary(info.get()).substr(0, 30), "Monkey's Audio 3.99 (normal)\r\n");
  EXPECT_EQ(Get(info.get(), "Duration"), "0.1");
  EXPECT_EQ(Get(info.get(), "duration"), "from the tag");  // not computed: the mapping's
  EXPECT_EQ(Get(info.get(), "SUPPORT TAG WRITING"), "1");
  EXPECT_EQ(Get(info.get(), "Sample Rate"), "44100");
  EXPECT_EQ(Get(info.get(), "Bit Depth"), "16");
  EXPECT_EQ(Get(info.get(), "Channels"), "1");
  EXPECT_EQ(Get(info.get(), "bitrate"), "<none>");
}

// 3725 s = 1 * 3600 + 2 * 60 + 5, so hours appear and minutes get two digits; 125 s = 2 * 60 + 5
// has no hour field and its minutes stay unpadded. At 200 Hz with one byte to a block, the longer
// file is only 745000 bytes of PCM.
TEST_F(FileInfoTest, LengthLines) {
  struct Case {
    std::size_t seconds;
    const char* line;
  } cases[] = {{3725, "Length: 1:02:05\r\n"}, {125, "Length: 2:05\r\n"}};
  for (const Case& c : cases) {
    const vxfix::PcmFormat format{200, 1, 8};
    vxfix::EncodeOptions options;
    options.level = 1000;
    const fs::path path =
        Write("long.ape", vxfix::EncodeApe(vxfix::GenerateSilence(c.seconds * 200, format), format, options));
    InfoPtr info = OpenFile(path);
    EXPECT_NE(Summary(info.get()).find(std::string("\r\n") + c.line), std::string::npos) << Summary(info.get());
  }
}

TEST_F(FileInfoTest, SummaryItems) {
  std::vector<RawItem> items = {
      {"Big", Bytes(300, 'x')}, {"Edge", Bytes(256, 'y')}, {"Pic", Text("p.png"), 2}, {"Blob", Bytes{1, 2, 3}, 2}};
  // Completes Pic as a cover value: the 5-byte name, a zero and 20 picture bytes, 26 in all as the
  // summary reports. Blob has no zero, so no name is shown for it.
  items[2].value.push_back(0);
  items[2].value.insert(items[2].value.end(), kPng.begin(), kPng.begin() + 20);
  InfoPtr info = OpenFile(WriteApe("a.ape", items));
  const std::string summary = Summary(info.get());
  EXPECT_NE(summary.find("Tag: APE Tag 2.00 ("), std::string::npos) << summary;
  EXPECT_NE(summary.find("   Big: <too large to display>\r\n"), std::string::npos);
  EXPECT_NE(summary.find("   Edge: " + std::string(256, 'y') + "\r\n"), std::string::npos);
  EXPECT_NE(summary.find("   Pic: <binary data: 26 bytes, p.png>\r\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("   Blob: <binary data: 3 bytes>\r\n"), std::string::npos) << summary;
}

// Small points at the boundary, each as decided: removing a cover that is not there succeeds;
// a field that cannot be read leaves the host's string as it was; a null factory gets no
// object at all.
TEST_F(FileInfoTest, SmallPointsAtTheBoundary) {
  {
    InfoPtr info = OpenFile(WriteApe("a.ape", {{"Title", Text("Song")}}));
    EXPECT_TRUE(Set(info.get(), "Image File", ""));  // no cover: none is left, as asked
    EXPECT_TRUE(Set(info.get(), "Composer", ""));    // the same for any field
    vxhost::CTextReceiver out;
    out.text = u"left as it was";
    EXPECT_FALSE(info->GetProperty(u"Lyrics", &out));
    EXPECT_FALSE(info->GetProperty(u"Image File", &out));
    EXPECT_EQ(out.text, u"left as it was");
    EXPECT_TRUE(info->GetProperty(u"Name", &out));
    EXPECT_EQ(out.text, u"Song");
    EXPECT_EQ(info->Close(), 1);
  }
  {
    RawItem cover{"Cover Art (front)", Text("c.png")};
    cover.value.push_back(0);
    cover.value.insert(cover.value.end(), kPng.begin(), kPng.end());
    cover.flags = 2;
    const fs::path path = WriteApe("b.ape", {cover});
    InfoPtr info = OpenFile(path);
    EXPECT_NE(Get(info.get(), "Image File"), "<none>");
    EXPECT_TRUE(Set(info.get(), "Image File", ""));
    EXPECT_EQ(Get(info.get(), "Image File"), "<none>");
    EXPECT_EQ(info->Close(), 1);
    EXPECT_EQ(Get(OpenFile(path).get(), "Image File"), "<none>");
  }
  IVXAudioFileInfo* info = reinterpret_cast<IVXAudioFileInfo*>(&factory_);  // not touched
  EXPECT_EQ(Plugin().GetFileInfo(nullptr, &info), 0);
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(Plugin().GetInputSource(nullptr), nullptr);
}

// The tag line of every layout the store can meet or write. A healthy file never reads
// "Corrupt": an APE tag with an ID3v1 tag after it (what a save of an ID3v1 file writes) shows
// the APE tag, the one that is read, with all the tag bytes at the end.
TEST_F(FileInfoTest, TagLineOfEveryLayout) {
  const std::vector<RawItem> items = {{"Title", Text("Song")}, {"Artist", Text("Band")}};
  const std::size_t item_bytes = BuildTag(items).size() - 32;
  const RawItem unreadable_key{"Bad\x01Key", Text("x")};
  struct Case {
    const char* name;
    Bytes tag;
    std::string line;
    const char* title;  // the "Name" the provider reads, or "<none>"
  } cases[] = {
      {"none", {}, "Tag: None\r\n", "<none>"},
      {"apev1", BuildTag(items, {1000, false}), "Tag: APE Tag 1.00 (" + std::to_string(item_bytes + 32) + " bytes)\r\n",
       "Song"},
      {"apev2", BuildTag(items), "Tag: APE Tag 2.00 (" + std::to_string(item_bytes + 32) + " bytes)\r\n", "Song"},
      {"apev2 with header", BuildTag(items, {2000, true}),
       "Tag: APE Tag 2.00 (" + std::to_string(item_bytes + 64) + " bytes)\r\n", "Song"},
      {"id3v1 only", Id3v1Tag("Old Song"), "Tag: ID3v1.1\r\n", "Old Song"},
      {"ape and id3v1", BuildTag(items, {2000, true}) + Id3v1Tag("Song"),
       "Tag: APE Tag 2.00 (" + std::to_string(item_bytes + 64 + 128) + " bytes)\r\n", "Song"},
      {"damaged", BuildTag({items[0], unreadable_key, items[1]}), "Tag: Corrupt\r\n", "Song"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = SmallApe();
    file.insert(file.end(), c.tag.begin(), c.tag.end());
    InfoPtr info = OpenFile(Write("a.ape", file));
    const std::string summary = Summary(info.get());
    const std::size_t at = summary.find("Tag: ");
    ASSERT_NE(at, std::string::npos) << summary;
    EXPECT_EQ(summary.substr(at, summary.find("\r\n", at) + 2 - at), c.line) << summary;
    EXPECT_EQ(Get(info.get(), "Name"), c.title);
  }

  // An ID3v1 file after its first edit holds an APEv2 tag and the ID3v1 tag after it.
  Bytes file = SmallApe();
  const Bytes id3 = Id3v1Tag("Old Song");
  file.insert(file.end(), id3.begin(), id3.end());
  const fs::path path = Write("edited.ape", file);
  {
    InfoPtr info = OpenFile(path);
    EXPECT_TRUE(Set(info.get(), "Artist", "Band"));
    EXPECT_EQ(info->Close(), 1);
  }
  InfoPtr info = OpenFile(path);
  const std::string summary = Summary(info.get());
  EXPECT_NE(summary.find("\r\nTag: APE Tag 2.00 ("), std::string::npos) << summary;
  EXPECT_EQ(summary.find("Corrupt"), std::string::npos) << summary;
  EXPECT_NE(summary.find("   Artist: Band\r\n"), std::string::npos) << summary;
  const Bytes saved = vxtest::ReadFile(path);
  ASSERT_GE(saved.size(), 128u);
  EXPECT_EQ(std::string(saved.end() - 128, saved.end() - 125), "TAG");
}

// A file of a version newer than the decoders know is refused for playing only: the provider
// catalogues it from its header and edits its tag.
TEST_F(FileInfoTest, ANewerVersionIsCataloguedAndEdited) {
  Bytes file = SmallApe();
  file[4] = static_cast<std::uint8_t>(3991 & 0xFF);  // the version follows the four-byte magic
  file[5] = static_cast<std::uint8_t>(3991 >> 8);
  const std::size_t audio_bytes = file.size();
  file = file + BuildTag({{"Title", Text("Newer")}});
  const fs::path path = Write("newer.ape", file);
  EXPECT_EQ(PcmMd5(path), "unplayable");
  {
    InfoPtr info = OpenFile(path);
    ASSERT_TRUE(info);
    const struct {
      const char* name;
      const char* text;
    } properties[] = {{"Sample Rate", "44100"},    {"Bit Depth", "16"}, {"Channels", "1"},
                      {"Duration", "0.1"},         {"Name", "Newer"},   {"Compression", "Normal (3.99)"},
                      {"Support Tag Writing", "1"}};
    for (const auto& p : properties) EXPECT_EQ(Get(info.get(), p.name), p.text) << p.name;
    EXPECT_NE(Get(info.get(), "Bitrate"), "<none>");
    const std::string summary = Summary(info.get());
    EXPECT_EQ(summary.substr(0, 30), "Monkey's Audio 3.99 (normal)\r\n") << summary;
    EXPECT_NE(summary.find("\r\nFormat: 44.1 kHz, 16 bit, 1 ch\r\nLength: 0:00\r\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("\r\nTag: APE Tag 2.00 ("), std::string::npos) << summary;
    EXPECT_NE(summary.find("   Title: Newer\r\n"), std::string::npos) << summary;
    EXPECT_TRUE(Set(info.get(), "Name", "Edited"));
    EXPECT_EQ(info->Close(), 1);
  }
  InfoPtr info = OpenFile(path);
  EXPECT_EQ(Get(info.get(), "Name"), "Edited");
  const Bytes saved = vxtest::ReadFile(path);
  ASSERT_GE(saved.size(), audio_bytes);
  EXPECT_TRUE(std::equal(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(audio_bytes), saved.begin()));
  EXPECT_EQ(info->Control(0), 0);  // and its tags can be removed
  EXPECT_EQ(vxtest::ReadFile(path).size(), audio_bytes);
  EXPECT_EQ(PcmMd5(path), "unplayable");
}

// The whole summary of every corpus file: the stream lines, the tag line with the tag's bytes
// (its header included) and every item in the order the file stores them.
TEST_F(FileInfoTest, CorpusSummaries) {
  const fs::path corpus = vxtest::CorpusDir();
  if (!fs::exists(corpus / "mono-16bit-level5000-tagged.ape")) GTEST_SKIP() << "no corpus";
  struct Case {
    const char* file;
    std::int64_t pcm_bytes;
    const char* summary;
  } cases[] = {
      {"mono-16bit-level5000-tagged.ape", 44100 * 2,
       "Monkey's Audio 3.99 (insane)\r\nFormat: 44.1 kHz, 16 bit, 1 ch\r\nLength: 0:01\r\n"
       "Compression: 15.96% (0.0 MB / 0.1 MB)\r\nTag: APE Tag 2.00 (720 bytes)\r\n"
       "   BPM: 6\r\n   TRACK: 2\r\n   DATE: 2001\r\n   YEAR: 2001\r\n   TITLE: full\r\n   DISCTOTAL: 5\r\n"
       "   DISCNUMBER: 4\r\n   TRACKTOTAL: 3\r\n   COMPILATION: 1\r\n   ALBUM: the album\r\n"
       "   GENRE: the genre\r\n   label: the label\r\n   ARTIST: the artist\r\n   LYRICS: the lyrics\r\n"
       "   publisher: the label\r\n   COMMENT: the comments\r\n   COMPOSER: the composer\r\n"
       "   GROUPING: the grouping\r\n   musicbrainz_albumid: 9e873859-8aa4-4790-b985-5a953e8ef628\r\n"
       "   musicbrainz_trackid: 8b882575-08a5-4452-a7a7-cbb8a1531f9e\r\n"
       "   musicbrainz_artistid: 7cf0ea9d-86b9-4dad-ba9e-2355a64899ea\r\n"
       "   musicbrainz_releasetrackid: c29f3a57-b439-46fd-a2e2-93776b1371e0\r\n"},
      {"mono-16bit-level5000-cover.ape", 44100 * 2,
       "Monkey's Audio 3.99 (insane)\r\nFormat: 44.1 kHz, 16 bit, 1 ch\r\nLength: 0:01\r\n"
       "Compression: 16.19% (0.0 MB / 0.1 MB)\r\nTag: APE Tag 2.00 (923 bytes)\r\n"
       "   Cover Art (front): <binary data: 167 bytes, album cover>\r\n"
       "   Cover Art (artist): <too large to display>\r\n"},
      {"stereo-16bit-level5000-silence.ape", 162496 * 4,
       "Monkey's Audio 3.99 (insane)\r\nFormat: 44.1 kHz, 16 bit, 2 ch\r\nLength: 0:03\r\n"
       "Compression: 11.67% (0.1 MB / 0.6 MB)\r\nTag: APE Tag 2.00 (201 bytes)\r\n"
       "   Year: 2004\r\n   Track: 02/10\r\n   Title: Silence\r\n   Genre: Silence\r\n   Artist: piman; jzig\r\n"
       "   Album: Quod Libet Test Data\r\n"},
      {"stereo-16bit-level2000-short.ape", 3652 * 4,
       "Monkey's Audio 3.99 (normal)\r\nFormat: 44.1 kHz, 16 bit, 2 ch\r\nLength: 0:00\r\n"
       "Compression: 16.60% (0.0 MB / 0.0 MB)\r\nTag: None\r\n"},
      {"mono-24bit-96k-level2000.ape", 9600 * 3,
       "Monkey's Audio 3.99 (normal)\r\nFormat: 96.0 kHz, 24 bit, 1 ch\r\nLength: 0:00\r\n"
       "Compression: 10.83% (0.0 MB / 0.0 MB)\r\nTag: None\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Closed before the file is read again below: a writable copy of the corpus is held open
    // for writing while catalogued, which the codec's read-only open does not share.
    EXPECT_EQ(Summary(OpenFile(corpus / c.file).get()), c.summary);
    // The compression line, worked out from the file's size and the container's own sizes.
    const auto ape = static_cast<std::int64_t>(fs::file_size(corpus / c.file));
    APE::CHandleFileIO io;
    ASSERT_EQ(io.Open(vxtest::Wide(corpus / c.file).c_str(), true), 0);
    int error = 0;
    APE::CAPEStreamInfo stream(&io, nullptr, &error);
    ASSERT_EQ(error, 0);
    ASSERT_EQ(stream.QueryInfo(APE::kInfoWavTotalBytes) - stream.QueryInfo(APE::kInfoWavHeaderBytes) -
                  stream.QueryInfo(APE::kInfoWavTerminatingBytes),
              c.pcm_bytes);
    const std::int64_t wav_bytes = stream.QueryInfo(APE::kInfoWavTotalBytes);
    char line[128];
    std::snprintf(line, sizeof line, "\r\nCompression: %.2f%% (%.1f MB / %.1f MB)\r\n",
                  static_cast<double>(static_cast<float>(ape) * 100.0f / static_cast<float>(wav_bytes)),
                  static_cast<double>(static_cast<float>(ape) / 1048576.0f),
                  static_cast<double>(static_cast<float>(wav_bytes) / 1048576.0f));
    EXPECT_NE(std::string(c.summary).find(line), std::string::npos) << line;
  }
}

// Sizes past 2 and 4 GiB: 2,000,000,000 stereo blocks (8 GB of PCM) in a sparse 3 GiB file.
TEST_F(FileInfoTest, FiguresOfLargeFiles) {
  vxtest::CurrentFile stream;
  stream.level = 5000;
  stream.blocks_per_frame = 10000000;
  stream.final_frame_blocks = 10000000;
  stream.total_frames = 200;
  // Each frame gets a mere 4 bytes: the figures tested follow from the header and the file's size,
  // and the test plays nothing.
  stream.frame_sizes.assign(200, 4);
  const fs::path path = Write("large.ape", stream.Build());
  std::error_code error;
  // Growing the file adds zeros that a file system with sparse files need not store. The cast
  // comes first because 3 << 30 = 3221225472 does not fit a 32-bit int.
  fs::resize_file(path, std::uintmax_t(3) << 30, error);
  if (error) GTEST_SKIP() << "no room for a sparse 3 GiB file: " << error.message();
  InfoPtr info = OpenFile(path);
  const std::string summary = Summary(info.get());
  // 2000000000 / 44100 = 45351.47 s, which is 12 * 3600 + 35 * 60 + 51. The block count still fits
  // a signed 32-bit number, but the 8000000000 bytes of PCM do not fit even an unsigned one.
  EXPECT_NE(summary.find("\r\nLength: 12:35:51\r\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("\r\nCompression: 40.27% (3072.0 MB / 7629.4 MB)\r\n"), std::string::npos) << summary;
  EXPECT_EQ(Get(info.get(), "Bitrate"), "568");
  EXPECT_EQ(Get(info.get(), "Duration").substr(0, 11), "45351.47392");
}

TEST_F(FileInfoTest, LinkFileDurationsAndTagSaves) {
  const vxfix::PcmFormat format{44100, 1, 16};
  vxfix::EncodeOptions options;
  options.level = 1000;
  Write("image.ape", vxfix::EncodeApe(vxfix::GenerateSilence(441000, format), format, options));
  struct Case {
    int start, finish;
    const char* duration;
  } cases[] = {{44100, 88200, "1"},
               {44100, -1, "9"},
               // An empty or inverted range lasts nothing (read as the text has it, the link's
               // count would be ignored, or subtracted from the image's length).
               {88200, 44100, "0"},
               {44100, 44100, "0"},
               {0, 0, "0"},
               // The last one is the link the saves below use.
               {396900, 900000, "1"}};
  for (const Case& c : cases) {
    const std::string text =
        "[Monkey's Audio Image Link File]\r\nImage File=image.ape\r\nStart Block=" + std::to_string(c.start) +
        "\r\nFinish Block=" + std::to_string(c.finish);
    const fs::path link = Write("track.apl", Text(text));
    InfoPtr info = OpenFile(link);
    EXPECT_EQ(Get(info.get(), "Duration"), c.duration) << c.start << " " << c.finish;
  }
  // The link file keeps naming its image after any number of saves into its own tag.
  const fs::path link = dir_ / "track.apl";
  for (int round = 0; round < 3; ++round) {
    InfoPtr info = OpenFile(link);
    ASSERT_TRUE(Set(info.get(), "Name", "take " + std::to_string(round)));
    ASSERT_EQ(info->Close(), 1);
  }
  InfoPtr info = OpenFile(link);
  EXPECT_EQ(Get(info.get(), "Name"), "take 2");
  EXPECT_EQ(Get(info.get(), "Duration"), "1");
  EXPECT_NE(PcmMd5(link), "unplayable");
}

// A link file's image must be a regular file on this machine, for cataloguing as for playback:
// a library scan of a downloaded link would otherwise connect to another server (and hand it
// the user's credentials on Windows), or block for ever on a device.
TEST_F(FileInfoTest, LinkImagesOnlyOnThisMachine) {
  const vxfix::PcmFormat format{44100, 1, 16};
  const Bytes image = vxfix::EncodeApe(vxfix::GenerateSilence(44100, format), format, {});
  Write("image.ape", image);
  fs::create_directories(dir_ / "folder.ape");
  std::vector<std::string> refused = {"folder.ape"};
#if defined(_WIN32)
  for (const char* name :
       {"\\\\vodazhost\\music\\image.ape", "\\\\?\\UNC\\vodazhost\\music\\image.ape",
        "\\\\.\\UNC\\vodazhost\\music\\image.ape", "COM1", "aux.ape", "C:\\music\\nul.ape", "\\\\.\\COM1"})
    refused.push_back(name);
#else
  // A backslash is a name's character here; on Windows a name without one lives beside the link.
  for (const char* name : {"//vodazhost/music/image.ape", "/dev/null"}) refused.push_back(name);
#endif
  // Refused before anything is asked of the host's readers: only the link itself is read.
  const auto refuses = [&](const fs::path& link) {
    factory_.requests.clear();
    InfoPtr info = MakeInfo(&factory_);
    EXPECT_FALSE(info->Open(vxtest::Wide(link).c_str()));
    std::unique_ptr<IVXAudioInput, VXReleaser> source(Plugin().GetInputSource(&factory_));
    ASSERT_TRUE(source);
    EXPECT_NE(source->Open(vxtest::Wide(link).c_str()), 0);
    for (const std::u16string& request : factory_.requests) EXPECT_EQ(request, vxtest::Wide(link));
  };
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    refuses(Write("track.apl", Text("[Monkey's Audio Image Link File]\r\nImage File=" + name +
                                    "\r\nStart Block=0\r\nFinish Block=-1\r\n")));
  }
  const fs::path local = Write("track.apl", Text("[Monkey's Audio Image Link File]\r\nImage File=image.ape\r\n"
                                                 "Start Block=0\r\nFinish Block=-1\r\n"));
  OpenFile(local);
  EXPECT_NE(PcmMd5(local), "unplayable");
#if defined(_WIN32)
  // A file named for a device opens the device, whatever its folder and extension.
  InfoPtr device = MakeInfo(&factory_);
  EXPECT_FALSE(device->Open(vxtest::Wide(dir_ / "aux.ape").c_str()));
  EXPECT_EQ(PcmMd5(dir_ / "aux.ape"), "unplayable");
  // Wine serves \\server\share from its prefix's dosdevices/unc folder: there the refused
  // image is reachable by its own name, so the refusal above is the rule's, not a missing file.
  std::u16string prefix;
  if (!vxplat::GetEnvironment(u"WINEPREFIX", &prefix) || prefix.empty() || prefix[0] != u'/')
    GTEST_SKIP() << "not under Wine with WINEPREFIX";
  for (char16_t& c : prefix)
    if (c == u'/') c = u'\\';
  const fs::path share = fs::path(u"Z:" + prefix) / "dosdevices" / "unc" / "vodazhost" / "music";
  fs::create_directories(share);
  vxtest::WriteFile(share / "image.ape", image);
  EXPECT_TRUE(MakeInfo(&factory_)->Open(u"\\\\vodazhost\\music\\image.ape"));
  const fs::path link = Write("track.apl", Text("[Monkey's Audio Image Link File]\r\nImage File=\\\\vodazhost\\music\\"
                                                "image.ape\r\nStart Block=0\r\nFinish Block=-1\r\n"));
  refuses(link);
  std::error_code ignored;
  fs::remove_all(fs::path(u"Z:" + prefix) / "dosdevices" / "unc" / "vodazhost", ignored);
#endif
}

TEST_F(FileInfoTest, FieldTableBothWays) {
  const fs::path path = WriteApe("a.ape", {{"Preference", Text("5")},
                                           {"replaygain_track_gain", Text("-3 dB")},
                                           {"replaygain_track_peak", Text("0.9")},
                                           {"ALBUMARTIST", Text("Old")},
                                           {"replay gain", Text("lower")}});
  {
    InfoPtr info = OpenFile(path);
    EXPECT_EQ(Get(info.get(), "Rating"), "5");
    EXPECT_EQ(Get(info.get(), "Replay Gain"), "-3 dB");
    EXPECT_EQ(Get(info.get(), "Peak Level"), "0.9");
    EXPECT_EQ(Get(info.get(), "Album Artist"), "Old");
    EXPECT_EQ(Get(info.get(), "replay gain"), "lower");  // not the table's field
    EXPECT_TRUE(Set(info.get(), "Rating", "3"));
    EXPECT_TRUE(Set(info.get(), "Replay Gain", "-1 dB"));
    EXPECT_TRUE(Set(info.get(), "Album Artist", "New"));
    EXPECT_TRUE(Set(info.get(), "Genre", "Rock; Pop"));
    EXPECT_TRUE(Set(info.get(), "Comment", "Rock; Pop"));
    EXPECT_EQ(info->Close(), 1);
  }
  APE::CAPETagStore store(vxtest::Wide(path).c_str());
  auto value = [&](const char16_t* key) {
    const APE::CAPETagItem* item = store.GetItem(store.FindItem(key));
    return item ? std::string(reinterpret_cast<const char*>(item->GetValue()), item->GetValueSize()) : "<none>";
  };
  EXPECT_EQ(value(u"Preference"), "3");
  // The gain returns to the key it was read from; no second item under Replay Gain (radio) appears
  // beside it.
  EXPECT_EQ(value(u"replaygain_track_gain"), "-1 dB");
  EXPECT_EQ(value(u"Replay Gain (radio)"), "<none>");
  // Where ALBUMARTIST exists, both spellings get the new value, so readers of either one see the
  // change.
  EXPECT_EQ(value(u"ALBUMARTIST"), "New");
  EXPECT_EQ(value(u"Album Artist"), "New");
  // Genre splits at the semicolon into a list joined by a zero byte, 4 + 1 + 3 = 8 bytes; Comment
  // keeps its semicolon. Without the length 8, the expected string would end at Rock.
  EXPECT_EQ(value(u"Genre"), std::string("Rock\0Pop", 8));
  EXPECT_EQ(value(u"Comment"), "Rock; Pop");

  // Without ALBUMARTIST only "Album Artist" is written.
  const fs::path plain = WriteApe("b.ape", {});
  {
    InfoPtr info = OpenFile(plain);
    EXPECT_TRUE(Set(info.get(), "Album Artist", "Only"));
    EXPECT_EQ(info->Close(), 1);
  }
  APE::CAPETagStore second(vxtest::Wide(plain).c_str());
  EXPECT_GE(second.FindItem(u"Album Artist"), 0);
  EXPECT_LT(second.FindItem(u"ALBUMARTIST"), 0);
}

// Reading finds Mood through the prefixed key while the file is still as it was; the first write
// moves old items to plain keys. Since Title is already taken, the prefixed title gives way to it.
// Name is the property that reads the Title item.
TEST_F(FileInfoTest, OldSchemeItemsAreMigrated) {
  const fs::path path = WriteApe("a.ape", {{"Melodrix: Mood", Text("calm")},
                                           {"Melodrix: Title", Text("old title")},
                                           {"Title", Text("kept")},
                                           {"Melodrix Metadata", Text("x")}});
  InfoPtr info = OpenFile(path);
  EXPECT_EQ(Get(info.get(), "Mood"), "calm");
  EXPECT_TRUE(Set(info.get(), "Year", "1999"));
  EXPECT_EQ(Get(info.get(), "Mood"), "calm");  // now under its plain key
  EXPECT_EQ(Get(info.get(), "Name"), "kept");  // a plain key wins over the old one
  EXPECT_EQ(info->Close(), 1);
  APE::CAPETagStore store(vxtest::Wide(path).c_str());
  EXPECT_LT(store.FindItem(u"Melodrix: Mood"), 0);
  EXPECT_LT(store.FindItem(u"Melodrix Metadata"), 0);
  EXPECT_GE(store.FindItem(u"Mood"), 0);
}

TEST_F(FileInfoTest, TypeRepair) {
  struct Case {
    Bytes tool_name;
    const char* version;
    bool repaired;
  } cases[] = {{Text(std::string("Sonavista", 10)), "9.0.95", true},
               {Text(std::string("Sonavista", 10)), "9.0.91", false},
               {Text(std::string("Sonavista", 10)), "9.0.108", false},
               {Text("Sonavista"), "9.0.95", false}};
  // The host stores the version with its zero byte.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    // The byte 0xff cannot occur in UTF-8, so this item must stay binary even in a tag that is
    // repaired.
    Bytes not_text = {0xff, 0xfe, 0x00};
    Bytes cover = Text("c.png");
    cover.push_back(0);
    cover.insert(cover.end(), kPng.begin(), kPng.end());
    const fs::path path = WriteApe("a.ape", {{"Tool Name", c.tool_name},
                                             {"Tool Version", Text(std::string(c.version, std::strlen(c.version) + 1))},
                                             {"Artist", Text("Someone"), 2},
                                             {"Odd", not_text, 2},
                                             {"Cover Art (front)", cover, 2}});
    InfoPtr info = OpenFile(path);
    // The repaired type already shows after Open. The write that follows gives Close something to
    // save, so that the file can be checked as well.
    EXPECT_EQ(Summary(info.get()).find("   Artist: Someone\r\n") != std::string::npos, c.repaired);
    EXPECT_TRUE(Set(info.get(), "Year", "2000"));
    EXPECT_EQ(info->Close(), 1);
    APE::CAPETagStore store(vxtest::Wide(path).c_str());
    EXPECT_EQ(store.GetItem(store.FindItem(u"Artist"))->GetType(),
              c.repaired ? APE::kTagItemText : APE::kTagItemBinary);
    EXPECT_EQ(store.GetItem(store.FindItem(u"Odd"))->GetType(), APE::kTagItemBinary);
    EXPECT_EQ(store.GetItem(store.FindItem(u"Cover Art (front)"))->GetType(), APE::kTagItemBinary);
  }
}

TEST_F(FileInfoTest, EditCoverReopen) {
  const fs::path path = WriteApe("a.ape", {{"Comment", Text("old")}});
  const std::string md5 = PcmMd5(path);
  const fs::path picture = Write("front.png", kPng);
  {
    InfoPtr info = OpenFile(path);
    EXPECT_TRUE(Set(info.get(), "Name", "Title ü"));
    EXPECT_TRUE(Set(info.get(), "Artist", "A; B"));
    EXPECT_TRUE(Set(info.get(), "Comment", ""));
    EXPECT_TRUE(Set(info.get(), "Track #", "7"));
    EXPECT_TRUE(Set(info.get(), "Image File", picture.string()));
    // A picture that cannot be read is refused, and the cover set just before stays.
    EXPECT_FALSE(Set(info.get(), "Image File", (dir_ / "none.png").string()));
    EXPECT_EQ(info->Close(), 1);
  }
  InfoPtr info = OpenFile(path);
  EXPECT_EQ(Get(info.get(), "Name"), "Title ü");
  EXPECT_EQ(Get(info.get(), "Artist"), "A; B");
  EXPECT_EQ(Get(info.get(), "Comment"), "<none>");
  EXPECT_EQ(Get(info.get(), "Track #"), "7");
  // Asking for the cover writes the picture to a file in the temporary folder and answers with
  // that file's path.
  const std::string cover = Get(info.get(), "Image File");
  EXPECT_EQ(fs::path(cover).parent_path(), temp_ / "Zandrel");
  EXPECT_EQ(fs::path(cover).extension(), ".png");
  EXPECT_EQ(vxtest::ReadFile(cover), kPng);
#if !defined(_WIN32)
  EXPECT_EQ(fs::status(temp_ / "Zandrel").permissions() & fs::perms::all, fs::perms::owner_all);
#endif
  EXPECT_EQ(PcmMd5(path), md5);
  // The tag holds the picture's name only, not where it came from.
  APE::CAPETagStore store(vxtest::Wide(path).c_str());
  const APE::CAPETagItem* item = store.GetItem(store.FindItem(u"Cover Art (front)"));
  ASSERT_NE(item, nullptr);
  // The value is the file name, a zero byte and the picture, so a comparison as a C string ends
  // with the name.
  EXPECT_STREQ(reinterpret_cast<const char*>(item->GetValue()), "front.png");
  // An empty value removes the cover; removing it again is no failure.
  EXPECT_TRUE(Set(info.get(), "Image File", ""));
  EXPECT_TRUE(Set(info.get(), "Image File", ""));
  EXPECT_EQ(Get(info.get(), "Image File"), "<none>");
}

TEST_F(FileInfoTest, TemporaryPictureNames) {
  struct Case {
    std::string stored;
    Bytes bytes;
    const char* name;
  } cases[] = {{"cover.jpg", Bytes(50, 1), "APE Image - %u.jpg"},
               {"album cover", kPng, "APE Image - %u.png"},
               {"../../etc/passwd", Bytes(50, 1), "APE Image - %u"},
               {"x.toolongextension", Text("GIF89a......"), "APE Image - %u.gif"},
               {"a/b\\c.we bp", Text(std::string("RIFF\1\0\0\0WEBPVP8 ", 16)), "APE Image - %u.webp"},
               {"pic.", Bytes{0xff, 0xd8, 0xff, 0}, "APE Image - %u.jpg"},
               // The bytes decide over the stored name; a name that is no picture's gives none.
               {"cover.png", Bytes{0xff, 0xd8, 0xff, 0xe0}, "APE Image - %u.jpg"},
               {"cover.exe", kPng, "APE Image - %u.png"},
               {"cover.exe", Text(std::string("MZ\x90\0\3\0\0\0", 8)), "APE Image - %u"},
               {"cover.bat", Text("@echo off\r\n"), "APE Image - %u"},
               {"cover.hta", Text("<script>"), "APE Image - %u"},
               {"cover.lnk", Bytes{0x4c, 0, 0, 0, 1, 0x14, 2, 0}, "APE Image - %u"},
               {"cover.JPEG", Bytes(20, 3), "APE Image - %u.jpeg"},
               {"scan.tif", Text("II*\0"), "APE Image - %u.tif"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    Bytes value = Text(c.stored);
    value.push_back(0);
    value.insert(value.end(), c.bytes.begin(), c.bytes.end());
    InfoPtr info = OpenFile(WriteApe("a.ape", {{"Cover Art (front)", value, 2}}));
    const std::string path = Get(info.get(), "Image File");
    char expected[64];
    std::snprintf(expected, sizeof expected, c.name, static_cast<unsigned>(vxplat::ThreadId()));
    EXPECT_EQ(fs::path(path), temp_ / "Zandrel" / expected);
    EXPECT_EQ(vxtest::ReadFile(path), c.bytes);
  }
  // Values without a picture.
  for (const Bytes& value : {Text("name"), Bytes{0, 1, 2}, Text(std::string("name", 5))}) {
    InfoPtr info = OpenFile(WriteApe("a.ape", {{"Cover Art (front)", value, 2}}));
    EXPECT_EQ(Get(info.get(), "Image File"), "<none>");
  }
  // A temporary folder setting that cannot be used is passed over for this call, not removed.
  Bytes value = Text("c.png");
  value.push_back(0);
  value.insert(value.end(), kPng.begin(), kPng.end());
  Write("blocker", Text("a file where a folder should be"));
  const std::string settings = "[Properties]\nFile Location - Temp Location=" + (dir_ / "blocker").string() + "\n";
  vxtest::WriteFile(settings_, settings);
  InfoPtr info = OpenFile(WriteApe("a.ape", {{"Cover Art (front)", value, 2}}));
  const std::string path = Get(info.get(), "Image File");
  EXPECT_NE(path, "<none>");
  EXPECT_EQ(fs::path(path).parent_path().filename(), "Temp");
  EXPECT_EQ(vxtest::ReadFile(path), kPng);
  fs::remove(path);
  EXPECT_EQ(vxtest::ReadFile(settings_), Text(settings));
}

// One picture file per thread: a cover of another type replaces the thread's earlier file
// instead of leaving it beside; files of ours older than a day that no one holds (a killed
// process's) go; newer ones, and files of other names, stay.
TEST_F(FileInfoTest, TemporaryPicturesReusedAndStaleOnesRemoved) {
  const auto cover = [&](const Bytes& picture) {
    Bytes value = Text("c");
    value.push_back(0);
    value.insert(value.end(), picture.begin(), picture.end());
    InfoPtr info = OpenFile(WriteApe("a.ape", {{"Cover Art (front)", value, 2}}));
    return fs::path(Get(info.get(), "Image File"));
  };
  const fs::path folder = temp_ / "Zandrel";
  const fs::path png = cover(kPng);
  ASSERT_TRUE(fs::exists(png));
  const fs::path jpg = cover(Bytes{0xff, 0xd8, 0xff, 0xe0, 1, 2, 3});
  EXPECT_EQ(jpg.extension(), ".jpg");
  EXPECT_TRUE(fs::exists(jpg));
  EXPECT_FALSE(fs::exists(png));

  const std::int64_t now = vxplat::CurrentTimeNs();
  const std::int64_t hour = std::int64_t{3600} * 1000000000;
  const struct {
    const char* name;
    std::int64_t age;
    bool kept;
  } files[] = {{"APE Image - 4000001.png", 25 * hour, false},
               {"APE Image - 4000002.png.part", 48 * hour, false},
               {"APE Image - 4000003.gif", 23 * hour, true},
               {"other.png", 100 * hour, true}};
  for (const auto& f : files) {
    vxtest::WriteFile(folder / f.name, kPng);
    vxplat::FileTimes times;
    times.access_ns = times.modification_ns = now - f.age;
    ASSERT_TRUE(vxplat::FileSetTimes(vxtest::Wide(folder / f.name).c_str(), times));
  }
  EXPECT_EQ(cover(kPng), png);
  for (const auto& f : files) EXPECT_EQ(fs::exists(folder / f.name), f.kept) << f.name;
  EXPECT_TRUE(fs::exists(png));
  EXPECT_FALSE(fs::exists(jpg));
}

TEST_F(FileInfoTest, CorpusCoverIsByteIdentical) {
  const fs::path file = vxtest::CorpusDir() / "mono-16bit-level5000-cover.ape";
  if (!fs::exists(file)) GTEST_SKIP() << "no corpus";
  APE::CAPETagStore store(vxtest::Wide(file).c_str());
  const APE::CAPETagItem* item = store.GetItem(store.FindItem(u"Cover Art (front)"));
  ASSERT_NE(item, nullptr);
  // Steps over the stored name and its zero to where the picture starts. In this file the name is
  // album cover, so 12 of the value's 167 bytes are skipped, and the .png ending has to come from
  // the picture's own bytes.
  const std::size_t name = std::strlen(reinterpret_cast<const char*>(item->GetValue())) + 1;
  const Bytes expected(item->GetValue() + name, item->GetValue() + item->GetValueSize());
  InfoPtr info = OpenFile(file);
  const std::string path = Get(info.get(), "Image File");
  EXPECT_EQ(fs::path(path).extension(), ".png");
  EXPECT_EQ(vxtest::ReadFile(path), expected);
}

// The tag starts with 256 items, Locked and K1 to K255. A new key would be the 257th and is
// refused, but replacing K1 leaves the number as it is and succeeds, and so does removing a key
// that is absent. Locked is refused for its read-only flag.
TEST_F(FileInfoTest, RefusedWrites) {
  std::vector<RawItem> items = {{"Locked", Text("fixed"), 1}};
  // Not "K" + std::to_string(i): GCC 12 at -O3 warns falsely (-Wrestrict) on a literal + temporary.
  for (int i = 1; i < 256; ++i) items.push_back({std::string(1, 'K').append(std::to_string(i)), Text("v")});
  InfoPtr info = OpenFile(WriteApe("a.ape", items));
  EXPECT_FALSE(Set(info.get(), "Locked", "new"));
  EXPECT_FALSE(Set(info.get(), "Extra", "257th"));
  EXPECT_FALSE(Set(info.get(), "Schlüssel", "v"));
  EXPECT_TRUE(Set(info.get(), "Absent", ""));
  EXPECT_TRUE(Set(info.get(), "K1", "replaced"));
  EXPECT_EQ(info->Close(), 1);
}

// Only what its first bytes show to be a picture becomes the cover: a password file or a
// program named as the cover is refused and the tag keeps its old cover.
TEST_F(FileInfoTest, ImageFileMustBeAPicture) {
  const struct {
    const char* name;
    Bytes bytes;
    bool stored;
  } cases[] = {
      {"front.png", kPng, true},
      {"front.jpg", Bytes{0xff, 0xd8, 0xff, 0xe0, 0, 0x10}, true},
      {"shadow", Text("root:$6$salt$hash:19000:0:99999:7:::\n"), false},
      {"program.exe", Text(std::string("MZ\x90\0\3\0\0\0\4\0", 10)), false},
      {"script.png", Text("#!/bin/sh\nrm -rf ~\n"), false},
      {"text.bmp", Text("BMW owners' club minutes"), false},
      {"folder.png", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = WriteApe("a.ape", {});
    fs::path file = dir_ / c.name;
    if (c.bytes.empty())
      fs::create_directories(file);
    else
      Write(c.name, c.bytes);
    {
      InfoPtr info = OpenFile(path);
      EXPECT_TRUE(Set(info.get(), "Image File", Write("old.png", kPng).string()));
      EXPECT_EQ(Set(info.get(), "Image File", file.string()), c.stored);
      EXPECT_EQ(info->Close(), 1);
    }
    APE::CAPETagStore store(vxtest::Wide(path).c_str());
    const APE::CAPETagItem* item = store.GetItem(store.FindItem(u"Cover Art (front)"));
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(item->GetValue()), c.stored ? c.name : "old.png");
  }
}

TEST_F(FileInfoTest, OversizedPictureIsRefusedAlone) {
  const fs::path path = WriteApe("a.ape", {});
  Bytes picture = kPng;
  picture.resize(16777215, 7);
  const fs::path huge = Write("huge.png", picture);
  {
    InfoPtr info = OpenFile(path);
    EXPECT_FALSE(Set(info.get(), "Image File", huge.string()));
    EXPECT_TRUE(Set(info.get(), "Name", "still saved"));
    EXPECT_EQ(info->Close(), 1);
  }
  InfoPtr info = OpenFile(path);
  EXPECT_EQ(Get(info.get(), "Name"), "still saved");
}

TEST_F(FileInfoTest, StripAndControl) {
  const fs::path path = WriteApe("a.ape", {{"Title", Text("t")}});
  const std::string md5 = PcmMd5(path);
  InfoPtr info = OpenFile(path);
  EXPECT_EQ(info->Control(1), 1);
  EXPECT_EQ(info->Control(0), 0);
  EXPECT_EQ(info->Close(), 1);
  // The file is the encoder's output again to the last byte, so nothing of the tag remains.
  EXPECT_EQ(vxtest::ReadFile(path), SmallApe());
  EXPECT_EQ(PcmMd5(path), md5);
}

// Open still succeeds, and properties can be read and even set, because changes wait in memory
// until the save. The failure comes at Close, which returns 0 and leaves the file alone.
TEST_F(FileInfoTest, WriteProtectedFileIsCatalogued) {
  const fs::path path = WriteApe("a.ape", {{"Title", Text("t")}});
  const Bytes before = vxtest::ReadFile(path);
  factory_.write_protected = true;
  InfoPtr info = OpenFile(path);
  EXPECT_EQ(Get(info.get(), "Name"), "t");
  EXPECT_TRUE(Set(info.get(), "Name", "u"));
  EXPECT_EQ(info->Close(), 0);
  EXPECT_EQ(vxtest::ReadFile(path), before);
}

// A player reads the tags of the track it plays, and plays the track it catalogues: while the
// catalogue holds a file open for writing (an edit not yet saved), the input source plays it
// and a second catalogue object reads it, since the host's readers share reading and writing.
// The codec's read-only file I/O (what vodaz reads through) shares reading only: on Windows it
// cannot open a file someone holds for writing until that one closes it, and a catalogue opened
// after it finds the file read-only (it reads the tags and saves nothing).
TEST_F(FileInfoTest, CatalogueAndPlayTogether) {
  const fs::path path = WriteApe("a.ape", {{"Title", Text("Song")}});
  const std::u16string name = vxtest::Wide(path);
  const std::string pcm = PcmMd5(path);
  ASSERT_NE(pcm, "unplayable");
#if defined(_WIN32)
  constexpr bool kSharesWithWriters = false;
#else
  constexpr bool kSharesWithWriters = true;  // POSIX has no share modes
#endif
  {
    InfoPtr editing = OpenFile(path);
    ASSERT_TRUE(Set(editing.get(), "Name", "Edited"));
    EXPECT_EQ(PcmMd5(path), pcm) << "played while catalogued";
    EXPECT_EQ(Get(OpenFile(path).get(), "Name"), "Song") << "a second catalogue object";
    APE::CHandleFileIO io;
    EXPECT_EQ(io.Open(name.c_str(), true) == 0, kSharesWithWriters) << "the codec's read-only open";
    io.Close();
    EXPECT_EQ(editing->Close(), 1) << "the edit is saved with the file played meanwhile";
  }
  EXPECT_EQ(PcmMd5(path), pcm);

  APE::CHandleFileIO reading;
  ASSERT_EQ(reading.Open(name.c_str(), true), 0);
  InfoPtr late = OpenFile(path);
  EXPECT_EQ(Get(late.get(), "Name"), "Edited");
  EXPECT_EQ(PcmMd5(path), pcm) << "played while read";
  EXPECT_TRUE(Set(late.get(), "Name", "Later"));
  EXPECT_EQ(late->Close(), kSharesWithWriters ? 1 : 0) << "saved only where the reader shares writing";
  reading.Close();
  EXPECT_EQ(Get(OpenFile(path).get(), "Name"), kSharesWithWriters ? "Later" : "Edited");
}

TEST_F(FileInfoTest, FailingSaveLeavesTheFile) {
  const fs::path path = WriteApe("a.ape", {{"Title", Text("t")}, {"Artist", Text("a")}});
  const Bytes before = vxtest::ReadFile(path);
  // A tag that grows and one that shrinks (the title removed).
  for (const char* title : {"a much longer title than before, so that the tag grows", ""}) {
    SCOPED_TRACE(title);
    // Count the calls of one successful save, then fail each of them in turn.
    const auto save = [&](int fail_write, int fail_cut) {
      // A new factory sets the counts to zero, so that n means the n-th call of this save.
      factory_ = CTestFactory();
      factory_.fail_write = fail_write;
      factory_.fail_cut = fail_cut;
      InfoPtr info = OpenFile(path);
      Set(info.get(), "Name", title);
      return info->Close();
    };
    vxtest::WriteFile(path, before);
    ASSERT_EQ(save(0, 0), 1);
    // Without a change in the file, the later comparisons with before would prove nothing.
    ASSERT_NE(vxtest::ReadFile(path), before);
    const int writes = factory_.writes, cuts = factory_.cuts;
    ASSERT_GT(writes, 0);
    ASSERT_GT(cuts, 1);
    // Up to the stopped call, the run repeats the good save, so the n-th call is reached. Close
    // must report 0 and the bytes must be as before, so what had been written up to then has to be
    // taken back.
    for (int n = 1; n <= writes; ++n) {
      vxtest::WriteFile(path, before);
      EXPECT_EQ(save(n, 0), 0) << "write " << n;
      EXPECT_EQ(vxtest::ReadFile(path), before) << "write " << n;
    }
    for (int n = 1; n <= cuts; ++n) {
      vxtest::WriteFile(path, before);
      EXPECT_EQ(save(0, n), 0) << "cut " << n;
      EXPECT_EQ(vxtest::ReadFile(path), before) << "cut " << n;
    }
  }
}

}  // namespace
