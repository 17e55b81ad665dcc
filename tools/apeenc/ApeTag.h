// APEv2 tag output for fixtures: header, text items, footer.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vxfix {

// Items are (key, UTF-8 value) pairs in file order; keys are printable ASCII. Throws EncodeError.
std::vector<std::uint8_t> BuildApeTag(const std::vector<std::pair<std::string, std::string>>& items);

}  // namespace vxfix
