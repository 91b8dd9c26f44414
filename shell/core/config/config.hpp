// The shell's configuration as typed data. Every member's initialiser is the value the shell
// gives a field that a configuration leaves out, so a default-constructed record is the
// shell's default and a program spells out only what it sets differently.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace shell::core {

// ---------------------------------------------------------------------------------------------
// Window definition

// A file or folder path of the settings: UTF-8 text as the settings write it, "/" between
// components, the same on every platform. Not std::filesystem::path, whose conversions would
// bring the C++ library's whole locale machinery into the Windows executable.
using ConfigPath = std::string;

// The title of a window whose definition names none.
inline constexpr std::string_view default_window_title = "Untitled";

// A start address on the asset origin, relative to the application's assets ("index.html").
struct AppPath {
  ConfigPath path;
  friend bool operator==(const AppPath&, const AppPath&) = default;
};

// An absolute address outside the application's assets ("https://example.com/").
struct ExternalUrl {
  std::string url;
  friend bool operator==(const ExternalUrl&, const ExternalUrl&) = default;
};

using WindowUrl = std::variant<AppPath, ExternalUrl>;

// Keeps a window inside its monitor's work area, leaving this margin free.
struct PreventOverflowMargin {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PreventOverflowMargin&, const PreventOverflowMargin&) = default;
};

// true keeps the window inside the work area without a margin.
using PreventOverflow = std::variant<bool, PreventOverflowMargin>;

enum class Theme { light, dark };

// The first style is the default.
enum class TitleBarStyle { visible, transparent, overlay };

struct LogicalPosition {
  double x = 0;
  double y = 0;
  friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

struct Color {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 255;
  friend bool operator==(const Color&, const Color&) = default;
};

enum class WindowEffect {
  mica,
  mica_dark,
  mica_light,
  tabbed,
  tabbed_dark,
  tabbed_light,
  blur,
  acrylic
};

enum class WindowEffectState { follows_window_active_state, active, inactive };

struct WindowEffects {
  std::vector<WindowEffect> effects;
  WindowEffectState state = WindowEffectState::follows_window_active_state;
  std::optional<double> radius;
  std::optional<Color> color;
  friend bool operator==(const WindowEffects&, const WindowEffects&) = default;
};

enum class BackgroundThrottling { disabled, suspend, throttle };

enum class ScrollBarStyle { standard, fluent_overlay };

// One window and the web view that fills it. Members are in the order of the definition's
// serialised form, whose keys are these names in lower camel case; sizes and positions are
// logical pixels.
struct WindowConfig {
  std::string label = "main";
  bool create = true;
  WindowUrl url = AppPath{"index.html"};
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x;  // the position is used only when both x and y are present
  std::optional<double> y;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<PreventOverflow> prevent_overflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = std::string(default_window_title);
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_classname;
  std::optional<Theme> theme;
  TitleBarStyle title_bar_style = TitleBarStyle::visible;
  std::optional<LogicalPosition> traffic_light_position;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  // Replaces the shell's whole default switch text for the web-view runtime when present.
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  std::optional<WindowEffects> window_effects;
  bool incognito = false;
  std::optional<std::string> parent;  // label of the parent window
  std::optional<std::string> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  // Not consulted: the developer tools stay off whatever it holds.
  std::optional<bool> devtools;
  std::optional<Color> background_color;
  std::optional<BackgroundThrottling> background_throttling;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;
  std::optional<ConfigPath> data_directory;
  std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::standard;
  std::optional<std::string> activity_name;
  std::optional<std::string> created_by_activity_name;
  std::optional<std::string> requested_by_scene_identifier;
  bool general_autofill_enabled = true;

