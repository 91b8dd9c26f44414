#include "shell/gtk/backend.hpp"

#include <gtk/gtk.h>

#include <cstdlib>
#include <utility>

#include "shell/core/app/environment.hpp"
#include "shell/gtk/data_folder.hpp"
#include "shell/gtk/window.hpp"

namespace shell::gtk {

GtkBackend::GtkBackend() = default;
GtkBackend::~GtkBackend() = default;

core::AssetPlatform GtkBackend::asset_platform() const noexcept {
  return core::AssetPlatform::webkit;
}

core::Result<void> GtkBackend::prepare_runtime(const core::App&) {
  return {};
}

core::Result<void> GtkBackend::create_event_loop(const core::App& app) {
  // The application ID: GTK names the windows after the program (X11's WM_CLASS, Wayland's app
  // ID), and naming it by its identifier, which also names its desktop entry, lets docks match
  // the window to the entry. GTK reads the name as it starts and then derives WM_CLASS's class
  // part from it with a capital first letter; the identifier replaces that too.
  const auto& identifier = app.context().config.identifier;
  g_set_prgname(identifier.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    return core::Error{"failed to initialise GTK: cannot open the display"};
  }
  gdk_set_program_class(identifier.c_str());
  return {};
}

core::Result<void> GtkBackend::open_window(const core::App& app, const core::WindowConfig& window,
                                           core::WebViewServices services,
                                           core::WindowClosed on_closed) {
  // The web view's data folder first, created on first start, as on Windows.
  WebViewParameters parameters;
  parameters.data_folder = data_folder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"),
                                       app.context().config.identifier);
  if (parameters.data_folder) {
    if (auto made = ensure_data_folder(*parameters.data_folder); !made) return made.error();
  }
  // The automation variable, read each time a web view is made.
  parameters.automation = core::webview_automation(std::getenv(core::webview_automation_variable));
  auto opened = Window::create(app, window, parameters, std::move(services), std::move(on_closed));
  if (!opened) return opened.error();
  m_windows.push_back(std::move(opened).value());
  return {};
}

core::Result<int> GtkBackend::run_loop() {
  gtk_main();
  return core::exit_status_success;
}

void GtkBackend::quit() noexcept {
  gtk_main_quit();
}

void GtkBackend::close_all() noexcept {
  m_windows.clear();
}

}  // namespace shell::gtk
