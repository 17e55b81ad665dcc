#include "KPAPEFileInfo.h"

#include <algorithm>
#include <new>

#include "codec/APEStreamInfo.h"
#include "codec/Decompressor.h"
#include "codec/LinkFile.h"
#include "vo_daz/IVXDllString.h"

namespace {

constexpr char16_t kSupportTagWriting[] = u"Support Tag Writing";
// Counted in stored bytes, not characters.
constexpr std::int32_t kLargestShownItem = 256;
constexpr int kSummaryTextUnits = 1024;

const char16_t* LevelName(std::int64_t level) {
  switch (level) {
    case 1000:
      return u"Fast";
    case 2000:
      return u"Normal";
    case 3000:
      return u"High";
    case 4000:
      return u"Extra High";
    case 5000:
      return u"Insane";
    default:
      return u"";
  }
}

const char16_t* LevelNameLower(std::int64_t level) {
  switch (level) {
    case 1000:
      return u"fast";
    case 2000:
      return u"normal";
    case 3000:
      return u"high";
    case 4000:
      return u"extra high";
    case 5000:
      return u"insane";
    default:
      return u"";
  }
}

// A version stored times 1000, as the single-precision figure the texts show.
double VersionFigure(std::int64_t version) { return static_cast<double>(static_cast<float>(version) / 1000.0f); }

void SetAnswer(IVXDllString* out, const VXString& text) { out->SetText(text.c_str(), text.GetLength()); }

// Drops the zeros after the decimal separator, and the separator when nothing follows.
VXString WithoutTrailingZeros(VXString text) {
  const char16_t separator = VXString::DecimalSeparator();
  std::int32_t length = text.GetLength();
  bool has_separator = false;
  for (std::int32_t i = 0; i < length; ++i) has_separator = has_separator || text[i] == separator;
  // Whole numbers must keep their zeros: "120" stays, while "215.500" becomes "215.5" and "3.000"
  // becomes "3".
  if (!has_separator) return text;
  while (length > 0 && text[length - 1] == u'0') --length;
  if (length > 0 && text[length - 1] == separator) --length;
  return text.Left(length);
}

IVXReader* OpenReader(IVXReaderFactory* factory, const char16_t* path, bool writable) {
  IVXReader* reader = factory->CreateReader(path, writable, -1);
  // The caller receives an opened reader that it owns, or null; one that fails to open is released
  // here.
  if (reader && !reader->Open()) {
    VXRelease(reader);
    return nullptr;
  }
  return reader;
}

// The summary shows a short binary item by its size and, when it has one, the name in front
// of its bytes, never the bytes themselves.
VXString BinaryItemText(const APE::CAPETagItem& item) {
  const unsigned char* value = item.GetValue();
  const std::int32_t size = item.GetValueSize();
  std::int32_t name_bytes = 0;
  while (name_bytes < size && value[name_bytes] >= 0x20 && value[name_bytes] != 0x7F) ++name_bytes;
  VXString text;
  // The name counts only when a zero byte inside the value ends it. The conversion below takes no
  // length and relies on that zero. A 100-byte item starting with "a.jpg" and a zero shows as
  // "<binary data: 100 bytes, a.jpg>".
  if (name_bytes > 0 && name_bytes < size && value[name_bytes] == 0) {
    const VXString name = VXString::FromUTF8(reinterpret_cast<const char*>(value));
    text.Format(u"<binary data: %d bytes, %s>", size, name);
  } else {
    text.Format(u"<binary data: %d bytes>", size);
  }
  return text;
}

}  // namespace

CKPAPEFileInfo::~CKPAPEFileInfo() {
  // Saving needs the mapping, the store and the reader under it, so it comes before the release.
  // The result is dropped here; a caller who wants to know it uses Close.
  if (mapping_ && mapping_->modified() && mapping_->store()) SaveTag();
  ReleaseAll();
}

void CKPAPEFileInfo::ReleaseAll() {
  mapping_.reset();
  link_store_.reset();
  decompressor_.Reset();
  newer_stream_.reset();
  io_.Reset();
  reader_.Reset();
  link_ = false;
  link_start_ = link_finish_ = 0;
}

