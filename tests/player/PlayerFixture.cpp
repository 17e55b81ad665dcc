/*
 * Builds APE and link files in a test's own folder, plays them through the loaded plug-in and
 * decodes them directly with the codec for comparison. The fixture loads the plug-in in its
 * constructor and unloads it in its destructor, so sources made in between must be released before
 * the fixture goes. Play runs a whole file through the host, while OpenSource and Info drive a
 * single source step by step.
 */
#include "PlayerFixture.h"

#include "codec/CodecErrors.h"
#include "codec/Decompressor.h"
#include "codec/MemoryIO.h"
#include "platform/platform.h"
#include "platform/utf.h"

namespace vxtest {

PlayerTest::PlayerTest() {
  vxplat::SetEnvironment(u"VODAZ_MESSAGE_BOX", u"stderr");
  std::string error;
  const bool loaded = plugin_.Load(vxhost::CPluginLibrary::InstalledPath(), &error);
  EXPECT_TRUE(loaded) << error;
}

PlayerTest::~PlayerTest() { plugin_.Unload(); }

std::filesystem::path PlayerTest::MakeApe(const std::string& name, const vxfix::Bytes& pcm,
                                          const vxfix::PcmFormat& format, const vxfix::EncodeOptions& options) {
  const std::filesystem::path path = dir_.File(name);
  WriteFile(path, vxfix::EncodeApe(pcm, format, options));
  return path;
}

std::filesystem::path PlayerTest::MakeLink(const std::string& name, const std::string& image, long start, long finish,
                                           const vxfix::Bytes& appended) {
  std::string text = "[Monkey's Audio Image Link File]\r\nImage File=" + image +
                     "\r\nStart Block=" + std::to_string(start) + "\r\nFinish Block=" + std::to_string(finish) + "\r\n";
  Bytes bytes(text.begin(), text.end());
  bytes.insert(bytes.end(), appended.begin(), appended.end());
  const std::filesystem::path path = dir_.path() / std::filesystem::u8path(name);
  WriteFile(path, bytes);
  return path;
}

PlayReport PlayerTest::Play(const std::filesystem::path& path, std::int32_t chunk) {
  PlayOptions options;
  options.path = Wide(path);
  options.chunk = chunk;
  return Play(options);
}

PlayReport PlayerTest::Play(PlayOptions options) {
  options.keep_pcm = true;
  PlayReport report;
  vxhost::Play(plugin_, options, &report);
  return report;
}

SourcePtr PlayerTest::Source() {
  // The constructor only expects the load to succeed, so a test can get here without the export.
  if (!plugin_.GetInputSource) return nullptr;
  return SourcePtr(plugin_.GetInputSource(&factory_));
}

std::int32_t PlayerTest::OpenSource(const std::filesystem::path& path, SourcePtr* source) {
  *source = Source();
  // Marks a missing source, apart from the -1 of a refused Open.
  if (!*source) return -2;
  return (*source)->Open(Wide(path).c_str());
}

std::u16string PlayerTest::Info(IVXAudioInput* source, std::int32_t type) {
  // Stays in place when the query sets no text, so a missing answer can be told from an empty one.
  std::u16string text = u"(no answer)";
  vxhost::QueryInfo(source, type, &text);
  return text;
}

Bytes DirectPcm(const std::filesystem::path& path, std::int32_t start, std::int32_t finish) {
  APE::CMemoryIO io(ReadFile(path));
  APE::DecoderOpenOptions options;
  options.start_block = start;
  options.finish_block = finish;
  APE::OpenedDecoder opened = APE::OpenDecoder(&io, options);
  if (!opened.decoder) return {};
  const auto align = static_cast<std::size_t>(opened.decoder->QueryInfo(APE::kInfoBlockAlign, 0, 0));
  Bytes pcm, buffer(4096 * align);
  for (;;) {
    std::int32_t got = 0;
    opened.decoder->ReadBlocks(buffer.data(), 4096, &got);
    if (got <= 0) break;
    // Appends only the blocks received, as the last read may be short: 10000 blocks arrive as
    // 4096, 4096 and 1808.
    pcm.insert(pcm.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got * align));
  }
  return pcm;
}

}  // namespace vxtest
