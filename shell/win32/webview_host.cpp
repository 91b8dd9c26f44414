#include "shell/win32/webview_host.hpp"

#include <chrono>
#include <cwchar>
#include <iterator>
#include <utility>

#include "shell/win32/asset_scheme.hpp"
#include "shell/win32/bridge_transport.hpp"
#include "shell/win32/system_error.hpp"
#include "shell/win32/unreachable_page.hpp"

namespace shell::win32 {
namespace {

HRESULT copy_out(const std::wstring& text, LPWSTR* value) noexcept {
  if (value == nullptr) return E_POINTER;
  *value = co_task_copy(text);
  return S_OK;
}

HRESULT copy_in(LPCWSTR value, std::wstring& into) noexcept {
  into = value != nullptr ? value : L"";
  return S_OK;
}

using SettingGetter = HRESULT (STDMETHODCALLTYPE ICoreWebView2Settings::*)(BOOL*);
using SettingPutter = HRESULT (STDMETHODCALLTYPE ICoreWebView2Settings::*)(BOOL);

// Turns off a setting that keeps pages away from the host's facilities and reads it back: a
// runtime that keeps it on (a policy, a runtime that ignores the setting) must not show pages.
core::Result<void> turn_off(ICoreWebView2Settings& settings, SettingPutter put, SettingGetter get,
                            std::string_view name) {
  BOOL value = TRUE;
  HRESULT result = (settings.*put)(FALSE);
  if (SUCCEEDED(result)) result = (settings.*get)(&value);
  if (FAILED(result)) return hresult_error("failed to turn off " + std::string(name), result);
  if (value != FALSE) return core::Error{"the web view keeps " + std::string(name) + " on"};
  return {};
}

COREWEBVIEW2_COLOR opaque(COLORREF color) noexcept {
  return COREWEBVIEW2_COLOR{255, GetRValue(color), GetGValue(color), GetBValue(color)};
}

}  // namespace

std::wstring background_variable_value(COLORREF color) {
  // AARRGGBB, opaque: the runtime accepts only the alphas 00 and FF.
  wchar_t text[9];
  std::swprintf(text, std::size(text), L"FF%02X%02X%02X", GetRValue(color), GetGValue(color),
                GetBValue(color));
  return text;
}

namespace {

// The host writes its pages with NavigateToString; the runtime shows them at about:blank.
bool is_web_address(std::wstring_view uri) noexcept {
  return uri.starts_with(L"http://") || uri.starts_with(L"https://");
}

}  // namespace

core::ProcessEnd process_end(COREWEBVIEW2_PROCESS_FAILED_KIND kind) noexcept {
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      return core::ProcessEnd::browser_ended;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      return core::ProcessEnd::page_crashed;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED:
      return core::ProcessEnd::frame_crashed;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      return core::ProcessEnd::page_unresponsive;
    default:
      return core::ProcessEnd::helper_ended;
  }
}

bool HangWatch::reported(Clock::time_point now) noexcept {
  if (!m_hanging || now - m_last > unresponsive_limit) {
    m_hanging = true;
    m_began = now;
  }
  m_last = now;
  if (now - m_began < unresponsive_limit) return false;
  m_hanging = false;
  return true;
}

std::wstring browser_arguments(const core::WindowConfig& config,
                               core::WebViewAutomation automation) {
  std::wstring arguments = config.additional_browser_args ? to_wide(*config.additional_browser_args)
                                                          : std::wstring(default_browser_arguments);
  if (config.proxy_url) {
    if (!arguments.empty()) arguments += L' ';
    arguments += L"--proxy-server=" + to_wide(*config.proxy_url);
  }
  if (automation == core::WebViewAutomation::on) {
    if (!arguments.empty()) arguments += L' ';
    arguments += automation_browser_argument;
  }
  return arguments;
}

EnvironmentOptions::EnvironmentOptions(std::wstring additional_browser_arguments)
    : m_arguments(std::move(additional_browser_arguments)) {}

HRESULT EnvironmentOptions::get_AdditionalBrowserArguments(LPWSTR* value) noexcept {
  return copy_out(m_arguments, value);
}
HRESULT EnvironmentOptions::put_AdditionalBrowserArguments(LPCWSTR value) noexcept {
  return copy_in(value, m_arguments);
}
HRESULT EnvironmentOptions::get_Language(LPWSTR* value) noexcept {
  return copy_out(m_language, value);
}
HRESULT EnvironmentOptions::put_Language(LPCWSTR value) noexcept {
  return copy_in(value, m_language);
}
HRESULT EnvironmentOptions::get_TargetCompatibleBrowserVersion(LPWSTR* value) noexcept {
  return copy_out(m_target_version, value);
}
HRESULT EnvironmentOptions::put_TargetCompatibleBrowserVersion(LPCWSTR value) noexcept {
  return copy_in(value, m_target_version);
}
HRESULT EnvironmentOptions::get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) noexcept {
  if (allow == nullptr) return E_POINTER;
  *allow = m_single_sign_on;
  return S_OK;
}
HRESULT EnvironmentOptions::put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) noexcept {
  m_single_sign_on = allow;
  return S_OK;
}

