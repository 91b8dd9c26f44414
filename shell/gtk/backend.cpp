#include "shell/gtk/backend.hpp"

#include <gtk/gtk.h>

#include "shell/gtk/window.hpp"

namespace shell::gtk {

GtkBackend::GtkBackend() = default;
GtkBackend::~GtkBackend() = default;

core::Result<void> GtkBackend::prepare_runtime(const core::App&) {
  return {};
}

core::Result<void> GtkBackend::create_event_loop(const core::App&) {
  if (!gtk_init_check(nullptr, nullptr)) {
    return core::Error{"failed to initialise GTK: cannot open the display"};
  }
  return {};
}

core::Result<int> GtkBackend::run(core::App& app) {
  std::size_t open = 0;
  auto closed = [&open, &app] {
    if (--open == 0) {
      // Nothing is installed that could refuse the request.
      app.announce(core::RunEvent::exit_requested);
      gtk_main_quit();
    }
  };
  for (const auto& config : app.context().config.app.windows) {
    if (!config.create) {
      continue;
    }
    auto window = Window::create(app, config, closed);
    if (!window) {
      m_windows.clear();
      return window.error();
    }
    ++open;
    m_windows.push_back(std::move(window).value());
  }
  if (auto setup = app.run_setup_hook(); !setup) {
    m_windows.clear();
    return setup.error();
  }
  app.announce(core::RunEvent::ready);
  if (open > 0) {
    gtk_main();
  }
  app.announce(core::RunEvent::exit);
  m_windows.clear();
  return core::exit_status_success;
}

}  // namespace shell::gtk
