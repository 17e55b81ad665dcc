// The -j/--jobs option of the decoding commands: how many threads decode.
#pragma once

#include <CLI/CLI.hpp>

namespace vodaz_cli {

inline constexpr int kMaxJobs = 256;

// Adds -j,--jobs N to `command`: *jobs becomes N (1 to kMaxJobs), or stays as it is when the
// option is not given; anything else is refused as a usage error.
void AddJobsOption(CLI::App* command, int* jobs);

// The default: the number of processor cores (1 when it cannot be told).
int DefaultJobs();

}  // namespace vodaz_cli