  friend bool operator==(const WindowConfig&, const WindowConfig&) = default;
};

// ---------------------------------------------------------------------------------------------
// Application section

// A policy as one text, or as sources per directive ("default-src" -> {"'self'"}).
using ContentSecurityPolicy =
    std::variant<std::string, std::map<std::string, std::vector<std::string>>>;

// false lets the shell add its hashes and nonces to a configured policy; true stops it for
// every directive, a list only for the directives named.
using CspModificationOptOut = std::variant<bool, std::vector<std::string>>;

struct AssetScopeLists {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
  std::optional<bool> require_literal_leading_dot;
  friend bool operator==(const AssetScopeLists&, const AssetScopeLists&) = default;
};

// Paths the asset-access scheme may read: a list of allowed paths, or allow and deny lists.
using AssetScope = std::variant<std::vector<std::string>, AssetScopeLists>;

struct AssetProtocolConfig {
  bool enabled = false;
  AssetScope scope = std::vector<std::string>{};
  friend bool operator==(const AssetProtocolConfig&, const AssetProtocolConfig&) = default;
};

// Pages talk to the bridge directly.
struct PlainPattern {
  friend bool operator==(const PlainPattern&, const PlainPattern&) = default;
};

// Pages talk to the bridge through an isolation frame served from `dir`.
struct IsolationPattern {
  ConfigPath dir;
  friend bool operator==(const IsolationPattern&, const IsolationPattern&) = default;
};

using SecurityPattern = std::variant<PlainPattern, IsolationPattern>;

// Header name and value, in the order the asset scheme sends them.
using ResponseHeaders = std::vector<std::pair<std::string, std::string>>;

struct SecurityConfig {
  std::optional<ContentSecurityPolicy> csp;
  std::optional<ContentSecurityPolicy> dev_csp;
  bool freeze_prototype = false;
  CspModificationOptOut csp_modification_opt_out = false;
  AssetProtocolConfig asset_protocol;
  SecurityPattern pattern = PlainPattern{};
  std::vector<std::string> capabilities;  // capability identifiers
  std::optional<ResponseHeaders> headers;
  friend bool operator==(const SecurityConfig&, const SecurityConfig&) = default;
};

struct TrayIconConfig {
  std::optional<std::string> id;
  ConfigPath icon_path;
  bool icon_as_template = false;
  bool menu_on_left_click = true;
  std::optional<std::string> title;
  std::optional<std::string> tooltip;
  friend bool operator==(const TrayIconConfig&, const TrayIconConfig&) = default;
};

struct AppConfig {
  std::vector<WindowConfig> windows;  // each window whose `create` is true opens at start
  SecurityConfig security;
  std::optional<TrayIconConfig> tray_icon;
  bool macos_private_api = false;
  // Off: pages get no global script object for host commands.
  bool with_global_script_interface = false;
  bool enable_gtk_app_id = false;
  friend bool operator==(const AppConfig&, const AppConfig&) = default;
};

// ---------------------------------------------------------------------------------------------
// Build section

// The front end comes from a running server, a folder, or a list of files.
struct FrontendUrl {
  std::string url;
  friend bool operator==(const FrontendUrl&, const FrontendUrl&) = default;
};

using FrontendDist = std::variant<FrontendUrl, ConfigPath, std::vector<ConfigPath>>;

// Where the front end comes from. The fields that serve only the build tools are left out.
struct BuildConfig {
  std::optional<std::string> dev_url;
  // Relative to the folder of the settings at build time.
  std::optional<FrontendDist> frontend_dist;
  friend bool operator==(const BuildConfig&, const BuildConfig&) = default;
};

// ---------------------------------------------------------------------------------------------
// Packaging section

enum class PackageFormat { deb, rpm, appimage, msi, nsis, app, dmg };

struct AllPackageFormats {
  friend bool operator==(const AllPackageFormats&, const AllPackageFormats&) = default;
};

using PackageTargets = std::variant<AllPackageFormats, PackageFormat, std::vector<PackageFormat>>;

// How an installer provides the web-view runtime. Only FixedRuntime changes the run time: the
// host then points the web view at `path` next to the executable.
struct SkipInstall {
  friend bool operator==(const SkipInstall&, const SkipInstall&) = default;
};
struct DownloadBootstrapper {
  bool silent = true;
  friend bool operator==(const DownloadBootstrapper&, const DownloadBootstrapper&) = default;
};
struct EmbedBootstrapper {
  bool silent = true;
  friend bool operator==(const EmbedBootstrapper&, const EmbedBootstrapper&) = default;
};
struct OfflineInstaller {
  bool silent = true;
  friend bool operator==(const OfflineInstaller&, const OfflineInstaller&) = default;
};
struct FixedRuntime {
  ConfigPath path;
  friend bool operator==(const FixedRuntime&, const FixedRuntime&) = default;
};

using WebviewInstallMode = std::variant<SkipInstall, DownloadBootstrapper, EmbedBootstrapper,
                                        OfflineInstaller, FixedRuntime>;

// The fields that serve only signing and the installers are left out.
struct WindowsConfig {
  WebviewInstallMode webview_install_mode = DownloadBootstrapper{};
  bool allow_downgrades = true;
  friend bool operator==(const WindowsConfig&, const WindowsConfig&) = default;
};

// The settings of the packaging step. Only the Windows section's install mode is read at run
// time; the fields that serve the packages alone, and the sections of other systems, are left
// out.
struct PackagingConfig {
  bool active = false;
  PackageTargets targets = AllPackageFormats{};
  std::vector<std::string> icons;
  WindowsConfig windows;
  friend bool operator==(const PackagingConfig&, const PackagingConfig&) = default;
};

// ---------------------------------------------------------------------------------------------
// The whole record

struct Config {
  std::optional<std::string> schema;
  std::optional<std::string> product_name;
  std::optional<std::string> main_executable_name;
  std::optional<std::string> version;
  std::string identifier;  // reverse domain; names the web view's per-user data folder
  AppConfig app;
  BuildConfig build;
  PackagingConfig packaging;
  // Settings of the shell's optional modules, keyed by module name.
  std::map<std::string, nlohmann::json> module_settings;
  friend bool operator==(const Config&, const Config&) = default;
};

}  // namespace shell::core
