#include "shell/core/standard_error.hpp"

#include <atomic>
#include <cstdio>

namespace shell::core {
namespace {

// Standard error is unbuffered: each call reaches the stream before it returns.
void write_with_c_library(std::string_view text) noexcept {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// Set before the start-up thread exists and read from any thread.
std::atomic<StderrWriter> current_writer{&write_with_c_library};

}  // namespace

void write_stderr(std::string_view text) noexcept {
  current_writer.load(std::memory_order_acquire)(text);
}

StderrWriter set_stderr_writer(StderrWriter writer) noexcept {
  return current_writer.exchange(writer != nullptr ? writer : &write_with_c_library,
                                 std::memory_order_acq_rel);
}

}  // namespace shell::core