bool CKPAPEFileInfo::Open(const char16_t* path) {
  if (!factory_ || !path || !*path) return false;
  try {
    // A provider opened again lets the earlier file go (its edits saved, as at destruction).
    if (mapping_ && mapping_->modified() && mapping_->store()) SaveTag();
    ReleaseAll();
    if (OpenFile(path)) return true;
  } catch (...) {  // out of memory: nothing leaves through the boundary
  }
  // OpenFile may stop halfway; this drops whatever it had built, so a failed open leaves nothing
  // of the file behind.
  ReleaseAll();
  return false;
}

bool CKPAPEFileInfo::OpenFile(const char16_t* path) {
  // The same rules as playback's: nothing that blocks a read (a device, aux.ape on Windows),
  // and a link's image only on this machine (or the link's own server).
  if (APE::LocalFileRefusal(path)) return false;
  const APE::APELinkRecord link = APE::ProbeLinkFile(path);
  if (link.found && APE::LinkImageRefusal(path, link)) return false;
  const char16_t* audio_path = link.found ? link.image_path : path;

  // A file that cannot be written (read-only, write-protected) is still catalogued; its
  // edits then fail to save.
  IVXReader* reader = OpenReader(factory_, audio_path, true);
  if (!reader) reader = OpenReader(factory_, audio_path, false);
  if (!reader) return false;
  reader_.Reset(reader);
  io_.Reset(new APE::CAPEReaderIO(reader_.get()));

  APE::OpenedDecoder decoder = APE::OpenDecoder(io_.get());
  if (decoder.decoder) {
    decompressor_.Reset(decoder.decoder.release());
  } else if (decoder.file_version > APE::kNewestVersion) {
    // Refused for playing only: its tag and the header's values are still the host's to show
    // and edit (the header was read once already, by the open call).
    int error = 0;
    newer_stream_ = std::make_unique<APE::CAPEStreamInfo>(io_.get(), nullptr, &error);
    if (error != 0) return false;
  } else {
    return false;
  }

  APE::CAPETagStore* store = nullptr;
  if (link.found) {
    link_ = true;
    link_start_ = link.start_block;
    link_finish_ = link.finish_block;
    // The tags of a link file live in the link file itself.
    link_store_ = std::make_unique<APE::CAPETagStore>(path);
    store = link_store_.get();
    // A tag appended to a link file begins on a line of its own, so that the link's last
    // line keeps its end.
    store->SetLineBreakBeforeTag(true);
  } else {
    store = reinterpret_cast<APE::CAPETagStore*>(static_cast<std::intptr_t>(Query(APE::kInfoTagStore)));
    // The save reaches the file through the host's reader; it locks the file by its name.
    if (store) store->SetLockPath(audio_path);
  }
  mapping_ = std::make_unique<CAPETagMapping>(store, factory_);
  return true;
}

std::int64_t CKPAPEFileInfo::Query(int id) const {
  if (decompressor_) return decompressor_.get()->QueryInfo(id, 0, 0);
  // A newer file has no decoder: the whole stream's counts come from the header.
  if (id == APE::kInfoTotalRangeBlocks) id = APE::kInfoTotalBlocks;
  if (id == APE::kInfoTotalRangeMs) id = APE::kInfoLengthMs;
  return newer_stream_->QueryInfo(id);
}

double CKPAPEFileInfo::DurationSeconds() const {
  const std::int64_t total = std::max<std::int64_t>(Query(APE::kInfoTotalRangeBlocks), 0);
  std::int64_t blocks = total;
  if (link_) {
    // The link's range held to the image: an open or too late finish ends at the image's end,
    // a finish before the start leaves nothing.
    const std::int64_t start = std::clamp<std::int64_t>(link_start_, 0, total);
    // With 1000 blocks and a start of 800, a finish of -1 or 1500 gives 200 blocks, and a finish
    // of 500 gives 0.
    const std::int64_t finish = link_finish_ < 0 ? total : std::min<std::int64_t>(link_finish_, total);
    blocks = std::max<std::int64_t>(finish - start, 0);
  }
  const std::int64_t rate = Query(APE::kInfoSampleRate);
  // A missing or zero sample rate gives a duration of 0 instead of a division by zero.
  return rate > 0 ? static_cast<double>(blocks) / static_cast<double>(rate) : 0.0;
}

