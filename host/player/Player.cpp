/*
 * Loads the plug-in library, binds its four exports and pulls decoded audio through them. Play
 * asks the library for a source, hands it a reader factory, and moves data in chunks from GetData
 * to the report and, when wanted, to a WAV file whose header is written twice. Text answers travel
 * from the plug-in through CTextReceiver. A CPluginLibrary has to be loaded before Play uses it
 * and stay loaded until Play returns, since Play calls the exports without checking them.
 */
#include "host/player/Player.h"

#include <cstdlib>
#include <memory>

#include "host/player/PlayerFactory.h"
#include "platform/utf.h"

#ifndef VODAZ_PLUGIN_FILE
#define VODAZ_PLUGIN_FILE ""
#endif

namespace vxhost {
namespace {

std::string ModuleErrorText(const vxplat::ModuleError& error) { return vxplat::WideToUtf8(error.text.c_str()); }

// Writes every byte; false on failure.
bool WriteAll(vxplat::FileHandle file, const void* data, std::size_t bytes) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (bytes > 0) {
    std::uint32_t written = 0;
    // FileWrite takes a 32-bit count, so larger blocks go out in pieces of at most 1 GiB. 3 GiB
    // takes three rounds when each piece is written whole.
    const std::uint32_t n = bytes > 0x40000000u ? 0x40000000u : static_cast<std::uint32_t>(bytes);
    // A write that succeeds with 0 bytes counts as a failure, otherwise the loop would never end.
    // A partial write just moves p on and tries the rest.
    if (!vxplat::FileWrite(file, p, n, &written) || written == 0) return false;
    p += written;
    bytes -= written;
  }
  return true;
}

// Gives -1 when the source has no answer. Text that doesn't start with a number gives 0, because
// strtol then converts nothing.
std::int32_t InfoNumber(IVXAudioInput* source, std::int32_t type) {
  std::u16string text;
  if (!QueryInfo(source, type, &text)) return -1;
  return static_cast<std::int32_t>(std::strtol(vxplat::WideToUtf8(text.c_str()).c_str(), nullptr, 10));
}

// Owns the output handle, so each early return in Play closes the file. Until Create succeeds the
// handle stays kInvalidFile, which Play also uses as the sign that no file is wanted.
class OutputFile {
 public:
  ~OutputFile() {
    if (file_ != vxplat::kInvalidFile) vxplat::FileClose(file_);
  }
  bool Create(const std::u16string& path) {
    file_ = vxplat::FileOpen(path.c_str(), vxplat::kAccessRead | vxplat::kAccessWrite, vxplat::kShareRead,
                             vxplat::FileDisposition::kCreateAlways);
    return file_ != vxplat::kInvalidFile;
  }
  vxplat::FileHandle get() const { return file_; }

 private:
  vxplat::FileHandle file_ = vxplat::kInvalidFile;
};

}  // namespace

std::u16string CPluginLibrary::InstalledPath() {
  std::u16string folder = vxplat::ModulePath(nullptr);
  // Keeps the last separator. If there is none, npos + 1 wraps to 0 and the whole text is erased,
  // which leaves a relative path.
  folder.erase(folder.find_last_of(u"\\/") + 1);
  std::u16string relative = vxplat::Utf8ToWide(VODAZ_PLUGIN_FILE);
  for (char16_t& c : relative)
    if (c == u'/') c = vxplat::kPathSeparator;
  return folder + relative;
}

bool CPluginLibrary::Load(const std::u16string& path, std::string* error) {
  // Drops an earlier library first, so a failed Load leaves the object empty rather than bound to
  // the old one.
  Unload();
  vxplat::ModuleError why;
  module_ = vxplat::ModuleLoad(path.c_str(), vxplat::kLoadWithAlteredSearchPath, &why);
  if (!module_) {
    *error = "cannot load " + vxplat::WideToUtf8(path.c_str()) + ": " + ModuleErrorText(why);
    return false;
  }
  GetInputSource = reinterpret_cast<decltype(GetInputSource)>(vxplat::ModuleSymbol(module_, "GetInputSource"));
  FillWaveFormatEx = reinterpret_cast<decltype(FillWaveFormatEx)>(vxplat::ModuleSymbol(module_, "FillWaveFormatEx"));
  FillWaveHeader = reinterpret_cast<decltype(FillWaveHeader)>(vxplat::ModuleSymbol(module_, "FillWaveHeader"));
  GetFileInfo = reinterpret_cast<decltype(GetFileInfo)>(vxplat::ModuleSymbol(module_, "GetFileInfo"));
  // All four exports are required. Unload clears those that were found, so no pointer into the
  // freed module remains.
  if (!GetInputSource || !FillWaveFormatEx || !FillWaveHeader || !GetFileInfo) {
    *error = vxplat::WideToUtf8(path.c_str()) + " lacks the input plug-in's exports";
    Unload();
    return false;
  }
  return true;
}

// Can be called repeatedly, also with nothing loaded; Load and the destructor rely on that.
void CPluginLibrary::Unload() {
  GetInputSource = nullptr;
  FillWaveFormatEx = nullptr;
  FillWaveHeader = nullptr;
  GetFileInfo = nullptr;
  if (module_) vxplat::ModuleFree(module_);
  module_ = nullptr;
}

// A negative count means that units ends in a zero and is measured here. Null units empty the text
// whatever the count.
void CTextReceiver::SetText(const char16_t* units, std::int32_t count) {
  if (!units) {
    text.clear();
    return;
  }
  if (count < 0) count = static_cast<std::int32_t>(std::char_traits<char16_t>::length(units));
  text.assign(units, static_cast<std::size_t>(count));
}

