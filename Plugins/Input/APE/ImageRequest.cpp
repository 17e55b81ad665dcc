/*
 * Builds the string by which a link file's image is requested and decides whether it may be
 * requested at all. The web service case comes first, since it needs the image name but not its
 * path; any other link hands back the image path, after a local link file has been held to local
 * images or its own server.
 */
#include "ImageRequest.h"

#include "platform/utf.h"
#include "toolkit/VXString.h"

namespace {

constexpr char16_t kWebServiceRequest[] = u"SVWS/v1/File/GetFile?";

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

bool IsURL(const std::u16string& path) { return path.find(u"://") != std::u16string::npos; }

// "\\server" of a network path (either separator), or empty for any other path.
std::u16string NetworkServer(const std::u16string& path) {
  if (path.size() < 2 || !IsSeparator(path[0]) || !IsSeparator(path[1])) return {};
  // "\\nas\music\a.ape" gives "nas".
  std::size_t end = 2;
  while (end < path.size() && !IsSeparator(path[end])) ++end;
  return path.substr(2, end - 2);
}

}  // namespace

std::u16string PercentEncodeUtf8(const std::u16string& text) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  const std::string bytes = vxplat::WideToUtf8(text.c_str());
  std::u16string out;
  // Room for the worst case, where every byte becomes three characters.
  out.reserve(bytes.size() * 3);
  for (char b : bytes) {
    const auto c = static_cast<unsigned char>(b);
    if (IsUnreserved(c)) {
      out += static_cast<char16_t>(c);
    } else {
      out += u'%';
      // High half first: a space (0x20) becomes "%20", and a two-byte letter becomes two such
      // groups.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

bool ComposeImageRequest(const char16_t* link_path, const APE::APELinkRecord& link, std::u16string* request) {
  if (link.name_cut) return false;
  const std::u16string own = link_path ? link_path : u"";
  if (own.find(kWebServiceRequest) != std::u16string::npos) {
    *request = own + u"&Helper=" + PercentEncodeUtf8(link.image_name);
    return true;
  }
  if (link.path_cut) return false;
  const std::u16string image = link.image_path;
  if (!IsURL(own)) {
    if (IsURL(image) || IsURL(link.image_name)) return false;
    const std::u16string server = NetworkServer(image);
    if (!server.empty()) {
      // A link file on a local drive has no server, so it cannot name an image on a network share.
      const std::u16string own_server = NetworkServer(own);
      if (own_server.empty() || VXString::CompareNoCase(server.c_str(), own_server.c_str()) != 0) return false;
    }
  }
  *request = image;
  return true;
}
