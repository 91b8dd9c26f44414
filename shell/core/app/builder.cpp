/*
 * Builds one run of the application: create draws the bridge key's bytes through the platform and
 * renders the bridge script around the key, and run moves the key, the script and both hooks into
 * an App. It then drives the backend through preparing the runtime, creating the event loop and
 * running it, with the built-in modules registered and initialised between the last two. Each
 * failed step ends the run with the fatal exit status and its stage. The App passes its setup hook
 * and run events on to the callables it was given.
 */
#include "shell/core/app/builder.hpp"

#include <array>
#include <utility>

#include "shell/core/bridge/script.hpp"

namespace shell::core {

Error runtime_error(std::string_view description) {
  return Error{"runtime error: " + std::string(description)};
}

App::App(Context context, bridge::BridgeKey key, std::string script, SetupHook setup,
         RunEventHandler on_event)
    : m_context(std::move(context)),
      m_bridge_key(key),
      m_bridge_script(std::move(script)),
      m_setup(std::move(setup)),
      m_on_event(std::move(on_event)) {}

Result<void> App::run_setup_hook() {
  return m_setup(*this);
}

void App::announce(RunEvent event) {
  m_on_event(*this, event);
}

AppBuilder::AppBuilder(bridge::BridgeKey key, std::string script)
    : m_bridge_key(key),
      m_bridge_script(std::move(script)),
      m_setup([](App&) -> Result<void> { return {}; }),
      m_on_event([](App&, RunEvent) {}) {}

Result<AppBuilder> AppBuilder::create(StartupPlatform& platform) {
  std::array<std::uint8_t, bridge::BridgeKey::random_size> bytes{};
  if (auto drawn = platform.fill_random(bytes); !drawn) {
    return Error{"failed to draw the bridge key from the system's random generator: " +
                 drawn.error().message};
  }
  const auto key = bridge::BridgeKey::from_random_bytes(bytes);
  return AppBuilder(key, bridge::render_bridge_script(key));
}

// Rvalue-qualified because the script and hooks are moved out, which leaves the builder spent. A
// failure before backend.run returns at once, so the loop never starts.
RunOutcome AppBuilder::run(Context context, Backend& backend) && {
  App app(std::move(context), m_bridge_key, std::move(m_bridge_script), std::move(m_setup),
          std::move(m_on_event));

  if (auto prepared = backend.prepare_runtime(app); !prepared) {
    return {exit_status_fatal, RunFailure{RunStage::prepare_runtime, prepared.error()}};
  }
  if (auto loop = backend.create_event_loop(app); !loop) {
    return {exit_status_fatal, RunFailure{RunStage::setup, loop.error()}};
  }
  // The builder has no menu, so nothing is installed for one, and it adds no modules.
  if (auto registered = app.m_modules.register_builtin_modules(); !registered) {
    return {exit_status_fatal, RunFailure{RunStage::setup, registered.error()}};
  }
  if (auto initialized = app.m_modules.initialize_all(); !initialized) {
    return {exit_status_fatal, RunFailure{RunStage::setup, initialized.error()}};
  }

  auto code = backend.run(app);
  if (!code) {
    return {exit_status_fatal, RunFailure{RunStage::loop_start, code.error()}};
  }
  return {code.value(), std::nullopt};
}

}  // namespace shell::core
