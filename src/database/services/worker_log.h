#pragma once
// Diagnostic lines of the store worker, written to the diagnostics sink
// (util/log.h).

#include <chrono>
#include <string>
#include <string_view>

namespace morvex::database {

// An elapsed time with its unit, e.g. "12.345ms".
std::string format_elapsed(std::chrono::steady_clock::duration elapsed);
// One line to standard error (a line feed is added).
void worker_log(std::string_view line);
inline std::string_view bool_text(bool value) { return value ? "true" : "false"; }

}  // namespace morvex::database
