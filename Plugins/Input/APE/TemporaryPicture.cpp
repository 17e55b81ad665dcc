#include "TemporaryPicture.h"

#include <mutex>
#include <string>
#include <vector>

#include "codec/PictureType.h"
#include "platform/folders.h"
#include "platform/platform.h"
#include "toolkit/CInstallationLocator.h"
#include "toolkit/VXSharedTools.h"
#include "vo_daz/IVXTools.h"

namespace {

constexpr std::size_t kMaxPictureFileBytes = 2147483647;

VXString Joined(const VXString& folder, const char16_t* name) {
  VXString path = folder;
  const std::int32_t length = path.GetLength();
  // Either slash counts as a separator on every platform, and an empty folder gets none.
  if (length > 0 && path[length - 1] != u'/' && path[length - 1] != u'\\') {
    const char16_t separator[2] = {vxplat::kPathSeparator, 0};
    path += separator;
  }
  path += name;
  return path;
}

constexpr char16_t kPictureBaseName[] = u"APE Image - ";
// A picture file of ours older than this was left by a process that ended without removing
// it (killed, or crashed).
constexpr std::int64_t kStaleAfterNs = std::int64_t{24} * 3600 * 1000000000;

// The picture files this module wrote, one per thread (each thread's newest), removed when
// the module goes (unloaded, or the process ends): every process would otherwise leave its
// own, since thread ids differ from process to process.
class WrittenPictures {
 public:
  ~WrittenPictures() {
    for (const auto& [thread, path] : files_) vxplat::FileDelete(path.c_str());
  }
  // Records the thread's new file; removes its earlier one when that had another name.
  void Wrote(std::uint32_t thread, const std::u16string& path) {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& [owner, earlier] : files_) {
      if (owner != thread) continue;
      if (earlier != path) vxplat::FileDelete(earlier.c_str());
      earlier = path;
      return;
    }
    files_.emplace_back(thread, path);
  }
  bool Holds(const std::u16string& path) {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& [thread, written] : files_)
      if (written == path) return true;
    return false;
  }

 private:
  std::mutex lock_;
  std::vector<std::pair<std::uint32_t, std::u16string>> files_;
};

WrittenPictures& Written() {
  static WrittenPictures written;
  return written;
}

// Removes picture files (and partial writes) in the folder last written more than a day ago
// that this module does not hold.
void RemoveStalePictures(const VXString& folder) {
  std::vector<std::u16string> names;
  if (!vxplat::ListFolder(folder.c_str(), &names)) return;
  const std::u16string prefix = kPictureBaseName;
  const std::int64_t now = vxplat::CurrentTimeNs();
  for (const std::u16string& name : names) {
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const VXString path = Joined(folder, name.c_str());
    vxplat::FileIdentity identity;
    vxplat::FileTimes times;
    if (!vxplat::FileIdentify(path.c_str(), &identity) || identity.kind != vxplat::FileKind::kRegular ||
        !vxplat::FileGetTimes(path.c_str(), &times) || now - times.modification_ns <= kStaleAfterNs)
      continue;
    if (!Written().Holds(std::u16string(path.c_str()))) vxplat::FileDelete(path.c_str());
  }
}

bool MakePrivateFolder(const VXString& folder) {
  return !folder.IsEmpty() && vxplat::CreateFolderTree(folder.c_str()) && vxplat::MakeFolderPrivate(folder.c_str());
}

// The host's setting, or empty.
VXString TempLocationSetting() {
  VXString value;
  IVXSettingsSection* section = VXGetSettingsSection(u"Properties");
  if (!section) return value;
  if (VXBStr text = section->GetText(u"File Location - Temp Location", u"")) {
    value = text;
    vxplat::SysStringFree(text);
  }
  VXRelease(section);
  return value;
}

