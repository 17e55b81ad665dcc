// The request by which a link file's image is asked of the host's reader factory.
#pragma once

#include <string>

#include "codec/LinkFile.h"

// The text as UTF-8 with every byte outside the unreserved URL characters (letters, digits,
// "-", ".", "_", "~") percent-encoded, so that it stays one query value.
std::u16string PercentEncodeUtf8(const std::u16string& text);

// Through the host's web service (the link's path holds "SVWS/v1/File/GetFile?"), the link's
// own request followed by "&Helper=" and the image name as the link file wrote it, encoded;
// otherwise the image path, when the codec's rule for link images lets it be opened (false
// for a URL, another machine, a device, anything that is not a regular file). A name or path
// that did not fit the link record is never used.
bool ComposeImageRequest(const char16_t* link_path, const APE::APELinkRecord& link, std::u16string* request);
