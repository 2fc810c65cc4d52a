/*
 * Turns durations into millisecond text and forwards worker lines to the shared log at Info level.
 */
#include "database/services/worker_log.h"

#include <cstdio>

#include "util/log.h"

namespace morvex::database {

std::string format_elapsed(std::chrono::steady_clock::duration elapsed) {
  char text[64];
  // The unit is fixed, so 1.5 s reads "1500.000ms".
  std::snprintf(text, sizeof text, "%.3fms", std::chrono::duration<double, std::milli>(elapsed).count());
  return text;
}

void worker_log(std::string_view line) {
  util::log_line(util::LogLevel::Info, line);
}

}  // namespace morvex::database
