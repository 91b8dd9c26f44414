/*
 * Builds the settings record from the identity constants: one main window, the front-end folder,
 * and active packaging that lists the icon files and installs the web view through a silent
 * download bootstrapper.
 */
#include "src/settings.hpp"

#include <string>
#include <utility>

#include "src/app_identity.hpp"

namespace app {

// Only the title, size and minimum size come from the identity constants; every other window field
// keeps its default.
shell::core::WindowConfig make_main_window() {
  shell::core::WindowConfig window;
  window.title = std::string(identity::window_title);
  window.width = identity::window_width;
  window.height = identity::window_height;
  window.min_width = identity::window_min_width;
  window.min_height = identity::window_min_height;
  return window;
}

// Made part by part, each part on its own before the record takes it: names, window,
// application section, build section, packaging section, record.
shell::core::Config make_config() {
  std::string product_name(identity::product_name);
  std::string version(identity::version);
  std::string identifier(identity::identifier);

  shell::core::WindowConfig main_window = make_main_window();

  shell::core::AppConfig app_section;
  app_section.windows.push_back(std::move(main_window));

  shell::core::BuildConfig build;
  build.frontend_dist = shell::core::ConfigPath(identity::frontend_dist);

  shell::core::PackagingConfig packaging;
  packaging.active = true;
  // Makes one packaging icon per icon_files entry, in array order, so the Windows icon stays ahead
  // of the macOS one.
  for (const auto icon : icon_files) packaging.icons.emplace_back(icon);
  packaging.windows.webview_install_mode = shell::core::DownloadBootstrapper{.silent = true};

  // Fields not assigned below keep the record's defaults.
  shell::core::Config config;
  config.product_name = std::move(product_name);
  config.version = std::move(version);
  config.identifier = std::move(identifier);
  config.app = std::move(app_section);
  config.build = std::move(build);
  config.packaging = std::move(packaging);
  return config;
}

}  // namespace app
