#include "shell/core/config/config.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "src/settings.hpp"

namespace shell::core {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

std::vector<std::string> keys_of(const ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, unused] : object.items()) keys.push_back(key);
  return keys;
}

// The program's main window, every field in declared order.
const std::vector<std::pair<std::string, json>>& main_window_table() {
  static const std::vector<std::pair<std::string, json>> table = {
      {"label", "main"},
      {"create", true},
      {"url", "index.html"},
      {"userAgent", nullptr},
      {"dragDropEnabled", true},
      {"center", false},
      {"x", nullptr},
      {"y", nullptr},
      {"width", 1360},
      {"height", 860},
      {"minWidth", 900},
      {"minHeight", 600},
      {"maxWidth", nullptr},
      {"maxHeight", nullptr},
      {"preventOverflow", nullptr},
      {"resizable", true},
      {"maximizable", true},
      {"minimizable", true},
      {"closable", true},
      {"title", "Zevurir OD"},
      {"fullscreen", false},
      {"focus", true},
      {"focusable", true},
      {"transparent", false},
      {"maximized", false},
      {"visible", true},
      {"decorations", true},
      {"alwaysOnBottom", false},
      {"alwaysOnTop", false},
      {"visibleOnAllWorkspaces", false},
      {"contentProtected", false},
      {"skipTaskbar", false},
      {"windowClassname", nullptr},
      {"theme", nullptr},
      {"titleBarStyle", "visible"},
      {"trafficLightPosition", nullptr},
      {"hiddenTitle", false},
      {"acceptFirstMouse", false},
      {"tabbingIdentifier", nullptr},
      {"additionalBrowserArgs", nullptr},
      {"shadow", true},
      {"windowEffects", nullptr},
      {"incognito", false},
      {"parent", nullptr},
      {"proxyUrl", nullptr},
      {"zoomHotkeysEnabled", false},
      {"browserExtensionsEnabled", false},
      {"useHttpsScheme", false},
      {"devtools", nullptr},
      {"backgroundColor", nullptr},
      {"backgroundThrottling", nullptr},
      {"javascriptDisabled", false},
      {"allowLinkPreview", true},
      {"disableInputAccessoryView", false},
      {"dataDirectory", nullptr},
      {"dataStoreIdentifier", nullptr},
      {"scrollBarStyle", "default"},
      {"activityName", nullptr},
      {"createdByActivityName", nullptr},
      {"requestedBySceneIdentifier", nullptr},
      {"generalAutofillEnabled", true},
  };
  return table;
}

TEST(WindowConfig, ProgramWindowSerialisesToTheTable) {
  const auto window = app::make_main_window();
  const ordered_json serialised = to_json(window);

  std::vector<std::string> expected_keys;
  for (const auto& [key, unused] : main_window_table()) expected_keys.push_back(key);
  ASSERT_EQ(expected_keys.size(), 61u);
  EXPECT_EQ(keys_of(serialised), expected_keys);

  for (const auto& [key, expected] : main_window_table()) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(serialised.contains(key));
    EXPECT_EQ(json(serialised[key]), expected);
  }
}

TEST(WindowConfig, ProgramWindowDiffersFromTheDefaultOnlyInItsOwnFields) {
  const ordered_json own = to_json(app::make_main_window());
  const ordered_json defaults = to_json(WindowConfig{});

  std::set<std::string> differing;
  for (const auto& [key, value] : defaults.items()) {
    if (own[key] != value) differing.insert(key);
  }
  EXPECT_EQ(differing,
            (std::set<std::string>{"title", "width", "height", "minWidth", "minHeight"}));
  EXPECT_EQ(defaults["title"], std::string(default_window_title));
  EXPECT_EQ(defaults["width"], 800);
  EXPECT_EQ(defaults["height"], 600);
  EXPECT_TRUE(defaults["minWidth"].is_null());
  EXPECT_TRUE(defaults["minHeight"].is_null());
}

