#include "shell/win32/webview_host.hpp"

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
  return *value != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT copy_in(LPCWSTR value, std::wstring& into) noexcept {
  try {
    into = value != nullptr ? value : L"";
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

core::Error web_view_error(std::string_view what, HRESULT result) {
  return core::Error{std::string(what) + ": " + describe_hresult(result)};
}

}  // namespace

std::wstring browser_arguments(const core::WindowConfig& config, bool automation) {
  std::wstring arguments = config.additional_browser_args ? to_wide(*config.additional_browser_args)
                                                          : std::wstring(default_browser_arguments);
  if (config.proxy_url) {
    if (!arguments.empty()) arguments += L' ';
    arguments += L"--proxy-server=" + to_wide(*config.proxy_url);
  }
  if (automation) {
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
                                      std::wstring user_data_folder, bool automation) {
  WebViewParameters parameters;
  parameters.user_data_folder = std::move(user_data_folder);
  parameters.browser_arguments = browser_arguments(config, automation);
  parameters.drag_drop = config.drag_drop_enabled;
  parameters.scripts = !config.javascript_disabled;
  parameters.zoom = config.zoom_hotkeys_enabled;
  parameters.general_autofill = config.general_autofill_enabled;
  return parameters;
}

WebViewHost::WebViewHost(HWND window, WebViewParameters parameters, core::WebViewServices services,
                         Done on_done)
    : m_window(window),
      m_parameters(std::move(parameters)),
      m_services(std::move(services)),
      m_on_done(std::move(on_done)),
      m_self(std::make_shared<WebViewHost*>(this)) {}

WebViewHost::~WebViewHost() {
  *m_self = nullptr;
  if (m_drop_target) {
    EnumChildWindows(
        m_window,
        [](HWND child, LPARAM) noexcept -> BOOL {
          RevokeDragDrop(child);
          return TRUE;
        },
        0);
  }
  if (m_controller) m_controller->Close();
}

std::unique_ptr<WebViewHost> WebViewHost::start(WebViewLoader& loader, HWND window,
                                                WebViewParameters parameters,
                                                core::WebViewServices services, Done on_done) {
  std::unique_ptr<WebViewHost> host(
      new WebViewHost(window, std::move(parameters), std::move(services), std::move(on_done)));
  auto options = make_com<EnvironmentOptions>(host->m_parameters.browser_arguments);
  auto self = host->m_self;
  auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [self](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
        if (*self == nullptr) return S_OK;
        return (*self)->on_environment(result, environment);
      });
  if (!options || !handler) {
    host->finish(core::Error{"out of memory"});
    return host;
  }
  const std::wstring& folder = host->m_parameters.user_data_folder;
  // No browser folder: the loader finds the runtime by its own rules (and honours its
  // documented environment variables).
  const HRESULT result = loader.create_environment(
      nullptr, folder.empty() ? nullptr : folder.c_str(), options.get(), handler.get());
  if (FAILED(result))
    host->finish(web_view_error("failed to create the WebView2 environment", result));
  return host;
}

HRESULT WebViewHost::on_environment(HRESULT result,
                                    ICoreWebView2Environment* environment) noexcept {
  if (FAILED(result) || environment == nullptr) {
    finish(web_view_error("failed to create the WebView2 environment",
                          FAILED(result) ? result : E_POINTER));
    return S_OK;
  }
  m_environment = ComPtr<ICoreWebView2Environment>::retain(environment);
  auto self = m_self;
  auto handler = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [self](HRESULT created, ICoreWebView2Controller* controller) -> HRESULT {
        if (*self == nullptr) return S_OK;
        return (*self)->on_controller(created, controller);
      });
  if (!handler) {
    finish(core::Error{"out of memory"});
    return S_OK;
  }
  const HRESULT started = environment->CreateCoreWebView2Controller(m_window, handler.get());
  if (FAILED(started)) finish(web_view_error("failed to create the WebView2 controller", started));
  return S_OK;
}

