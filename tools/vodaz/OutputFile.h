// The tool writes every output through the toolkit's safe output, the rule the stand-in player
// follows too.
#pragma once

#include "toolkit/SafeOutput.h"

namespace vodaz_cli {

using vxout::IdentifyInput;
using vxout::InputIdentity;
using vxout::OutputFile;
using vxout::OutputPolicy;

}  // namespace vodaz_cli
