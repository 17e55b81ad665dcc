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

}  // namespace APE
