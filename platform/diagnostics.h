// What both backends write to the standard error (private to platform/).
#pragma once

namespace vxplat {

// A message box as text: the title on one line, the text on the next.
void WriteMessageToStdErr(const char16_t* title, const char16_t* text);

}  // namespace vxplat
