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

// What -j does, for the commands' help.
inline constexpr const char* kJobsHelp =
    "With -j N above 1, threads decode the frames of each file and the next files ahead; output,\n"
    "messages and exit codes stay those of -j 1. The standard input, streams older than version\n"
    "3.93 and the rest of a stream after its first failing frame are decoded by one thread.";

}  // namespace vodaz_cli
