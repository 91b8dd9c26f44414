// What the start-up sequence needs from the operating system. Each backend implements it once
// (POSIX on the Linux twin, Win32 on Windows); the sequence itself stays platform-independent
// and the unit tests drive it with a fake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "shell/core/error.hpp"

namespace shell::core {

// Exit statuses of the process.
inline constexpr int exit_status_success = 0;
inline constexpr int exit_status_fatal = 101;

// Thread descriptions. The start-up thread's name fits the 15 characters that Linux keeps.
inline constexpr std::string_view main_thread_name = "main";
inline constexpr std::string_view startup_thread_name = "zev-app-context";

// The start-up thread's reserved stack. Assembling the context uses little of it; 8 MiB is the
// size the report of a thread that cannot be made names.
inline constexpr std::size_t startup_thread_stack_size = 8'388'608;

// A started thread. Destroying it without join() leaves the thread running detached.
class PlatformThread {
 public:
  virtual ~PlatformThread() = default;
  // Waits for the thread's end with no time limit and without processing window messages.
  // The error carries the system's description of the failure.
  virtual Result<void> join() = 0;
};

class StartupPlatform {
 public:
  virtual ~StartupPlatform() = default;

  // Sets the calling thread's description, as debuggers show it. Skipped silently where the
  // system has no such thing or refuses it.
  virtual void set_thread_description(std::string_view description) noexcept = 0;

  // Fills `out` from the operating system's random generator.
  virtual Result<void> fill_random(std::span<std::uint8_t> out) noexcept = 0;

  // Starts `body` on a new thread with `stack_size` bytes of reserved stack. `name` is for
  // the platform's own bookkeeping; the body sets its own description. The error carries the
  // system's description of the failure. `body` never throws.
  virtual Result<std::unique_ptr<PlatformThread>> spawn_thread(std::string_view name,
                                                               std::size_t stack_size,
                                                               std::function<void()> body) = 0;

  // Ends the process at once with `status`, without returning through the entry point.
  [[noreturn]] virtual void exit_process(int status) = 0;
};

}  // namespace shell::core
