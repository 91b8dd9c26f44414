/*
 * Tests the configuration records: default WindowConfig and Config values, and the program's own
 * window and config from app::make_main_window and app::make_config. Each program record is
 * compared with a copy of the defaults in which only its own fields change. Any field set by
 * accident therefore makes the equality fail.
 */
#include "shell/core/config/config.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "src/settings.hpp"

namespace shell::core {
namespace {

// Copying the defaults and changing only the title, size and minimum size makes the comparison
// catch a change to any other field. The defaults themselves are then pinned: label 'main', the
// shared default title, 800 by 600, and no minimum size.
TEST(WindowConfig, ProgramWindowDiffersFromTheDefaultOnlyInItsOwnFields) {
  const WindowConfig defaults;
  WindowConfig expected = defaults;
  expected.title = "Zevurir OD";
  expected.width = 1360;
  expected.height = 860;
  expected.min_width = 900;
  expected.min_height = 600;
  EXPECT_EQ(app::make_main_window(), expected);

  EXPECT_EQ(defaults.label, "main");
  EXPECT_EQ(defaults.title, std::string(default_window_title));
  EXPECT_EQ(defaults.width, 800);
  EXPECT_EQ(defaults.height, 600);
  EXPECT_FALSE(defaults.min_width.has_value());
  EXPECT_FALSE(defaults.min_height.has_value());
}

// Each check pairs a description with a boolean, so one loop reports every failing default by
// name. Several defaults are not simply empty: the policy opt-out holds the boolean false, the
// asset scope holds an empty list, and the install mode holds a silent DownloadBootstrapper.
TEST(Config, DefaultsAreTheShellsDefaults) {
  const Config config;
  const SecurityConfig& security = config.app.security;
  const PackagingConfig& packaging = config.packaging;
  const std::vector<std::pair<std::string, bool>> checks = {
      {"no schema, names or version",
       !config.schema && !config.product_name && !config.main_executable_name && !config.version},
      {"no windows", config.app.windows.empty()},
      {"no tray icon", !config.app.tray_icon},
      {"feature switches off", !config.app.macos_private_api &&
                                   !config.app.with_global_script_interface &&
                                   !config.app.enable_gtk_app_id},
      {"no policies", !security.csp && !security.dev_csp},
      {"prototype not frozen", !security.freeze_prototype},
      {"policy rewriting switch is the boolean false",
       security.csp_modification_opt_out == CspModificationOptOut{false}},
      {"asset-access scheme off with an empty allow list",
       !security.asset_protocol.enabled &&
           security.asset_protocol.scope == AssetScope{std::vector<std::string>{}}},
      {"plain pattern", std::holds_alternative<PlainPattern>(security.pattern)},
      {"no capabilities", security.capabilities.empty()},
      {"no extra headers", !security.headers},
      {"no front end or server", !config.build.frontend_dist && !config.build.dev_url},
      {"packaging off", !packaging.active},
      {"all package formats", std::holds_alternative<AllPackageFormats>(packaging.targets)},
      {"no icons", packaging.icons.empty()},
      {"installer downloads the bootstrapper silently",
       packaging.windows.webview_install_mode == WebviewInstallMode{DownloadBootstrapper{true}}},
      {"downgrades allowed", packaging.windows.allow_downgrades},
      {"no module settings", config.module_settings.empty()},
  };
  for (const auto& [what, holds] : checks) EXPECT_TRUE(holds) << what;
}

// The program's config differs from the defaults only in product name, version, identifier, its
// one window, a front-end folder and active packaging with five icons. Comparing the whole record
// makes any extra setting fail as well.
TEST(Config, ProgramRecordSetsOnlyItsOwnValues) {
  Config expected;
  expected.product_name = "Zevurir OD";
  expected.version = "0.1.0";
  expected.identifier = "com.zevurirod.desktop";
  expected.app.windows = {app::make_main_window()};
  expected.build.frontend_dist = ConfigPath("../dist");
  expected.packaging.active = true;
  expected.packaging.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                              "icons/icon.ico", "icons/icon.icns"};

  const Config config = app::make_config();
  EXPECT_EQ(config, expected);

  // The pieces the shell reads at run time, spelled out so a failure names them.
  ASSERT_EQ(config.app.windows.size(), 1u);
  EXPECT_EQ(config.app.windows[0].label, "main");
  EXPECT_EQ(config.app.windows[0].title, "Zevurir OD");
  ASSERT_TRUE(config.build.frontend_dist.has_value());
  // frontend_dist holds a variant, so get_if yields nullptr whenever it holds something other than
  // a ConfigPath.
  const auto* folder = std::get_if<ConfigPath>(&*config.build.frontend_dist);
  ASSERT_NE(folder, nullptr) << "the front end is a folder, not an address";
  EXPECT_EQ(*folder, "../dist");
  EXPECT_EQ(config.packaging.windows.webview_install_mode,
            WebviewInstallMode{DownloadBootstrapper{.silent = true}});
}

}  // namespace
}  // namespace shell::core