bool CKPAPEFileInfo::GetProperty(const char16_t* name, IVXDllString* out) {
  if (!Opened() || !name || !out) return false;
  try {
    VXString text;
    if (VXString::IsEqual(name, u"Bitrate")) {
      text = VXString::FromInt(static_cast<std::int32_t>(Query(APE::kInfoAverageBitrate)));
    } else if (VXString::IsEqual(name, u"Duration")) {
      text = WithoutTrailingZeros(VXString::FromDouble(DurationSeconds(), 16, false, 0, 0));
    } else if (VXString::IsEqual(name, u"Sample Rate")) {
      text = VXString::FromInt(static_cast<std::int32_t>(Query(APE::kInfoSampleRate)));
    } else if (VXString::IsEqual(name, u"Bit Depth")) {
      text = VXString::FromInt(static_cast<std::int32_t>(Query(APE::kInfoBitsPerSample)));
    } else if (VXString::IsEqual(name, u"Channels")) {
      text = VXString::FromInt(static_cast<std::int32_t>(Query(APE::kInfoChannels)));
    } else if (VXString::IsEqual(name, u"Compression")) {
      // Gives, for example, "High (3.99)" for level 3000 and version 3990; an unknown level leaves
      // the name empty.
      text.Format(u"%s (%.2f)", LevelName(Query(APE::kInfoCompressionLevel)),
                  VersionFigure(Query(APE::kInfoFileVersion)));
    } else if (VXString::CompareNoCase(name, kSupportTagWriting) == 0) {
      text = u"1";
    } else {
      // Names not answered above are tag fields. A tag item called "Duration" is therefore not
      // reachable here, as the stream's own figure takes its place.
      return mapping_->ReadField(name, out);
    }
    SetAnswer(out, text);
    return true;
  } catch (...) {
    return false;
  }
}

bool CKPAPEFileInfo::SetProperty(const char16_t* name, const char16_t* value) {
  if (!Opened() || !name) return false;
  try {
    // True means that the store accepted the value, not that the file has been written.
    return mapping_->WriteField(name, value);
  } catch (...) {
    return false;
  }
}

bool CKPAPEFileInfo::GetInfoText(IVXDllString* out) {
  if (!Opened() || !out) return false;
  try {
    SetAnswer(out, Summary());
    return true;
  } catch (...) {
    return false;
  }
}

VXString CKPAPEFileInfo::Summary() const {
  VXString text;
  VXString version;
  version.Format(u"%.2f", VersionFigure(Query(APE::kInfoFileVersion)));
  text.Format(u"Monkey's Audio %s (%s)\r\n", version, LevelNameLower(Query(APE::kInfoCompressionLevel)));
  text.AppendFormat(u"Format: %.1f kHz, %d bit, %d ch\r\n",
                    static_cast<double>(static_cast<float>(Query(APE::kInfoSampleRate)) / 1000.0f),
                    Query(APE::kInfoBitsPerSample), Query(APE::kInfoChannels));

  const std::int64_t s = Query(APE::kInfoTotalRangeMs) / 1000;
  // m is what remains after the whole hours: 3725 seconds give h = 1, m = 62 - 60 = 2 and 5
  // seconds, shown as "1:02:05"; 125 seconds give "2:05".
  const std::int64_t h = s / 3600, m = s / 60 - 60 * h;
  if (h >= 1)
    text.AppendFormat(u"Length: %d:%02d:%02d\r\n", h, m, s % 60);
  else
    text.AppendFormat(u"Length: %d:%02d\r\n", m, s % 60);

  // From 64-bit counts: the stored 32-bit totals wrap above 2 GB.
  const std::int64_t wav_bytes =
      std::max<std::int64_t>(Query(APE::kInfoWavHeaderBytes), 0) +
      std::max<std::int64_t>(Query(APE::kInfoTotalBlocks), 0) * std::max<std::int64_t>(Query(APE::kInfoBlockAlign), 0) +
      std::max<std::int64_t>(Query(APE::kInfoWavTerminatingBytes), 0);
  // The size of the whole file, so tags count towards the ratio as well.
  const std::int64_t ape_bytes = std::max<std::int64_t>(io_.get()->GetSize(), 0);
  // 30 MB from 50 MB of wave data shows as 60.00%; with no wave size the ratio is 0.
  const float ratio = wav_bytes > 0 ? static_cast<float>(ape_bytes) * 100.0f / static_cast<float>(wav_bytes) : 0.0f;
  constexpr float kMiB = 1.0f / 1048576.0f;
  text.AppendFormat(u"Compression: %.2f%% (%.1f MB / %.1f MB)\r\n", static_cast<double>(ratio),
                    static_cast<double>(static_cast<float>(ape_bytes) * kMiB),
                    static_cast<double>(static_cast<float>(wav_bytes) * kMiB));
  text += TagSummary();
  return text;
}

