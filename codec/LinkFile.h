// APL image link files: one track (a block range) inside a larger APE image.
#pragma once

#include <cstdint>
#include <string>

#include "codec/CIO.h"

namespace APE {

// Only this many bytes of a link file are examined.
inline constexpr int kLinkFileBytes = 1023;

struct APELinkRecord {
  bool found = false;
  std::int32_t start_block = 0;
  std::int32_t finish_block = 0;  // exclusive; negative means the end of the image
  char16_t image_path[kMaxIOName] = {};
  // The image name exactly as the link file wrote it (not resolved against link_path).
  std::u16string image_name;
  // The name did not fit the record: neither it nor image_path may be used.
  bool name_cut = false;
  // image_path did not fit its field and holds a cut path: it must not be used.
  bool path_cut = false;
};

// text: the link file's bytes, zero-terminated (null gives the empty record).
// link_path: where the link file itself lives, to resolve a bare image name.
APELinkRecord ParseLinkFile(const char* text, const char16_t* link_path);

// Reads the first bytes of the file at path and parses them; the empty record when the
// file cannot be opened.
APELinkRecord ProbeLinkFile(const char16_t* path);

// Whether the last part of path is one of the names Windows reserves for devices (CON, PRN,
// AUX, NUL, COM0 to COM9, LPT0 to LPT9, also with a superscript digit, CONIN$, CONOUT$),
// with any extension and trailing dots or blanks: "aux.ape" in any folder opens the device.
bool IsReservedDeviceName(const char16_t* path);

// Why a file named by path may not be opened to be read, or null when it may: on Windows a
// reserved device name or a name in the device namespace (\\.\COM1); anywhere, a name that
// is there but is not a regular file (a folder, a pipe, a device), which cannot be read by
// seeking and may block a read for ever. A missing file passes: its open says why; so does a
// URL, which is the host's readers' to open.
const char* LocalFileRefusal(const char16_t* path);

// Why the image a link file names may not be opened, or null when it may. Anyone can write
// a link file and a library scan catalogues downloaded ones unasked, so the image of a link
// file on this machine must be a regular file on this machine: no URL, no path on another
// server (\\server\share, //server/share, \\?\UNC\..., \\.\UNC\..., \??\...), no device,
// no name that did not fit the link record. A link file on a network share may name images
// on that server. Only the text is looked at until the path is known to be local, so that
// nothing is asked of another machine. A link read through a URL is the host's to resolve.
const char* LinkImageRefusal(const char16_t* link_path, const APELinkRecord& link);

}  // namespace APE
