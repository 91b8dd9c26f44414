// The one route to standard error: the start-up trace and the bridge's lines take it as the
// fatal reports do (see test_startup), and a missing stream loses the text without harm.
#include "shell/core/standard_error.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "shell/core/app/startup_trace.hpp"
#include "shell/core/bridge/diagnostics.hpp"

namespace shell::core {
namespace {

// The trace is on in this whole program: the variable is read once, at the first mark.
const bool trace_on = [] {
#ifdef _WIN32
  return _putenv_s("ZEV_STARTUP_TRACE", "1") == 0;
#else
  return setenv("ZEV_STARTUP_TRACE", "1", 1) == 0;
#endif
}();

std::string written;

void capture(std::string_view text) noexcept {
  written.append(text);
}

TEST(StandardError, TheTraceAndTheBridgesLinesGoThroughTheWriterInUse) {
  ASSERT_TRUE(trace_on);
  written.clear();
  const StderrWriter before = set_stderr_writer(&capture);
  startup_mark("window opened");
  bridge::write_to_stderr("bridge: dropped a message");
  set_stderr_writer(before);
  EXPECT_TRUE(std::regex_match(
      written, std::regex("startup-trace [0-9]{16,} window opened\nbridge: dropped a message\n")))
      << written;
}

#ifndef _WIN32
TEST(StandardError, AMissingStreamLosesTheTextSilently) {
  const int saved = dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  close(STDERR_FILENO);
  write_stderr("lost\n");  // EBADF: dropped at once, neither retried nor fatal
  dup2(saved, STDERR_FILENO);
  close(saved);
}
#endif

}  // namespace
}  // namespace shell::core