HRESULT WebViewHost::on_controller(HRESULT result, ICoreWebView2Controller* controller) noexcept {
  if (FAILED(result) || controller == nullptr) {
    finish(web_view_error("failed to create the WebView2 controller",
                          FAILED(result) ? result : E_POINTER));
    return S_OK;
  }
  m_controller = ComPtr<ICoreWebView2Controller>::retain(controller);
  try {
    finish(set_up_web_view());
  } catch (...) {
    finish(core::Error{"failed to set up the web view"});
  }
  return S_OK;
}

core::Result<void> WebViewHost::set_up_web_view() {
  if (HRESULT got = m_controller->get_CoreWebView2(m_webview.put()); FAILED(got) || !m_webview) {
    return web_view_error("failed to get the web view", FAILED(got) ? got : E_POINTER);
  }

  ComPtr<ICoreWebView2Settings> settings;
  if (HRESULT got = m_webview->get_Settings(settings.put()); FAILED(got) || !settings) {
    return web_view_error("failed to get the web view's settings", FAILED(got) ? got : E_POINTER);
  }
  settings->put_IsScriptEnabled(m_parameters.scripts ? TRUE : FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  // Whatever the definition holds, the developer tools stay off.
  settings->put_AreDevToolsEnabled(FALSE);
  settings->put_IsZoomControlEnabled(m_parameters.zoom ? TRUE : FALSE);
  if (auto settings4 = settings.as<ICoreWebView2Settings4>()) {
    settings4->put_IsGeneralAutofillEnabled(m_parameters.general_autofill ? TRUE : FALSE);
  }
  if (auto settings5 = settings.as<ICoreWebView2Settings5>()) {
    settings5->put_IsPinchZoomEnabled(m_parameters.zoom ? TRUE : FALSE);
  }

  // Nothing opens a second window: every request is answered as handled.
  auto new_window = make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
      [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
        if (args != nullptr) args->put_Handled(TRUE);
        return S_OK;
      });
  EventRegistrationToken token{};
  if (!new_window) return core::Error{"out of memory"};
  if (HRESULT added = m_webview->add_NewWindowRequested(new_window.get(), &token); FAILED(added)) {
    return web_view_error("failed to handle new-window requests", added);
  }

  RECT client{};
  GetClientRect(m_window, &client);
  m_controller->put_Bounds(client);
  m_controller->put_IsVisible(TRUE);

  if (m_parameters.drag_drop) {
    m_drop_target = make_com<DropTarget>(m_window, DragDropHandler{});
    if (!m_drop_target) return core::Error{"out of memory"};
    take_over_drop_targets(m_window, m_drop_target.get());
  }

  if (auto installed = install_asset_scheme(*m_environment.get(), *m_webview.get(),
                                            m_services.asset_origin, std::move(m_services.assets));
      !installed) {
    return installed;
  }
  if (auto installed = install_bridge_transport(*m_webview.get(), m_services.bridge_script,
                                                std::move(m_services.bridge),
                                                std::move(m_services.bridge_dropped));
      !installed) {
    return installed;
  }
  if (m_services.unreachable) {
    if (auto installed =
            install_unreachable_page(*m_webview.get(), std::move(m_services.unreachable));
        !installed) {
      return installed;
    }
  }

  const std::wstring start_url = to_wide(m_services.start_url);
  if (HRESULT navigated = m_webview->Navigate(start_url.c_str()); FAILED(navigated)) {
    return web_view_error("failed to navigate to the start address", navigated);
  }
  m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  return {};
}

void WebViewHost::resize(const RECT& client) noexcept {
  if (m_controller) m_controller->put_Bounds(client);
}

void WebViewHost::finish(core::Result<void> result) noexcept {
  if (auto on_done = std::move(m_on_done)) {
    try {
      on_done(std::move(result));
    } catch (...) {
    }
  }
}

}  // namespace shell::win32
