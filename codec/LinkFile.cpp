#include "codec/LinkFile.h"

#include <climits>
#include <cstring>

#include "codec/HandleFileIO.h"
#include "codec/TextConversion.h"
#include "platform/platform.h"

namespace APE {
namespace {

constexpr char kHeader[] = "[Monkey's Audio Image Link File]";
constexpr char kImageFile[] = "Image File=";
constexpr char kStartBlock[] = "Start Block=";
constexpr char kFinishBlock[] = "Finish Block=";

// The image name's work buffer, in bytes with the terminator; longer names are cut.
constexpr std::size_t kNameWorkBytes = 528;

// The C runtime's atoi, with the runtime's saturation instead of overflow.
std::int32_t AsciiToInt(const char* p) {
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  std::int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > static_cast<std::int64_t>(INT_MAX) + 1) value = static_cast<std::int64_t>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<std::int32_t>(value);
}

}  // namespace

APELinkRecord ParseLinkFile(const char* text, const char16_t* link_path) {
  APELinkRecord record;
  if (!text) return record;
  const char* header = std::strstr(text, kHeader);
  const char* image = std::strstr(text, kImageFile);
  const char* start = std::strstr(text, kStartBlock);
  const char* finish = std::strstr(text, kFinishBlock);
  if (!header || !image || !start || !finish) return record;

  record.start_block = AsciiToInt(start + sizeof(kStartBlock) - 1);
  record.finish_block = AsciiToInt(finish + sizeof(kFinishBlock) - 1);

  unsigned char name_bytes[kNameWorkBytes] = {};
  const char* name = image + sizeof(kImageFile) - 1;
  // The name ends at the line's end or at any other control byte: a tag appended to the
  // link file may follow the name directly, and its first bytes are small counts.
  const auto ends_name = [](char c) { return static_cast<unsigned char>(c) < 0x20; };
  std::size_t n = 0;
  while (n < kNameWorkBytes - 1 && !ends_name(name[n])) {
    name_bytes[n] = static_cast<unsigned char>(name[n]);
    ++n;
  }
  record.name_cut = !ends_name(name[n]);
  auto decoded = ConvertUTF8ToUTF16(name_bytes);

  // A bare name lives beside the link file. Windows paths separate folders with
  // backslashes only; POSIX paths with slashes.
  const char16_t sep = vxplat::kPathSeparator;
  const std::size_t name_len = TextLength(decoded.get());
  bool name_has_sep = false;
  for (std::size_t i = 0; i < name_len; ++i) name_has_sep |= decoded[i] == sep;
  std::size_t folder_len = 0;
  if (link_path && !name_has_sep) {
    for (std::size_t i = 0; link_path[i]; ++i)
      if (link_path[i] == sep) folder_len = i + 1;
  }

  std::size_t out = 0;
  const std::size_t cap = kMaxIOName - 1;  // room for the terminator
  for (std::size_t i = 0; i < folder_len && out < cap; ++i) record.image_path[out++] = link_path[i];
  for (std::size_t i = 0; i < name_len && out < cap; ++i) record.image_path[out++] = decoded[i];
  record.path_cut = out < folder_len + name_len;
  record.image_path[out] = 0;
  record.image_name.assign(decoded.get(), name_len);
  record.found = true;
  return record;
}

APELinkRecord ProbeLinkFile(const char16_t* path) {
  CHandleFileIO io;
  if (io.Open(path, false) != kIOSuccess) return {};
  char buffer[kLinkFileBytes + 1] = {};
  std::uint32_t got = 0;
  io.Read(buffer, kLinkFileBytes, &got);  // a short file simply gives fewer bytes
  buffer[got] = 0;
  APELinkRecord record = ParseLinkFile(buffer, path);
  io.Close();
  return record;
}

namespace {

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

char16_t FoldAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

bool IsURL(const char16_t* path) {
  for (const char16_t* p = path; p[0]; ++p)
    if (p[0] == u':' && p[1] == u'/' && p[2] == u'/') return true;
  return false;
}

// \\.\ or \\?\ (either separator) and \??\: the device and object namespaces, where a name
// reaches devices, volumes and, as UNC\, other machines.
bool IsNamespacePath(const char16_t* path) {
  if (IsSeparator(path[0]) && IsSeparator(path[1]) && (path[2] == u'.' || path[2] == u'?') && IsSeparator(path[3]))
    return true;
  return path[0] == u'\\' && path[1] == u'?' && path[2] == u'?' && path[3] == u'\\';
}

// A namespace path that only spells a local drive's path in long form: \\?\C:\...
bool IsLongLocalPath(const char16_t* path) {
  const char16_t drive = FoldAscii(path[4]);
  return drive >= u'A' && drive <= u'Z' && path[5] == u':' && IsSeparator(path[6]);
}

// The server of a network path (two separators, then the server), or empty.
std::u16string NetworkServer(const char16_t* path) {
  if (!IsSeparator(path[0]) || !IsSeparator(path[1])) return {};
  std::size_t end = 2;
  while (path[end] && !IsSeparator(path[end])) ++end;
  return std::u16string(path + 2, end - 2);
}

bool SameNoCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

}  // namespace

bool IsReservedDeviceName(const char16_t* path) {
  if (!path) return false;
  const char16_t* name = path;
  for (const char16_t* p = path; *p; ++p)
    if (IsSeparator(*p) || (*p == u':' && p == path + 1)) name = p + 1;  // after a folder or a drive
  // The base name: up to the first dot or colon, without trailing blanks.
  std::size_t length = 0;
  while (name[length] && name[length] != u'.' && name[length] != u':') ++length;
  while (length > 0 && name[length - 1] == u' ') --length;
  const std::u16string base(name, length);
  for (const char16_t* reserved : {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"})
    if (SameNoCase(base, reserved)) return true;
  if (length != 4 || !(SameNoCase(base.substr(0, 3), u"COM") || SameNoCase(base.substr(0, 3), u"LPT"))) return false;
  const char16_t digit = base[3];
  return (digit >= u'0' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' || digit == u'\u00B3';
}

const char* LocalFileRefusal(const char16_t* path) {
  if (!path || !*path || IsURL(path)) return nullptr;
  if (vxplat::kReservedDeviceNames) {
    if (IsReservedDeviceName(path)) return "a device name (CON, AUX, COM1 ...), not a file";
    if (IsNamespacePath(path) && !IsLongLocalPath(path)) return "a device, not a file";
  }
  vxplat::FileIdentity identity;
  if (!vxplat::FileIdentify(path, &identity)) return nullptr;
  switch (identity.kind) {
    case vxplat::FileKind::kDirectory:
      return "a folder, not a file";
    case vxplat::FileKind::kPipe:
    case vxplat::FileKind::kDevice:
    case vxplat::FileKind::kOther:
      return "not a regular file (a pipe, socket or device)";
    default:
      return nullptr;
  }
}

const char* LinkImageRefusal(const char16_t* link_path, const APELinkRecord& link) {
  if (link.name_cut || link.path_cut) return "the image's name is too long for a link file";
  const char16_t* own = link_path ? link_path : u"";
  if (IsURL(own)) return nullptr;
  const char16_t* image = link.image_path;
  if (IsURL(image) || IsURL(link.image_name.c_str())) return "an address on the internet, not a file here";
  if (IsNamespacePath(image)) return "a device or namespace path, not a file here";
  const std::u16string server = NetworkServer(image);
  if (!server.empty() && (IsNamespacePath(own) || !SameNoCase(server, NetworkServer(own))))
    return "a file on another machine";
  return LocalFileRefusal(image);
}

}  // namespace APE
