/*
 * Writes one line with a microsecond system-clock stamp and the milestone to standard error, only
 * when the trace variable was set at the first call.
 */
#include "shell/core/app/startup_trace.hpp"

#include <chrono>
#include <cstdlib>
#include <string>

#include "shell/core/standard_error.hpp"

namespace shell::core {

void startup_mark(std::string_view milestone) noexcept {
  // The static is initialised once, on the first call, so later changes to the environment are not
  // seen.
  static const bool enabled = std::getenv("ZEV_STARTUP_TRACE") != nullptr;
  if (!enabled) return;
  const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  std::string line = "startup-trace " + std::to_string(now.count()) + ' ';
  line += milestone;
  line += '\n';
  write_stderr(line);
}

}  // namespace shell::core
