// The process's standard error stream, and the one way the program writes to it: the fatal
// start-up reports, the bridge's diagnostic lines and the start-up trace all go through
// write_stderr(). The core decides what is written; the platform's writer decides how it reaches
// the stream, because a Windows GUI process may have none and the C library would rewrite its
// line breaks.
#pragma once

#include <string_view>

namespace shell::core {

// Writes `text` to the stream unchanged. A missing or closed stream loses it silently.
using StderrWriter = void (*)(std::string_view text) noexcept;

// Writes `text` through the writer in use.
void write_stderr(std::string_view text) noexcept;

// Makes `writer` the one every later write_stderr() uses, in the whole process, and gives back
// the one it replaces. Null restores the default: the C library's standard error, which serves a
// POSIX system as it is. An entry point installs its platform's writer before anything runs.
StderrWriter set_stderr_writer(StderrWriter writer) noexcept;

}  // namespace shell::core