// Values the program's own window never holds, so the table above cannot show their form.
TEST(WindowConfig, SerialisesEveryValueKind) {
  struct Case {
    std::string key;
    std::function<void(WindowConfig&)> set;
    json expected;
  };
  const std::vector<Case> cases = {
      {"url", [](WindowConfig& w) { w.url = ExternalUrl{"https://example.com/app"}; },
       "https://example.com/app"},
      {"url", [](WindowConfig& w) { w.url = AppPath{"pages/start.html"}; }, "pages/start.html"},
      {"x", [](WindowConfig& w) { w.x = -12.5; }, -12.5},
      {"preventOverflow", [](WindowConfig& w) { w.prevent_overflow = true; }, true},
      {"preventOverflow",
       [](WindowConfig& w) {
         w.prevent_overflow = PreventOverflowMargin{.width = 10, .height = 20};
       },
       {{"width", 10}, {"height", 20}}},
      {"theme", [](WindowConfig& w) { w.theme = Theme::dark; }, "dark"},
      {"titleBarStyle", [](WindowConfig& w) { w.title_bar_style = TitleBarStyle::overlay; },
       "overlay"},
      {"trafficLightPosition",
       [](WindowConfig& w) { w.traffic_light_position = LogicalPosition{.x = 5, .y = 7}; },
       {{"x", 5}, {"y", 7}}},
      {"windowEffects",
       [](WindowConfig& w) {
         w.window_effects = WindowEffects{
             .effects = {WindowEffect::mica_dark, WindowEffect::acrylic},
             .state = WindowEffectState::follows_window_active_state,
             .radius = 4.0,
             .color = std::nullopt,
         };
       },
       {{"effects", {"micaDark", "acrylic"}},
        {"state", "followsWindowActiveState"},
        {"radius", 4.0},
        {"color", nullptr}}},
      {"devtools", [](WindowConfig& w) { w.devtools = false; }, false},
      {"backgroundColor",
       [](WindowConfig& w) {
         w.background_color = Color{.red = 1, .green = 2, .blue = 3, .alpha = 4};
       },
       {1, 2, 3, 4}},
      {"backgroundThrottling",
       [](WindowConfig& w) { w.background_throttling = BackgroundThrottling::suspend; }, "suspend"},
      {"dataDirectory", [](WindowConfig& w) { w.data_directory = ConfigPath("a/b"); }, "a/b"},
      {"dataStoreIdentifier",
       [](WindowConfig& w) {
         w.data_store_identifier =
             std::array<std::uint8_t, 16>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 255};
       },
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 255}},
      {"scrollBarStyle",
       [](WindowConfig& w) { w.scroll_bar_style = ScrollBarStyle::fluent_overlay; },
       "fluentOverlay"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " = " + c.expected.dump());
    WindowConfig window;
    c.set(window);
    EXPECT_EQ(json(to_json(window)[c.key]), c.expected);
  }
}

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
      {"Linux package release \"1\"", packaging.linux_section.rpm.release == "1"},
      {"macOS minimum \"10.13\"", packaging.macos.minimum_system_version == "10.13"},
      {"iOS minimum \"14.0\"", packaging.ios.minimum_system_version == "14.0"},
      {"Android minimum SDK 24", packaging.android.min_sdk_version == 24},
      {"no module settings", config.module_settings.empty()},
  };
  for (const auto& [what, holds] : checks) EXPECT_TRUE(holds) << what;
}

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
  const auto* folder = std::get_if<ConfigPath>(&*config.build.frontend_dist);
  ASSERT_NE(folder, nullptr) << "the front end is a folder, not an address";
  EXPECT_EQ(*folder, "../dist");
  EXPECT_EQ(config.packaging.windows.webview_install_mode,
            WebviewInstallMode{DownloadBootstrapper{.silent = true}});
}

}  // namespace
}  // namespace shell::core
