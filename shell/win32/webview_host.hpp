// The WebView2 web view that fills a window: environment, controller, settings and the
// shell's handlers.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/core/app/environment.hpp"
#include "shell/core/app/web_view_services.hpp"
#include "shell/core/config/config.hpp"
#include "shell/core/error.hpp"
#include "shell/win32/com.hpp"
#include "shell/win32/drop_target.hpp"
#include "shell/win32/loader.hpp"
#include "shell/win32/webview2.hpp"
#include "shell/win32/window.hpp"

namespace shell::win32 {

// The switch text the runtime gets when the window's definition names none.
inline constexpr std::wstring_view default_browser_arguments =
    L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
    L"--autoplay-policy=no-user-gesture-required";

// What automation adds to the switch text: the runtime marks itself as remote-controlled.
inline constexpr std::wstring_view automation_browser_argument = L"--enable-automation";

// The runtime version that matches the SDK our declarations follow (1.0.3351.48): what an options
// object made with that SDK reports as its TargetCompatibleBrowserVersion.
inline constexpr std::wstring_view target_compatible_browser_version = L"138.0.3351.48";

// The runtime's variable for the web view's starting background colour, read when an environment
// is made.
inline constexpr std::wstring_view default_background_variable =
    L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR";

// Its value for an opaque `color`: eight hexadecimal digits, AARRGGBB.
std::wstring background_variable_value(COLORREF color);

// The whole switch text for a window: its own text in place of the default, then the proxy
// switch when a proxy is set, then the automation switch when automation is on.
std::wstring browser_arguments(const core::WindowConfig& config,
                               core::WebViewAutomation automation);

// Our ICoreWebView2EnvironmentOptions: a plain holder of the four values.
class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions> {
 public:
  explicit EnvironmentOptions(std::wstring additional_browser_arguments);

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) noexcept override;
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) noexcept override;
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) noexcept override;
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) noexcept override;
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) noexcept override;
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) noexcept override;
  HRESULT STDMETHODCALLTYPE
  get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) noexcept override;
  HRESULT STDMETHODCALLTYPE
  put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) noexcept override;

 private:
  std::wstring m_arguments;
  std::wstring m_language;
  std::wstring m_target_version{target_compatible_browser_version};
  BOOL m_single_sign_on = FALSE;
};

struct WebViewParameters {
  std::wstring user_data_folder;  // empty: the runtime's own default
  std::wstring browser_arguments;
  COLORREF background = RGB(255, 255, 255);  // shown until the page paints
  bool drag_drop = true;
  bool scripts = true;
  bool zoom = false;
  bool general_autofill = true;
};

WebViewParameters web_view_parameters(const core::WindowConfig& config,
                                      std::wstring user_data_folder,
                                      core::WebViewAutomation automation);

// How the core counts a process failure the runtime reports: renderers of the page or of some of
// its frames end the page, an unresponsive renderer still runs, and only the browser process
// takes the web view with it.
core::ProcessEnd process_end(COREWEBVIEW2_PROCESS_FAILED_KIND kind) noexcept;

// How long a renderer may hang before it counts as ended. The runtime reports a hanging renderer
// again and again while it hangs; reports further apart than this belong to different hangs.
inline constexpr std::chrono::seconds unresponsive_limit{15};

// Follows the hangs of a page's renderer through the runtime's reports of them.
class HangWatch {
 public:
  using Clock = std::chrono::steady_clock;
  // A report at `now`; true when the renderer has hung for unresponsive_limit by then, which
  // ends the hang as far as this watch is concerned.
  bool reported(Clock::time_point now) noexcept;
  // The renderer is gone or replaced.
  void clear() noexcept { m_hanging = false; }

 private:
  bool m_hanging = false;
  Clock::time_point m_began{};
  Clock::time_point m_last{};
};

// The web view that fills a window. Creating it is asynchronous: start() begins, and the web view
// gets the asset scheme and the bridge of `services` before it navigates to the start address.
// When a process of the runtime ends, the web view does what the core decides: it reloads the
// page, shows the crash page or a host's page again, or is made anew in the same window after its
// browser process ended. `on_failure` is called, from the event loop or at once from start(), when
// the web view cannot be made or its browser process keeps ending; never once the window is being
// destroyed, and a controller that arrives after that is closed.
class WebViewHost final : public WindowContent {
 public:
  using Failed = std::function<void(core::Error)>;

  static std::unique_ptr<WebViewHost> start(WebViewLoader& loader, Window& window,
                                            WebViewParameters parameters,
                                            core::WebViewServices services, Failed on_failure);
  ~WebViewHost();
  WebViewHost(const WebViewHost&) = delete;
  WebViewHost& operator=(const WebViewHost&) = delete;

  void resized(const RECT& client) noexcept override;
  void minimized() noexcept override;
  void restored() noexcept override;
  void moved() noexcept override;
  void focused() noexcept override;
  void destroying() noexcept override;
  void run_deferred() noexcept override;
  void session_ending(bool ending) noexcept override;
  void child_created() noexcept override;

 private:
  WebViewHost(WebViewLoader& loader, Window& window, WebViewParameters parameters,
              core::WebViewServices services, Failed on_failure);
  void create_environment() noexcept;
  HRESULT on_environment(HRESULT result, ICoreWebView2Environment* environment) noexcept;
  HRESULT on_controller(HRESULT result, ICoreWebView2Controller* controller) noexcept;
  core::Result<void> set_up_web_view();
  core::Result<void> apply_settings();
  void on_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) noexcept;
  // Whether the page shown is one the host wrote: the last one it showed, still at no web address.
  core::PageShown page_shown() noexcept;
  void show_host_page(std::wstring markup) noexcept;
  // Disarms the handlers of the web view being made or shown: what they get later is dropped.
  void disarm() noexcept;
  // Keeps drops out of the page: the runtime is told to take none from outside, or, where it
  // cannot be, our drop target replaces its own on every window it made in ours.
  void keep_drops_out() noexcept;
  // Revokes the drop targets, closes the controller and lets go of the web view.
  void close_web_view() noexcept;
  void fail(core::Error error) noexcept;

  WebViewLoader& m_loader;
  Window& m_window;  // outlives this host until destroying(); never used after it
  HWND m_hwnd;
  WebViewParameters m_parameters;
  core::WebViewServices m_services;
  Failed m_on_failure;
  ComPtr<ICoreWebView2Environment> m_environment;
  ComPtr<ICoreWebView2Controller> m_controller;
  ComPtr<ICoreWebView2> m_webview;
  ComPtr<DropTarget> m_drop_target;
  std::optional<std::wstring> m_host_page;  // the markup of the host's page shown last
  HangWatch m_hang;
  bool m_window_gone = false;
  bool m_renew_pending = false;
  bool m_session_ending = false;  // no browser process is made anew meanwhile
  bool m_drop_scan_pending = false;
  // The handlers of one web view hold this; disarm() empties it, and a new web view gets a new one.
  std::shared_ptr<WebViewHost*> m_self;
};

}  // namespace shell::win32
