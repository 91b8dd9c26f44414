// The shell's application builder, the application it sets up, and the seam to the backend that
// owns the event loop and the windows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/app/context.hpp"
#include "shell/core/app/startup_platform.hpp"
#include "shell/core/bridge/key.hpp"
#include "shell/core/bridge/modules.hpp"
#include "shell/core/error.hpp"

namespace shell::core {

class App;

// Events the application announces to its run-event handler.
enum class RunEvent { ready, exit_requested, exit };

using SetupHook = std::function<Result<void>(App&)>;
using RunEventHandler = std::function<void(App&, RunEvent)>;

// A platform's event loop and windows. The Linux twin implements it with GTK and WebKitGTK, the
// Windows executable with Win32 and WebView2.
class Backend {
 public:
  virtual ~Backend() = default;

  // Prepares the web-view runtime from the settings before the loop exists (a fixed runtime's
  // environment variable on Windows). The error's message is reported as it is.
  virtual Result<void> prepare_runtime(const App& app) = 0;

  // Creates the event loop on the calling thread, which is the process's main thread. An error
  // fails the set-up.
  virtual Result<void> create_event_loop(const App& app) = 0;

  // At loop start opens, in list order, every window whose `create` is true, then calls
  // app.run_setup_hook(); runs the loop until the last window is closed and returns its exit
  // code. An error is a loop-start failure; one from the web-view layer is made with
  // runtime_error().
  virtual Result<int> run(App& app) = 0;
};

// Describes a failure of the web-view layer.
Error runtime_error(std::string_view description);

// Where AppBuilder::run failed.
enum class RunStage { prepare_runtime, setup, loop_start };

struct RunFailure {
  RunStage stage;
  Error error;
};

// How AppBuilder::run ended: with the event loop's exit code or with a failure.
struct RunOutcome {
  int exit_code = exit_status_success;
  std::optional<RunFailure> failure;
};

// The shell's application manager: owns the context and this run's bridge from set-up on.
class App {
 public:
  const Context& context() const noexcept { return m_context; }
  const bridge::BridgeKey& bridge_key() const noexcept { return m_bridge_key; }
  // The script injected into every page; it carries the bridge key.
  std::string_view bridge_script() const noexcept { return m_bridge_script; }
  // The registered built-in modules, in registration order.
  const bridge::ModuleRegistry& modules() const noexcept { return m_modules; }

  Result<void> run_setup_hook();
  void announce(RunEvent event);

 private:
  friend class AppBuilder;
  App(Context context, bridge::BridgeKey key, std::string script, SetupHook setup,
      RunEventHandler on_event);

  Context m_context;
  bridge::BridgeKey m_bridge_key;
  std::string m_bridge_script;
  bridge::ModuleRegistry m_modules;
  SetupHook m_setup;
  RunEventHandler m_on_event;
};

class AppBuilder {
 public:
  // Makes the builder with the shell's defaults: no app commands, no modules, no menu, a setup
  // hook that succeeds at once and a run-event handler that does nothing. Draws 16 bytes from
  // the operating system's random generator for this run's bridge key and renders the bridge
  // script around it.
  static Result<AppBuilder> create(StartupPlatform& platform);

  const bridge::BridgeKey& bridge_key() const noexcept { return m_bridge_key; }
  std::string_view bridge_script() const noexcept { return m_bridge_script; }

  // Sets the application up with `context` (registers and initialises the built-in modules,
  // prepares the runtime, creates the event loop) and runs it on the calling thread until the
  // loop ends.
  RunOutcome run(Context context, Backend& backend) &&;

 private:
  AppBuilder(bridge::BridgeKey key, std::string script);

  bridge::BridgeKey m_bridge_key;
  std::string m_bridge_script;
  SetupHook m_setup;
  RunEventHandler m_on_event;
};

}  // namespace shell::core