// Hands out room for n units, with new ones set to zero. A negative n means the current size,
// which is 0 when the content was just dropped. The pointer holds only until the text next
// changes, and ReleaseBuffer then trims the text to what was written.
char16_t* CTextReceiver::GetBuffer(std::int32_t n, bool keepContent) {
  if (!keepContent) text.clear();
  if (n < 0) n = static_cast<std::int32_t>(text.size());
  text.resize(static_cast<std::size_t>(n));
  return text.data();
}

// A negative n cuts at the first zero: after GetBuffer(10, false) and writing "abc",
// ReleaseBuffer(-1) leaves 3 units. An n beyond the buffer changes nothing, so the text never
// grows here.
std::int32_t CTextReceiver::ReleaseBuffer(std::int32_t n) {
  if (n < 0) n = static_cast<std::int32_t>(std::char_traits<char16_t>::length(text.c_str()));
  if (static_cast<std::size_t>(n) < text.size()) text.resize(static_cast<std::size_t>(n));
  return 1;
}

bool QueryInfo(IVXAudioInput* source, std::int32_t type, std::u16string* text) {
  CTextReceiver receiver;
  if (source->GetInfo(type, &receiver) != 0) return false;
  *text = receiver.text;
  return true;
}

int Play(const CPluginLibrary& plugin, const PlayOptions& options, PlayReport* report) {
  CPlayerReaderFactory factory;
  factory.set_max_read(options.max_read);
  // Copies the request log on every way out of Play. Its place between factory and source matters:
  // locals are destroyed in reverse order, so the source goes first and requests made during its
  // release are still logged, while the factory is still there to be read.
  struct Finish {
    PlayReport* report;
    CPlayerReaderFactory* factory;
    ~Finish() { report->requests = factory->log(); }
  } finish{report, &factory};

  std::unique_ptr<IVXAudioInput, VXReleaser> source(plugin.GetInputSource(&factory));
  if (!source) {
    report->error = "the plug-in hands out no input source (its start-up failed)";
    return kNotPlayed;
  }
  if (options.reader_option) source->SetInfo(kVXInfoReaderOption, options.option.c_str());
  report->open_result = source->Open(options.path.c_str());
  // Asked before the result of Open is judged, so the report also holds whatever a source answers
  // after a failed Open.
  for (std::int32_t type : kShownInfoTypes) {
    std::u16string text;
    if (QueryInfo(source.get(), type, &text)) report->info.emplace_back(type, text);
  }
  if (report->open_result != 0) {
    report->error = "the plug-in cannot play " + vxplat::WideToUtf8(options.path.c_str());
    return kNotPlayed;
  }
  const std::int32_t rate = InfoNumber(source.get(), kVXInfoSampleRate);
  const std::int32_t channels = InfoNumber(source.get(), kVXInfoChannels);
  // Only the low 16 bits count: an answer of 65560 gives 24.
  const std::int32_t bits = InfoNumber(source.get(), kVXInfoBitsPerSample) & 0xFFFF;
  if (options.seek) source->SetInfo(kVXInfoSeek, options.seek_ms.c_str());

  OutputFile out;
  VXWaveFormatEx format{};
  VXWaveHeader header{};
  if (!options.output.empty()) {
    if (!out.Create(options.output)) {
      report->error = "cannot create " + vxplat::WideToUtf8(options.output.c_str());
      return kOutputFailed;
    }
    plugin.FillWaveFormatEx(&format, rate, static_cast<std::int16_t>(bits), static_cast<std::int16_t>(channels));
    // The amount of audio isn't known yet, so this header states 0 bytes and holds the place in
    // front of the PCM.
    plugin.FillWaveHeader(&header, 0, &format, 0);
    if (!WriteAll(out.get(), &header, sizeof header)) {
      report->error = "cannot write " + vxplat::WideToUtf8(options.output.c_str());
      return kOutputFailed;
    }
  }

  // A chunk of 0 or less becomes 1, so the buffer is never empty.
  const std::int32_t chunk = options.chunk > 0 ? options.chunk : 1;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(chunk));
  for (;;) {
    const std::int64_t got = source->GetData(buffer.data(), chunk);
    if (got <= 0) break;
    // The buffer holds just chunk bytes; accepting a larger count would make the copies below read
    // past its end.
    if (got > chunk) {
      report->error = "the plug-in delivered more than was asked for";
      return kNotPlayed;
    }
    report->pcm_bytes += got;
    if (options.keep_pcm) report->pcm.insert(report->pcm.end(), buffer.begin(), buffer.begin() + got);
    if (out.get() != vxplat::kInvalidFile && !WriteAll(out.get(), buffer.data(), static_cast<std::size_t>(got))) {
      report->error = "cannot write " + vxplat::WideToUtf8(options.output.c_str());
      return kOutputFailed;
    }
  }
  if (out.get() != vxplat::kInvalidFile) {
    // Now that the total is known, the header is filled again and written over the first one. Both
    // have the same size, so the PCM behind it is untouched.
    plugin.FillWaveHeader(&header, static_cast<std::uint32_t>(report->pcm_bytes), &format, 0);
    if (vxplat::FileSeek(out.get(), 0, vxplat::SeekOrigin::kBegin) != 0 ||
        !WriteAll(out.get(), &header, sizeof header)) {
      report->error = "cannot write " + vxplat::WideToUtf8(options.output.c_str());
      return kOutputFailed;
    }
  }
  return kPlayed;
}

}  // namespace vxhost
