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

}  // namespace APE