WebViewParameters web_view_parameters(const core::WindowConfig& config,
                                      std::wstring user_data_folder,
                                      core::WebViewAutomation automation) {
  WebViewParameters parameters;
  parameters.user_data_folder = std::move(user_data_folder);
  parameters.browser_arguments = browser_arguments(config, automation);
  parameters.drag_drop = config.drag_drop_enabled;
  parameters.scripts = !config.javascript_disabled;
  parameters.zoom = config.zoom_hotkeys_enabled;
  parameters.general_autofill = config.general_autofill_enabled;
  return parameters;
}

WebViewHost::WebViewHost(WebViewLoader& loader, Window& window, WebViewParameters parameters,
                         core::WebViewServices services, Failed on_failure)
    : m_loader(loader),
      m_window(window),
      m_hwnd(window.hwnd()),
      m_parameters(std::move(parameters)),
      m_services(std::move(services)),
      m_on_failure(std::move(on_failure)) {}

WebViewHost::~WebViewHost() {
  disarm();
  if (!m_window_gone) {
    m_window.set_content(nullptr);
    close_web_view();
  }
}

std::unique_ptr<WebViewHost> WebViewHost::start(WebViewLoader& loader, Window& window,
                                                WebViewParameters parameters,
                                                core::WebViewServices services, Failed on_failure) {
  std::unique_ptr<WebViewHost> host(new WebViewHost(loader, window, std::move(parameters),
                                                    std::move(services), std::move(on_failure)));
  window.set_content(host.get());
  host->create_environment();
  return host;
}

void WebViewHost::create_environment() noexcept {
  m_self = std::make_shared<WebViewHost*>(this);
  auto options = make_com<EnvironmentOptions>(m_parameters.browser_arguments);
  auto handler =
      make_completion_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
          [self = m_self](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
            if (*self == nullptr) return S_OK;
            return (*self)->on_environment(result, environment);
          });
  // The runtime reads this as the controller's starting colour, so that the web view shows the
  // page's background from its first frame, before the controller and its setter exist.
  const std::wstring background = background_variable_value(m_parameters.background);
  SetEnvironmentVariableW(std::wstring(default_background_variable).c_str(), background.c_str());
  const std::wstring& folder = m_parameters.user_data_folder;
  // No browser folder: the runtime is found by the loader's rules (and its documented
  // environment variables are honoured).
  const HRESULT result = m_loader.create_environment(folder.empty() ? nullptr : folder.c_str(),
                                                     options.get(), handler.get());
  if (FAILED(result)) fail(hresult_error("failed to create the WebView2 environment", result));
}

HRESULT WebViewHost::on_environment(HRESULT result,
                                    ICoreWebView2Environment* environment) noexcept {
  if (FAILED(result) || environment == nullptr) {
    fail(hresult_error("failed to create the WebView2 environment",
                       FAILED(result) ? result : E_POINTER));
    return S_OK;
  }
  m_environment = ComPtr<ICoreWebView2Environment>::retain(environment);
  auto handler = make_completion_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [self = m_self](HRESULT created, ICoreWebView2Controller* controller) -> HRESULT {
        if (*self == nullptr) {
          // The window went, or the web view was given up, while this one was being made.
          if (SUCCEEDED(created) && controller != nullptr) controller->Close();
          return S_OK;
        }
        return (*self)->on_controller(created, controller);
      });
  const HRESULT started = environment->CreateCoreWebView2Controller(m_hwnd, handler.get());
  if (FAILED(started)) fail(hresult_error("failed to create the WebView2 controller", started));
  return S_OK;
}

HRESULT WebViewHost::on_controller(HRESULT result, ICoreWebView2Controller* controller) noexcept {
  if (FAILED(result) || controller == nullptr) {
    fail(hresult_error("failed to create the WebView2 controller",
                       FAILED(result) ? result : E_POINTER));
    return S_OK;
  }
  m_controller = ComPtr<ICoreWebView2Controller>::retain(controller);
  core::Result<void> set_up;
  try {
    set_up = set_up_web_view();
  } catch (...) {
    set_up = core::Error{"failed to set up the web view"};
  }
  if (!set_up) fail(set_up.error());
  return S_OK;
}

