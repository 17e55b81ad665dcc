/*
 * Loads the plug-in library, resolves its four exports and plays a file by pulling PCM from the
 * source that GetInputSource creates. The library has to stay loaded while such a source exists,
 * since the source's code lives in that module. Text answers arrive through CTextReceiver;
 * QueryInfo wraps that exchange and the number helpers parse its result. Play copies the PCM chunk
 * by chunk into the report and the output as asked, and the output is completed only by the Commit
 * after the last chunk.
 */
#include "host/player/Player.h"

#include <cstdlib>
#include <memory>

#include "host/player/PlayerFactory.h"
#include "platform/utf.h"
#include "toolkit/SafeOutput.h"

#ifndef VODAZ_PLUGIN_FILE
#define VODAZ_PLUGIN_FILE ""
#endif

namespace vxhost {
namespace {

std::string ModuleErrorText(const vxplat::ModuleError& error) { return vxplat::WideToUtf8(error.text.c_str()); }

// Answers arrive as text and are parsed as decimal. A missing answer gives -1, while text without
// leading digits gives 0, so callers can tell the two apart only by sign.
std::int64_t InfoNumber64(IVXAudioInput* source, std::int32_t type) {
  std::u16string text;
  if (!QueryInfo(source, type, &text)) return -1;
  return std::strtoll(vxplat::WideToUtf8(text.c_str()).c_str(), nullptr, 10);
}

std::int32_t InfoNumber(IVXAudioInput* source, std::int32_t type) {
  return static_cast<std::int32_t>(InfoNumber64(source, type));
}

}  // namespace

std::u16string CPluginLibrary::InstalledPath() {
  std::u16string folder = vxplat::ModulePath(nullptr);
  // Keeps the last separator, so "/opt/x/vxplay" becomes "/opt/x/". Without any separator
  // find_last_of gives npos, npos + 1 wraps to 0 and the whole name is erased, which leaves a
  // relative path.
  folder.erase(folder.find_last_of(u"\\/") + 1);
  std::u16string relative = vxplat::Utf8ToWide(VODAZ_PLUGIN_FILE);
  for (char16_t& c : relative)
    if (c == u'/') c = vxplat::kPathSeparator;
  return folder + relative;
}

bool CPluginLibrary::Load(const std::u16string& path, std::string* error) {
  // Drops an earlier module first, so that loading twice neither leaks its handle nor leaves
  // pointers into it.
  Unload();
  load_error_ = vxplat::ModuleError{};
  module_ = vxplat::ModuleLoad(path.c_str(), vxplat::kLoadWithAlteredSearchPath, &load_error_);
  if (!module_) {
    *error = "cannot load " + vxplat::WideToUtf8(path.c_str()) + ": " + ModuleErrorText(load_error_);
    return false;
  }
  GetInputSource = reinterpret_cast<decltype(GetInputSource)>(vxplat::ModuleSymbol(module_, "GetInputSource"));
  FillWaveFormatEx = reinterpret_cast<decltype(FillWaveFormatEx)>(vxplat::ModuleSymbol(module_, "FillWaveFormatEx"));
  FillWaveHeader = reinterpret_cast<decltype(FillWaveHeader)>(vxplat::ModuleSymbol(module_, "FillWaveHeader"));
  GetFileInfo = reinterpret_cast<decltype(GetFileInfo)>(vxplat::ModuleSymbol(module_, "GetFileInfo"));
  if (!GetInputSource || !FillWaveFormatEx || !FillWaveHeader || !GetFileInfo) {
    *error = vxplat::WideToUtf8(path.c_str()) + " lacks the input plug-in's exports";
    // A library with only some of the exports is let go again, so after a failed Load all four
    // pointers are null and loaded() is false.
    Unload();
    return false;
  }
  return true;
}

// Can be called repeatedly, also when nothing was loaded. Function pointers copied from this
// object before the call must not be used afterwards.
void CPluginLibrary::Unload() {
  GetInputSource = nullptr;
  FillWaveFormatEx = nullptr;
  FillWaveHeader = nullptr;
  GetFileInfo = nullptr;
  if (module_) vxplat::ModuleFree(module_);
  module_ = nullptr;
}

// A negative count means that units ends in a zero and is measured here; a null pointer empties
// the text whatever the count.
void CTextReceiver::SetText(const char16_t* units, std::int32_t count) {
  if (!units) {
    text.clear();
    return;
  }
  if (count < 0) count = static_cast<std::int32_t>(std::char_traits<char16_t>::length(units));
  text.assign(units, static_cast<std::size_t>(count));
}

// Lends out the string's own storage for the plug-in to fill, so the pointer holds only until text
// changes again. A negative n keeps the current size, which is 0 when the content was just
// dropped.
char16_t* CTextReceiver::GetBuffer(std::int32_t n, bool keepContent) {
  if (!keepContent) text.clear();
  if (n < 0) n = static_cast<std::int32_t>(text.size());
  text.resize(static_cast<std::size_t>(n));
  return text.data();
}

// Trims the text to what was written. After GetBuffer(10, false) and "abc" written into it, a
// negative n finds the first zero at 3 and cuts the text to 3 units. An n beyond the current size
// changes nothing.
std::int32_t CTextReceiver::ReleaseBuffer(std::int32_t n) {
  if (n < 0) n = static_cast<std::int32_t>(std::char_traits<char16_t>::length(text.c_str()));
  if (static_cast<std::size_t>(n) < text.size()) text.resize(static_cast<std::size_t>(n));
  return 1;
}

// GetInfo answers 0 for success. On failure *text keeps its former value.
bool QueryInfo(IVXAudioInput* source, std::int32_t type, std::u16string* text) {
  CTextReceiver receiver;
  if (source->GetInfo(type, &receiver) != 0) return false;
  *text = receiver.text;
  return true;
}

int Play(const CPluginLibrary& plugin, const PlayOptions& options, PlayReport* report) {
  CPlayerReaderFactory factory;
  factory.set_max_read(options.max_read);
  // Copies the request log into the report on every way out, exceptions included. It is declared
  // after factory and before source, so it runs once the source is gone and while the factory
  // still exists; requests made during the source's release are included.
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
  // Asked even when Open failed, so the report still shows whatever the source can answer.
  for (std::int32_t type : kShownInfoTypes) {
    std::u16string text;
    if (QueryInfo(source.get(), type, &text)) report->info.emplace_back(type, text);
  }
  if (report->open_result != 0) {
    report->error = "the plug-in cannot play " + vxplat::WideToUtf8(options.path.c_str());
    // The last file that would not open says why (a missing image, no permission).
    if (!factory.open_failures().empty()) report->error += " (" + factory.open_failures().back() + ")";
    return kNotPlayed;
  }
  const std::int32_t rate = InfoNumber(source.get(), kVXInfoSampleRate);
  const std::int32_t channels = InfoNumber(source.get(), kVXInfoChannels);
  // Only the low 16 bits go into the wave format; anything the answer carries above them is
  // dropped.
  const std::int32_t bits = InfoNumber(source.get(), kVXInfoBitsPerSample) & 0xFFFF;
  if (options.seek) source->SetInfo(kVXInfoSeek, options.seek_ms.c_str());

  // Checked now that the source has opened every file it reads, before anything is written.
  std::unique_ptr<vxout::OutputFile> out;
  VXWaveFormatEx format{};
  VXWaveHeader header{};
  const std::string output = vxplat::WideToUtf8(options.output.c_str());
  try {
    if (!options.output.empty()) {
      std::vector<vxout::InputIdentity> inputs;
      // One file can yield several identities; the output is checked against all of them.
      for (const std::u16string& local : factory.local_files())
        for (const vxout::InputIdentity& input : vxout::IdentifyInput(vxplat::WideToUtf8(local.c_str())))
          inputs.push_back(input);
      vxout::OutputPolicy policy;
      policy.force = options.force;
      out = std::make_unique<vxout::OutputFile>(output, inputs, policy);
      plugin.FillWaveFormatEx(&format, rate, static_cast<std::int16_t>(bits), static_cast<std::int16_t>(channels));
      // A stream cannot take the header again at the end: it gets the length announced (any
      // length after a seek, as streamed WAV does), a file the length played.
      std::uint32_t announced = 0;
      if (!out->Seekable()) {
        // For example 1000 blocks of 4 bytes announce 4000. A missing block count makes the total
        // negative and takes the fallback, 36 below the 32-bit maximum, so that a size field
        // counting 36 header bytes as well still fits.
        const std::int64_t total = InfoNumber64(source.get(), kVXInfoTotalBlocks) * format.block_align;
        announced = options.seek || total <= 0 || total > 0xFFFFFFFFll - 36 ? 0xFFFFFFFFu - 36
                                                                            : static_cast<std::uint32_t>(total);
      }
      plugin.FillWaveHeader(&header, announced, &format, 0);
      out->Write(&header, sizeof header);
    }

    // A chunk of 0 or less would give an empty or impossible buffer, so at least one byte is asked
    // for.
    const std::int32_t chunk = options.chunk > 0 ? options.chunk : 1;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(chunk));
    for (;;) {
      // Looked at before each chunk, so an interrupt waits for at most one GetData and its write.
      vxout::CheckInterrupt();
      const std::int64_t got = source->GetData(buffer.data(), chunk);
      if (got <= 0) break;
      // A larger count would make the copies below read beyond the buffer. Returning here skips
      // Commit.
      if (got > chunk) {
        report->error = "the plug-in delivered more than was asked for";
        return kNotPlayed;
      }
      report->pcm_bytes += got;
      if (options.keep_pcm) report->pcm.insert(report->pcm.end(), buffer.begin(), buffer.begin() + got);
      if (out) out->Write(buffer.data(), static_cast<std::size_t>(got));
    }
    if (out) {
      if (out->Seekable()) {
        // The length played is known only now. The new header has the size of the one written
        // first, so it replaces exactly those bytes and leaves the PCM alone.
        plugin.FillWaveHeader(&header, static_cast<std::uint32_t>(report->pcm_bytes), &format, 0);
        out->WriteAt(0, &header, sizeof header);
      }
      out->Commit();
    }
  } catch (const vxout::FileError& e) {
    report->error = e.what();
    return kOutputFailed;
  }
  return kPlayed;
}

}  // namespace vxhost
