/*
 * Builds the string with which a link's image is requested: a link that came through the web
 * service has its own request extended by the encoded image name, while another link yields its
 * image path once the refusal rule has passed it.
 */
#include "ImageRequest.h"

#include "platform/utf.h"
#include "toolkit/VXString.h"

namespace {

constexpr char16_t kWebServiceRequest[] = u"SVWS/v1/File/GetFile?";

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::u16string PercentEncodeUtf8(const std::u16string& text) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  const std::string bytes = vxplat::WideToUtf8(text.c_str());
  std::u16string out;
  out.reserve(bytes.size() * 3);
  for (char b : bytes) {
    // Made unsigned first, as a negative char would index outside kHex. The bytes C3 A9 of "é"
    // become "%C3%A9".
    const auto c = static_cast<unsigned char>(b);
    if (IsUnreserved(c)) {
      out += static_cast<char16_t>(c);
    } else {
      out += u'%';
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
  if (APE::LinkImageRefusal(link_path, link)) return false;
  *request = link.image_path;
  return true;
}