core::Result<void> WebViewHost::set_up_web_view() {
  // First of all, so that no white shows before the first page paints.
  if (auto controller2 = m_controller.as<ICoreWebView2Controller2>()) {
    controller2->put_DefaultBackgroundColor(opaque(m_parameters.background));
  }
  if (HRESULT got = m_controller->get_CoreWebView2(m_webview.put()); FAILED(got) || !m_webview) {
    return hresult_error("failed to get the web view", FAILED(got) ? got : E_POINTER);
  }
  if (auto applied = apply_settings(); !applied) return applied;

  // Nothing opens a second window: every request is answered as handled.
  auto new_window = make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
      [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
        if (args != nullptr) args->put_Handled(TRUE);
        return S_OK;
      });
  EventRegistrationToken token{};
  if (HRESULT added = m_webview->add_NewWindowRequested(new_window.get(), &token); FAILED(added)) {
    return hresult_error("failed to handle new-window requests", added);
  }
  auto process_failed = make_handler<ICoreWebView2ProcessFailedEventHandler>(
      [self = m_self](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
        if (*self == nullptr || args == nullptr) return S_OK;
        if (HRESULT got = args->get_ProcessFailedKind(&kind); FAILED(got)) return got;
        (*self)->on_process_failed(kind);
        return S_OK;
      });
  if (HRESULT added = m_webview->add_ProcessFailed(process_failed.get(), &token); FAILED(added)) {
    return hresult_error("failed to watch the web view's processes", added);
  }

  // A new controller is visible: it is hidden only while the window is minimised.
  if (IsIconic(m_hwnd)) {
    m_controller->put_IsVisible(FALSE);
  } else {
    m_controller->put_Bounds(m_window.client_rect());
  }

  if (m_parameters.drag_drop) keep_drops_out();

  // The handlers get copies: a web view made anew after its browser process ended gets its own.
  if (auto installed = install_asset_scheme(*m_environment.get(), *m_webview.get(),
                                            m_services.asset_origin, m_services.assets);
      !installed) {
    return installed;
  }
  auto bridge_failed = [self = m_self](core::Error error) {
    if (*self != nullptr) (*self)->fail(std::move(error));
  };
  if (auto installed =
          install_bridge_transport(*m_webview.get(), m_services.bridge_script, m_services.bridge,
                                   m_services.bridge_dropped, std::move(bridge_failed));
      !installed) {
    return installed;
  }
  if (m_services.unreachable) {
    // The page it gives is shown at once: the host knows it shows its own page.
    auto unreachable = [self = m_self, unreachable = m_services.unreachable](
                           std::string_view url) -> std::optional<std::string> {
      auto page = unreachable(url);
      if (page && *self != nullptr) (*self)->m_host_page = to_wide(*page);
      return page;
    };
    if (auto installed = install_unreachable_page(*m_webview.get(), std::move(unreachable));
        !installed) {
      return installed;
    }
  }

  const std::wstring start_url = to_wide(m_services.start_url);
  if (HRESULT navigated = m_webview->Navigate(start_url.c_str()); FAILED(navigated)) {
    return hresult_error("failed to navigate to the start address", navigated);
  }
  if (GetActiveWindow() == m_hwnd) focused();
  return {};
}

core::Result<void> WebViewHost::apply_settings() {
  ComPtr<ICoreWebView2Settings> settings;
  if (HRESULT got = m_webview->get_Settings(settings.put()); FAILED(got) || !settings) {
    return hresult_error("failed to get the web view's settings", FAILED(got) ? got : E_POINTER);
  }
  settings->put_IsScriptEnabled(m_parameters.scripts ? TRUE : FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_IsZoomControlEnabled(m_parameters.zoom ? TRUE : FALSE);
  if (auto settings4 = settings.as<ICoreWebView2Settings4>()) {
    settings4->put_IsGeneralAutofillEnabled(m_parameters.general_autofill ? TRUE : FALSE);
  }
  if (auto settings5 = settings.as<ICoreWebView2Settings5>()) {
    settings5->put_IsPinchZoomEnabled(m_parameters.zoom ? TRUE : FALSE);
  }
  // Whatever the definition holds, the developer tools stay off, and no host object is ever
  // reachable from a page.
  if (auto off = turn_off(*settings.get(), &ICoreWebView2Settings::put_AreDevToolsEnabled,
                          &ICoreWebView2Settings::get_AreDevToolsEnabled, "AreDevToolsEnabled");
      !off) {
    return off;
  }
  return turn_off(*settings.get(), &ICoreWebView2Settings::put_AreHostObjectsAllowed,
                  &ICoreWebView2Settings::get_AreHostObjectsAllowed, "AreHostObjectsAllowed");
}

void WebViewHost::on_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) noexcept {
  if (!m_services.process_ended) return;
  core::ProcessEnd end = process_end(kind);
  if (end == core::ProcessEnd::page_unresponsive) {
    // Left to recover, unless it still hangs after the limit: then it is as good as ended.
    if (m_hang.reported(HangWatch::Clock::now())) end = core::ProcessEnd::page_crashed;
  } else if (end == core::ProcessEnd::page_crashed || end == core::ProcessEnd::browser_ended) {
    m_hang.clear();
  }
  try {
    switch (m_services.process_ended(end, page_shown())) {
      case core::Recovery::reload:
        if (m_webview) m_webview->Reload();
        break;
      case core::Recovery::show_crash_page:
        show_host_page(to_wide(m_services.crash_page));
        break;
      case core::Recovery::show_host_page:
        if (m_host_page) show_host_page(*m_host_page);
        break;
      case core::Recovery::renew_web_view:
        // The controller is dead. It is closed and made anew from the event loop, not from
        // inside the runtime's own event.
        m_renew_pending = true;
        m_window.post_deferred();
        break;
      case core::Recovery::give_up:
        static_assert(core::ProcessEndRule::limit == 3 &&
                      core::ProcessEndRule::span == std::chrono::seconds(60));
        fail(core::Error{"the WebView2 browser process ended 3 times within 60 seconds"});
        break;
      case core::Recovery::nothing:
        break;
    }
  } catch (...) {
    // Nothing is done about this end; the next one is decided afresh.
  }
}

