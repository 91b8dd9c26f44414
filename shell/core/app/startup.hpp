// The program's start-up sequence: the main thread draws this run's bridge key, has the
// application context built on a start-up thread with a large stack, and hands it to the shell to
// run.
#pragma once

#include <functional>
#include <source_location>
#include <string>
#include <string_view>

#include "shell/core/app/context.hpp"
#include "shell/core/app/runner.hpp"
#include "shell/core/app/startup_platform.hpp"
#include "shell/core/assets/embedded_assets.hpp"

namespace shell::core {

// Builds the application context on the start-up thread. May throw; a throw is fatal.
using ContextFactory = std::function<Context(const EmbeddedAssets&)>;

// Runs the whole sequence and returns the process's exit status: the event loop's exit code
// after a normal close, exit_status_fatal after a fatal failure. A context factory that throws
// ends the process from inside through platform.exit_process(exit_status_fatal).
int run_main(StartupPlatform& platform, Backend& backend, const ContextFactory& build_context,
             const EmbeddedAssets& assets);

// "thread '<thread>' failed at <place>:\n<message>\n", with the place as a path inside the
// source tree and a line number.
std::string fatal_report(std::string_view thread, std::string_view message,
                         std::source_location place = std::source_location::current());

}  // namespace shell::core
