// The shell's application, the runner that sets it up and runs it, and the seam to the backend
// that owns the event loop and the windows.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/core/app/context.hpp"
#include "shell/core/app/startup_platform.hpp"
#include "shell/core/app/web_view_services.hpp"
#include "shell/core/bridge/key.hpp"
#include "shell/core/bridge/modules.hpp"
#include "shell/core/error.hpp"

namespace shell::core {

class App;

// Runs once, from the event loop, when the user has closed a window.
using WindowClosed = std::function<void()>;

// A platform's event loop and windows: the hooks of the run sequence, which the core owns (see
// AppRunner::run). The Linux twin implements them with GTK and WebKitGTK, the Windows executable
// with Win32 and WebView2.
class Backend {
 public:
  virtual ~Backend() = default;

  // The engine, which decides the asset origin and the form of start addresses.
  virtual AssetPlatform asset_platform() const noexcept = 0;

  // Prepares the web-view runtime from the settings before the loop exists (a fixed runtime's
  // environment variable on Windows). The error's message is reported as it is.
  virtual Result<void> prepare_runtime(const App& app) = 0;

  // Creates the event loop on the calling thread, which is the process's main thread. An error
  // fails the set-up.
  virtual Result<void> create_event_loop(const App& app) = 0;

  // Opens and shows the window of `window` with a web view that `services` serve. `on_closed`
  // runs at most once, and never after close_all(). An error fails the start; one from the
  // web-view layer is made with runtime_error().
  virtual Result<void> open_window(const App& app, const WindowConfig& window,
                                   WebViewServices services, WindowClosed on_closed) = 0;

  // Runs the event loop on the calling thread until it is told to end and returns its exit code.
  // An error is a failure that ended the loop (a web view that could not be made).
  virtual Result<int> run_loop() = 0;

  // Tells the running loop to end with exit code 0.
  virtual void quit() noexcept = 0;

  // Closes every window still open and releases what its web view held.
  virtual void close_all() noexcept = 0;
};

// Describes a failure of the web-view layer.
Error runtime_error(std::string_view description);

// Where AppRunner::run failed.
enum class RunStage { prepare_runtime, setup, loop_start };

struct RunFailure {
  RunStage stage;
  Error error;
};

// How AppRunner::run ended: with the event loop's exit code or with a failure.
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

 private:
  friend class AppRunner;
  App(Context context, bridge::BridgeKey key, std::string script);

  Context m_context;
  bridge::BridgeKey m_bridge_key;
  std::string m_bridge_script;
  bridge::ModuleRegistry m_modules;
};

// This run of the application. It exists before the context does, so that the bridge key is
// drawn first, and then runs the application from that context.
class AppRunner {
 public:
  // Draws 16 bytes from the operating system's random generator for this run's bridge key and
  // renders the bridge script around it.
  static Result<AppRunner> create(StartupPlatform& platform);

  // Sets the application up with `context` (prepares the runtime, creates the event loop,
  // registers and initialises the built-in modules), then at loop start opens, in list order,
  // every window whose `create` is true and runs the loop on the calling thread until the last
  // window is closed. A window that fails to open closes those already open.
  RunOutcome run(Context context, Backend& backend) &&;

 private:
  AppRunner(bridge::BridgeKey key, std::string script);

  bridge::BridgeKey m_bridge_key;
  std::string m_bridge_script;
};

}  // namespace shell::core
