// The WebView2 web view that fills a window: environment, controller, settings and the
// shell's handlers.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/core/app/web_view_services.hpp"
#include "shell/core/config/config.hpp"
#include "shell/core/error.hpp"
#include "shell/win32/com.hpp"
#include "shell/win32/drop_target.hpp"
#include "shell/win32/loader.hpp"
#include "shell/win32/webview2.hpp"

namespace shell::win32 {

// The switch text the runtime gets when the window's definition names none.
inline constexpr std::wstring_view default_browser_arguments =
    L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
    L"--autoplay-policy=no-user-gesture-required";

// What automation adds to the switch text: the runtime marks itself as remote-controlled.
inline constexpr std::wstring_view automation_browser_argument = L"--enable-automation";

// The whole switch text for a window: its own text in place of the default, then the proxy
// switch when a proxy is set, then the automation switch when automation is on.
std::wstring browser_arguments(const core::WindowConfig& config, bool automation);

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
  std::wstring m_target_version;
  BOOL m_single_sign_on = FALSE;
};

struct WebViewParameters {
  std::wstring user_data_folder;  // empty: the runtime's own default
  std::wstring browser_arguments;
  bool drag_drop = true;
  bool scripts = true;
  bool zoom = false;
  bool general_autofill = true;
};

WebViewParameters web_view_parameters(const core::WindowConfig& config,
                                      std::wstring user_data_folder, bool automation);

// Creating a web view is asynchronous: start() starts it, and `on_done` is called from the
// event loop with the result once the web view has navigated to its start address or failed.
// The web view gets the asset scheme and the bridge of `services` before it navigates.
class WebViewHost {
 public:
  using Done = std::function<void(core::Result<void>)>;

  static std::unique_ptr<WebViewHost> start(WebViewLoader& loader, HWND window,
                                            WebViewParameters parameters,
                                            core::WebViewServices services, Done on_done);
  ~WebViewHost();
  WebViewHost(const WebViewHost&) = delete;
  WebViewHost& operator=(const WebViewHost&) = delete;

  // Fits the web view to the window's client area.
  void resize(const RECT& client) noexcept;

 private:
  WebViewHost(HWND window, WebViewParameters parameters, core::WebViewServices services,
              Done on_done);
  HRESULT on_environment(HRESULT result, ICoreWebView2Environment* environment) noexcept;
  HRESULT on_controller(HRESULT result, ICoreWebView2Controller* controller) noexcept;
  core::Result<void> set_up_web_view();
  void finish(core::Result<void> result) noexcept;

  HWND m_window;
  WebViewParameters m_parameters;
  core::WebViewServices m_services;
  Done m_on_done;
  ComPtr<ICoreWebView2Environment> m_environment;
  ComPtr<ICoreWebView2Controller> m_controller;
  ComPtr<ICoreWebView2> m_webview;
  ComPtr<DropTarget> m_drop_target;
  // Handlers hold a pointer to this host; they are disarmed when it goes.
  std::shared_ptr<WebViewHost*> m_self;
};

}  // namespace shell::win32