bool WriteAll(vxplat::FileHandle file, const unsigned char* bytes, std::size_t size) {
  while (size > 0) {
    // A write asks for at most 1 GiB, which keeps the count within 32 bits. The largest picture,
    // 2147483647 bytes, takes chunks of 1073741824 and 1073741823 if each is written whole. After
    // a short write the loop goes on from where it stopped; a write of zero bytes counts as
    // failure, or the loop would not end.
    const std::uint32_t chunk = size > 0x40000000u ? 0x40000000u : static_cast<std::uint32_t>(size);
    std::uint32_t written = 0;
    if (!vxplat::FileWrite(file, bytes, chunk, &written) || written == 0) return false;
    bytes += written;
    size -= written;
  }
  return true;
}

}  // namespace

VXString PictureExtension(const VXString& stored_name, const unsigned char* bytes, std::size_t size) {
  // The host opens the file by its extension: one taken from a tag (cover.exe, .bat, .hta, .lnk)
  // would run what the tag holds. The bytes decide; a stored name only names a picture type
  // the bytes are not recognised as.
  const APE::PictureType type = APE::DetectPictureType(bytes, size);
  if (type != APE::PictureType::kNone) return VXString(APE::PictureTypeExtension(type));
  const char16_t* name = stored_name.c_str();
  const char16_t* dot = nullptr;
  for (const char16_t* p = name; *p; ++p) {
    if (*p == u'.') dot = p;
    if (*p == u'/' || *p == u'\\') dot = nullptr;  // a dot in a folder name is no extension
  }
  if (!dot) return VXString();
  static constexpr const char16_t* kPictureExtensions[] = {u"jpg", u"jpeg", u"png", u"gif",
                                                           u"bmp", u"webp", u"tif", u"tiff"};
  for (const char16_t* extension : kPictureExtensions)
    if (VXString::CompareNoCase(dot + 1, extension) == 0) return VXString(extension);
  return VXString();
}

VXString PictureFolder() {
  // A setting that cannot be used is passed over for this call only: the host owns it.
  const VXString setting = TempLocationSetting();
  if (!setting.IsEmpty()) {
    const VXString folder = Joined(setting, u"Zandrel");
    if (MakePrivateFolder(folder)) return folder;
  }
  const VXString data = GetAppDataFolder();
  if (data.IsEmpty()) return VXString();
  const VXString folder = Joined(Joined(data, u"Zandrel"), u"Temp");
  return MakePrivateFolder(folder) ? folder : VXString();
}

bool WriteTemporaryPicture(const VXString& stored_name, const unsigned char* bytes, std::size_t size, VXString* path) {
  if (!bytes || size == 0 || size > kMaxPictureFileBytes || !path) return false;
  const VXString folder = PictureFolder();
  if (folder.IsEmpty()) return false;
  RemoveStalePictures(folder);
  const std::uint32_t thread = vxplat::ThreadId();
  VXString name = kPictureBaseName;
  name.AppendFormat(u"%d", static_cast<std::int32_t>(thread));
  const VXString extension = PictureExtension(stored_name, bytes, size);
  if (!extension.IsEmpty()) {
    name += u".";
    name += extension;
  }
  const VXString target = Joined(folder, name.c_str());
  const VXString partial = target + u".part";
  // A leftover of an interrupted write (or anything else under that name) goes first; the
  // new file is then created, never opened through whatever stood there.
  vxplat::FileDelete(partial.c_str());
  vxplat::FileHandle file =
      vxplat::FileOpen(partial.c_str(), vxplat::kAccessWrite, vxplat::kShareNone, vxplat::FileDisposition::kCreateNew);
  if (file == vxplat::kInvalidFile) return false;
  const bool written = WriteAll(file, bytes, size);
  vxplat::FileClose(file);
  if (!written || !vxplat::FileRename(partial.c_str(), target.c_str(), true)) {
    vxplat::FileDelete(partial.c_str());
    return false;
  }
  Written().Wrote(thread, std::u16string(target.c_str()));
  *path = target;
  return true;
}
