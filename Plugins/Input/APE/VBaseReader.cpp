/*
 * Keeps a reader's properties as text and turns seek requests into absolute positions.
 * SetProperties splits its list into pairs for SetProperty, and GetProperty reads from the same
 * map.
 */
#include "VBaseReader.h"

#include <limits>

#include "platform/platform.h"

std::int64_t VBaseReader::GetSizeOrZero() {
  const std::int64_t size = GetSize();
  return size > 0 ? size : 0;
}

void VBaseReader::SetProperties(const char16_t* list) {
  if (!list) return;
  const char16_t* item = list;
  VXString name;
  bool have_name = false;
  for (const char16_t* p = list;; ++p) {
    // The terminating zero closes an item just as a bar does, so the last item needs no separate
    // handling.
    if (*p != u'|' && *p != 0) continue;
    const VXString text(item, static_cast<std::int32_t>(p - item));
    if (have_name) {
      SetProperty(name.c_str(), text.c_str());
    } else {
      name = text;
    }
    have_name = !have_name;
    if (*p == 0) break;
    item = p + 1;
  }
  if (have_name) SetProperty(name.c_str(), u"");  // a last name without a value
}

void VBaseReader::SetProperty(const char16_t* name, const char16_t* value) {
  if (!name) return;
  properties_.SetAt(name, VXString(value ? value : u""));
}

VXBStr VBaseReader::GetProperty(const char16_t* name) {
  const VXString* value = name ? properties_.Find(name) : nullptr;
  // An unknown or null name also gets a newly allocated string, so callers can free every result
  // alike.
  if (!value) return vxplat::SysStringAlloc(u"");
  return vxplat::SysStringAlloc(value->c_str(), static_cast<std::uint32_t>(value->GetLength()));
}

std::int64_t VBaseReader::ResolveSeekPosition(std::int64_t current, std::int64_t offset, std::int32_t origin) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t position;
  if (origin == 1) {
    if (__builtin_add_overflow(current, offset, &position)) position = offset > 0 ? kMax : 0;
  } else if (origin == 2) {
    // |INT64_MIN| does not fit: it is further back than any size.
    const std::int64_t back =
        offset == std::numeric_limits<std::int64_t>::min() ? kMax : (offset < 0 ? -offset : offset);
    // With a size of 1000, offsets of 100 and -100 both give 900; an offset of 2000 gives -1000,
    // which the return raises to 0.
    position = GetSize() - back;
  } else {
    position = offset;
  }
  return position < 0 ? 0 : position;
}