core::PageShown WebViewHost::page_shown() noexcept {
  CoTaskString source;
  if (m_host_page && m_webview && SUCCEEDED(m_webview->get_Source(source.put())) &&
      !is_web_address(source.view())) {
    return core::PageShown::host_page;
  }
  // The user has left the host's page (Reload replaces it with the application's address).
  m_host_page.reset();
  return core::PageShown::application;
}

void WebViewHost::show_host_page(std::wstring markup) noexcept {
  if (!m_webview) return;
  m_webview->NavigateToString(markup.c_str());
  m_host_page = std::move(markup);
}

void WebViewHost::keep_drops_out() noexcept {
  if (auto controller4 = m_controller.as<ICoreWebView2Controller4>()) {
    BOOL allowed = TRUE;
    if (SUCCEEDED(controller4->put_AllowExternalDrop(FALSE)) &&
        SUCCEEDED(controller4->get_AllowExternalDrop(&allowed)) && allowed == FALSE) {
      return;
    }
  }
  m_drop_target = make_com<DropTarget>();
  take_over_drop_targets(m_hwnd, m_drop_target.get());
}

void WebViewHost::run_deferred() noexcept {
  if (std::exchange(m_drop_scan_pending, false) && m_drop_target && !m_window_gone) {
    take_over_drop_targets(m_hwnd, m_drop_target.get());
  }
  // While the session may end the browser process stays gone: it is made anew only if the
  // session goes on.
  if (!m_renew_pending || m_window_gone || m_session_ending) return;
  m_renew_pending = false;
  disarm();
  close_web_view();
  m_host_page.reset();
  create_environment();
}

void WebViewHost::session_ending(bool ending) noexcept {
  m_session_ending = ending;
  if (!ending && m_renew_pending) m_window.post_deferred();
}

// The runtime registers its drop target on a window it makes once the window is there: ours
// replaces it from the event loop, after the runtime's.
void WebViewHost::child_created() noexcept {
  if (!m_drop_target || m_drop_scan_pending) return;
  m_drop_scan_pending = true;
  m_window.post_deferred();
}

void WebViewHost::resized(const RECT& client) noexcept {
  if (m_controller) m_controller->put_Bounds(client);
}

// While the window is minimised the web view is hidden, so the runtime can throttle it.
void WebViewHost::minimized() noexcept {
  if (m_controller) m_controller->put_IsVisible(FALSE);
}

void WebViewHost::restored() noexcept {
  if (!m_controller) return;
  m_controller->put_IsVisible(TRUE);
  if (GetActiveWindow() == m_hwnd) focused();
}

// The web view's popups (menus, pickers) are placed from the parent's position.
void WebViewHost::moved() noexcept {
  if (m_controller) m_controller->NotifyParentWindowPositionChanged();
}

// Part of the web view lives in the runtime's own process: the keyboard focus reaches the page
// only when asked, each time the window gets it back.
void WebViewHost::focused() noexcept {
  if (m_controller && !IsIconic(m_hwnd)) {
    m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
}

void WebViewHost::destroying() noexcept {
  m_window_gone = true;
  disarm();
  close_web_view();
}

void WebViewHost::disarm() noexcept {
  if (m_self) *m_self = nullptr;
}

void WebViewHost::close_web_view() noexcept {
  if (m_drop_target) {
    release_drop_targets(m_hwnd);
    m_drop_target.reset();
  }
  if (m_controller) m_controller->Close();
  m_webview.reset();
  m_controller.reset();
  m_environment.reset();
}

void WebViewHost::fail(core::Error error) noexcept {
  if (m_window_gone || !m_on_failure) return;
  try {
    m_on_failure(std::move(error));
  } catch (...) {
  }
}

}  // namespace shell::win32
