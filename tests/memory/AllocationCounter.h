// The bytes this program holds through operator new, and the most it held since a reset.
#pragma once

#include <cstdint>

namespace vxtest {

std::int64_t HeldBytes();
// The most held since the last ResetPeak (which starts from what is held now).
std::int64_t PeakBytes();
void ResetPeak();

}  // namespace vxtest
