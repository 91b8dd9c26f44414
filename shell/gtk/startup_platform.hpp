// The start-up sequence's view of a POSIX system: pthreads and getrandom(2).
#pragma once

#include "shell/core/app/startup_platform.hpp"

namespace shell::gtk {

class PosixStartupPlatform final : public core::StartupPlatform {
 public:
  void set_thread_description(std::string_view description) noexcept override;
  core::Result<void> fill_random(std::span<std::uint8_t> out) noexcept override;
  core::Result<std::unique_ptr<core::PlatformThread>> spawn_thread(
      std::string_view name, std::size_t stack_size, std::function<void()> body) override;
  [[noreturn]] void exit_process(int status) override;
};

}  // namespace shell::gtk
