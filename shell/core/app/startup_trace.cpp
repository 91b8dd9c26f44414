#include "shell/core/app/startup_trace.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace shell::core {

void startup_mark(std::string_view milestone) noexcept {
  static const bool enabled = std::getenv("ZEV_STARTUP_TRACE") != nullptr;
  if (!enabled) return;
  const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  std::fprintf(stderr, "startup-trace %lld %.*s\n", static_cast<long long>(now.count()),
               static_cast<int>(milestone.size()), milestone.data());
  std::fflush(stderr);
}

}  // namespace shell::core
