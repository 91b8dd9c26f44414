// The start-up sequence's operating-system calls on Windows.
#pragma once

#include "shell/core/app/startup_platform.hpp"

namespace shell::win32 {

// Writes to the process's standard error, if it has one (a GUI process usually has none), byte
// for byte: the writer the entry point gives core::set_stderr_writer().
void write_standard_error(std::string_view text) noexcept;

class Win32StartupPlatform final : public core::StartupPlatform {
 public:
  void set_thread_description(std::string_view description) noexcept override;
  core::Result<void> fill_random(std::span<std::uint8_t> out) noexcept override;
  core::Result<std::unique_ptr<core::PlatformThread>> spawn_thread(
      std::string_view name, std::size_t stack_size, std::function<void()> body) override;
  [[noreturn]] void exit_process(int status) override;
};

}  // namespace shell::win32
