/*
 * Runs the process's start-up in a fixed order: the main thread draws the bridge key, a second
 * thread with a large stack builds the application context, the main thread joins it and hands the
 * context to the runner, which owns it from then on. Each fatal step writes a report naming the
 * thread and the calling source place to standard error and yields exit_status_fatal. The context
 * thread starts only after the runner exists, and its result is read only after the join.
 */
#include "shell/core/app/startup.hpp"

#include <exception>
#include <optional>
#include <utility>

#include "shell/core/app/startup_trace.hpp"
#include "shell/core/standard_error.hpp"

namespace shell::core {
namespace {

// Trims the compiler's absolute path to the part inside the source tree.
std::string_view tree_path(std::string_view file) {
  // The first root in this list that occurs anywhere wins, at its last occurrence:
  // "/home/u/p/shell/core/x.cpp" gives "shell/core/x.cpp". A path with none of the roots comes
  // back whole.
  for (const std::string_view root : {"/shell/", "/src/", "/tests/"}) {
    if (const auto at = file.rfind(root); at != std::string_view::npos) {
      return file.substr(at + 1);
    }
  }
  return file;
}

// The default argument is evaluated at each call, so the report names the line in run_main or its
// lambda that called report, not this function.
void report(std::string_view thread, std::string_view message,
            std::source_location place = std::source_location::current()) {
  write_stderr(fatal_report(thread, message, place));
}

// Only the stage picks the wording: prepare_runtime passes the backend's message as it is, setup
// with product "Foo" and message "m" gives "error while running Foo desktop application: m", and
// loop_start falls out of the switch to the generic text.
std::string describe_setup_failure(std::string_view product, const RunFailure& failure) {
  switch (failure.stage) {
    case RunStage::prepare_runtime:
      return failure.error.message;
    case RunStage::setup:
      return "error while running " + std::string(product) +
             " desktop application: " + failure.error.message;
    case RunStage::loop_start:
      break;
  }
  return "Failed to setup app: " + failure.error.message;
}

}  // namespace

std::string fatal_report(std::string_view thread, std::string_view message,
                         std::source_location place) {
  std::string text = "thread '";
  text += thread;
  text += "' failed at ";
  text += tree_path(place.file_name());
  text += ':';
  text += std::to_string(place.line());
  text += ":\n";
  text += message;
  text += '\n';
  return text;
}

int run_main(StartupPlatform& platform, Backend& backend, const ContextFactory& build_context,
             const EmbeddedAssets& assets) {
  startup_mark("main");
  platform.set_thread_description(main_thread_name);

  // The key is drawn before the context is built; a failure of the system's random generator ends
  // the start-up here.
  auto runner = AppRunner::create(platform);
  if (!runner) {
    report(main_thread_name, runner.error().message);
    return exit_status_fatal;
  }

  // The start-up thread shares nothing with this one while it runs: it gets the asset record,
  // which refers to constant data only, and leaves the context in `built`, read after the join.
  std::optional<Context> built;
  // The asset record is captured by value and the rest by reference; the body is noexcept as
  // spawn_thread requires, so every throw from the factory is caught, reported on the start-up
  // thread and leaves `built` empty.
  auto body = [&platform, &build_context, &built, assets]() noexcept {
    platform.set_thread_description(startup_thread_name);
    try {
      built.emplace(build_context(assets));
    } catch (const std::exception& e) {
      report(startup_thread_name, e.what());
    } catch (...) {
      report(startup_thread_name, "unknown exception");
    }
  };
  auto thread = platform.spawn_thread(startup_thread_name, startup_thread_stack_size, body);
  if (!thread) {
    // The text names 8MiB, the value of startup_thread_stack_size.
    report(main_thread_name, "unable to create thread with 8MiB stack: " + thread.error().message);
    return exit_status_fatal;
  }
  // `built` is written on the other thread, so it is read only once the join has succeeded.
  if (auto joined = thread.value()->join(); !joined) {
    report(main_thread_name, "failed to join on thread: " + joined.error().message);
    return exit_status_fatal;
  }
  // An empty context means the factory threw and was already reported; exit_process does not
  // return, so the dereferences below always see a context.
  if (!built) {
    write_stderr("thread 'main': the generated application context panicked during creation\n");
    platform.exit_process(exit_status_fatal);
  }

  startup_mark("context assembled");

  // Keep the product name for the report: the context moves into the shell.
  const std::string product = built->config.product_name.value_or(built->package_info.name);
  // run is rvalue-qualified, so the runner is consumed and the context moved into it; `product`
  // was copied out first.
  auto outcome = std::move(runner).value().run(std::move(*built), backend);
  if (outcome.failure) {
    report(main_thread_name, describe_setup_failure(product, *outcome.failure));
    return exit_status_fatal;
  }
  return outcome.exit_code;
}

}  // namespace shell::core
