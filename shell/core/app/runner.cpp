#include "shell/core/app/runner.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "shell/core/app/startup_trace.hpp"
#include "shell/core/bridge/script.hpp"

namespace shell::core {
namespace {

// Loop start: the windows, then the loop until the last window is gone. Whatever happens, the
// backend closes what is still open before the application goes.
Result<int> open_windows_and_run(const App& app, Backend& backend) {
  std::size_t open = 0;
  // Nothing is installed that could refuse the exit request the last close raises.
  const WindowClosed closed = [&open, &backend] {
    if (--open == 0) backend.quit();
  };
  const AssetPlatform platform = backend.asset_platform();
  for (const WindowConfig& window : app.context().config.app.windows) {
    if (!window.create) continue;
    auto services = web_view_services(app, window, platform);
    if (!services) {
      backend.close_all();
      return services.error();
    }
    ++open;
    if (auto opened = backend.open_window(app, window, std::move(services).value(), closed);
        !opened) {
      backend.close_all();
      return opened.error();
    }
  }
  Result<int> code = exit_status_success;
  if (open > 0) {
    startup_mark("window opened");
    code = backend.run_loop();
  }
  backend.close_all();
  return code;
}

}  // namespace

Error runtime_error(std::string_view description) {
  return Error{"runtime error: " + std::string(description)};
}

App::App(Context context, bridge::BridgeKey key, std::string script)
    : m_context(std::move(context)), m_bridge_key(key), m_bridge_script(std::move(script)) {}

AppRunner::AppRunner(bridge::BridgeKey key, std::string script)
    : m_bridge_key(key), m_bridge_script(std::move(script)) {}

Result<AppRunner> AppRunner::create(StartupPlatform& platform) {
  std::array<std::uint8_t, bridge::BridgeKey::random_size> bytes{};
  if (auto drawn = platform.fill_random(bytes); !drawn) {
    return Error{"failed to draw the bridge key from the system's random generator: " +
                 drawn.error().message};
  }
  const auto key = bridge::BridgeKey::from_random_bytes(bytes);
  return AppRunner(key, bridge::render_bridge_script(key));
}

RunOutcome AppRunner::run(Context context, Backend& backend) && {
  App app(std::move(context), m_bridge_key, std::move(m_bridge_script));

  if (auto prepared = backend.prepare_runtime(app); !prepared) {
    return {exit_status_fatal, RunFailure{RunStage::prepare_runtime, prepared.error()}};
  }
  if (auto loop = backend.create_event_loop(app); !loop) {
    return {exit_status_fatal, RunFailure{RunStage::setup, loop.error()}};
  }
  startup_mark("event loop created");
  // The program has no menu and no modules of its own: only the built-in modules are registered.
  if (auto registered = app.m_modules.register_builtin_modules(); !registered) {
    return {exit_status_fatal, RunFailure{RunStage::setup, registered.error()}};
  }
  app.m_modules.initialize_all();

  auto code = open_windows_and_run(app, backend);
  if (!code) {
    return {exit_status_fatal, RunFailure{RunStage::loop_start, code.error()}};
  }
  return {code.value(), std::nullopt};
}

}  // namespace shell::core
