// The Linux twin's entry point. The program takes no arguments: everything it needs is compiled
// in and assembled into the application context on the start-up thread.
#include "shell/core/app/startup.hpp"
#include "shell/gtk/backend.hpp"
#include "shell/gtk/startup_platform.hpp"
#include "shell/gtk/window_icons.hpp"
#include "src/context.hpp"
#include "src/generated_data.hpp"

int main() {
  shell::gtk::set_window_icons(app::window_icon_set());
  shell::gtk::PosixStartupPlatform platform;
  shell::gtk::GtkBackend backend;
  return shell::core::run_main(platform, backend, app::build_context, app::embedded_assets());
}
