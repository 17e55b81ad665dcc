// The ID3v1 genre names, by the genre byte of an ID3v1 tag.
#pragma once

namespace APE {

inline constexpr int kID3GenreCount = 148;

// The name of genre `index`; "Undefined" for any index outside 0..147.
const char* ID3GenreName(int index);

}  // namespace APE