VXString CKPAPEFileInfo::TagSummary() const {
  VXString text;
  APE::CAPETagStore* store = mapping_->store();
  if (!store) return u"Tag: None\r\n";
  const int count = store->GetItemCount();  // analyses a store that has not yet
  // An APE tag followed by an ID3v1 tag is the layout a save writes when the file had an ID3v1
  // tag: it is healthy, and the APE tag is the one read, so it gets the APE line (the bytes
  // are all the tag bytes at the end, both tags). "Corrupt" is kept for an APE tag whose items
  // the store could not all load: the one case in which a save is refused.
  const bool ape = store->HasAPE(), id3 = store->HasID3v1();
  if (ape && store->HasUnloadedItems())
    text = u"Tag: Corrupt\r\n";
  else if (ape)
    text.Format(u"Tag: APE Tag %.2f (%d bytes)\r\n", VersionFigure(store->APEVersion()), store->TagBytesAtEnd());
  else if (id3)
    text = u"Tag: ID3v1.1\r\n";
  else
    text = u"Tag: None\r\n";

  std::unique_ptr<char16_t[]> buffer(new char16_t[kSummaryTextUnits]);
  for (int i = 0; i < count; ++i) {
    const APE::CAPETagItem* item = store->GetItem(i);
    if (!item) continue;
    VXString value;
    if (item->GetValueSize() > kLargestShownItem) {
      value = u"<too large to display>";
    } else if (item->GetType() != APE::kTagItemText && store->APEVersion() >= 2000) {
      value = BinaryItemText(*item);
    } else {
      std::fill_n(buffer.get(), kSummaryTextUnits, u'\0');
      int capacity = kSummaryTextUnits - 1;
      value = store->GetItemText(item->GetKey().c_str(), buffer.get(), &capacity) == 0
                  ? VXString(static_cast<const char16_t*>(buffer.get()))
                  : VXString(u"<invalid data>");
    }
    const VXString key(item->GetKey().c_str());
    text.AppendFormat(u"   %s: %s\r\n", key, value);
  }
  return text;
}

bool CKPAPEFileInfo::SaveTag() {
  // The edits are a snapshot of the items: a save that finds another program's tag in the
  // file instead of the one read is refused (the store says so) rather than undoing it.
  APE::CAPETagStore* store = mapping_->store();
  return store && store->Save() == 0;
}

std::int32_t CKPAPEFileInfo::Close() {
  // Also the answer to a second Close, since the first one drops the mapping.
  if (!mapping_) return 0;
  std::int32_t result = 1;
  try {
    // Without edits there is nothing to save and the result stays 1.
    if (mapping_->modified()) result = mapping_->store() && SaveTag() ? 1 : 0;
  } catch (...) {
    result = 0;
  }
  // Dropped even when saving failed, so the destructor does not try the same edits again.
  mapping_.reset();
  return result;
}

std::int32_t CKPAPEFileInfo::Control(std::int32_t code) {
  // Answered without an open file, unlike the removal itself.
  if (code == kVXFileInfoSupportsRemove) return 1;
  if (code != kVXFileInfoRemoveTags || !mapping_ || !mapping_->store()) return -1;
  try {
    // Works on the store directly and not through the mapping, so it does not mark the mapping as
    // modified.
    return mapping_->store()->RemoveTags(true) == 0 ? 0 : -1;
  } catch (...) {
    return -1;
  }
}
