/*
 * Chooses how many threads decode by default and registers the option that overrides it, checking
 * the text before it becomes a number.
 */
#include "tools/vodaz/Jobs.h"

#include <string>
#include <thread>

namespace vodaz_cli {

int DefaultJobs() {
  const unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the count is unknown.
  if (cores < 1) return 1;
  return cores > static_cast<unsigned>(kMaxJobs) ? kMaxJobs : static_cast<int>(cores);
}

void AddJobsOption(CLI::App* command, int* jobs) {
  const CLI::Validator threads(
      [](std::string& text) -> std::string {
        int value = 0;
        std::size_t used = 0;
        try {
          value = std::stoi(text, &used);
        } catch (const std::exception&) {
          used = 0;
        }
        // stoi stops at the first character it cannot use: for `4x` used is 1 but the size 2, so
        // it is refused.
        if (used == 0 || used != text.size() || value < 1 || value > kMaxJobs)
          return "takes a number of threads from 1 to " + std::to_string(kMaxJobs) + ", not `" + text + "`";
        return "";
      },
      "");
  command
      ->add_option("-j,--jobs", *jobs,
                   "Threads that decode, across the frames of a file and across files (default: the number of "
                   "cores, " +
                       std::to_string(DefaultJobs()) + " here)")
      ->type_name("N")
      ->check(threads);
}

}  // namespace vodaz_cli
