#pragma once

#include <string_view>

namespace shell::core {

// Start-up milestones for bench/startup: with ZEV_STARTUP_TRACE set in the environment, each call
// writes "startup-trace <microseconds since 1970> <milestone>" to standard error, on the system
// clock so that the benchmark can line the marks up with its own clock and the stand-in web
// application's. Without the variable it writes nothing, and costs one look-up of the
// environment for the whole process.
void startup_mark(std::string_view milestone) noexcept;

}  // namespace shell::core
