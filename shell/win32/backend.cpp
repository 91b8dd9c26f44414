#include "shell/win32/backend.hpp"

#include <windows.h>

#include <ole2.h>

#include <utility>

#include "shell/core/app/environment.hpp"
#include "shell/core/app/startup_trace.hpp"
#include "shell/win32/data_folder.hpp"
#include "shell/win32/dpi.hpp"
#include "shell/win32/fixed_runtime.hpp"
#include "shell/win32/process.hpp"
#include "shell/win32/runtime_dialog.hpp"
#include "shell/win32/system_error.hpp"

namespace shell::win32 {
namespace {

// The automation variable, read each time a web view is made.
core::WebViewAutomation automation() {
  const auto value = environment_variable(to_wide(core::webview_automation_variable));
  return core::webview_automation(value ? to_utf8(*value).c_str() : nullptr);
}

}  // namespace

std::optional<std::wstring> fixed_runtime_path(const core::Config& config) {
  const auto& mode = config.packaging.windows.webview_install_mode;
  if (const auto* fixed = std::get_if<core::FixedRuntime>(&mode)) return to_wide(fixed->path);
  return std::nullopt;
}

Win32Backend::Win32Backend(std::wstring download_url, COLORREF background,
                           std::unique_ptr<WebViewLoader> loader)
    : m_download_url(std::move(download_url)),
      m_background(background),
      m_loader(std::move(loader)) {}

Win32Backend::~Win32Backend() {
  close_all();
  // The runtime's objects may be released while OLE shuts down; its client DLLs stay loaded
  // until the process ends.
  if (m_ole_initialized) OleUninitialize();
  m_loader.reset();
}

core::Result<void> Win32Backend::prepare_runtime(const core::App& app) {
  if (const auto path = fixed_runtime_path(app.context().config)) return use_fixed_runtime(*path);
  return {};
}

core::Result<void> Win32Backend::create_event_loop(const core::App&) {
  // The web view and drag and drop want a single-threaded apartment on the loop's thread.
  const HRESULT ole = OleInitialize(nullptr);
  if (FAILED(ole)) return hresult_error("failed to initialise OLE", ole);
  m_ole_initialized = true;
  enable_dpi_awareness();
  if (!m_loader) m_loader = runtime_loader();
  m_runtime_present = m_loader->available_browser_version().has_value();
  return {};
}

core::AssetPlatform Win32Backend::asset_platform() const noexcept {
  return core::AssetPlatform::webview2;
}

core::Result<void> Win32Backend::open_window(const core::App& app, const core::WindowConfig& config,
                                             core::WebViewServices services,
                                             core::WindowClosed on_closed) {
  const auto& context = app.context();
  // The web view's data folder first, created on first start, as on the Linux twin; then the
  // runtime, which takes the folder.
  std::wstring data_folder;
  if (config.data_directory) {
    data_folder = to_wide(*config.data_directory);
  } else if (auto folder = user_data_folder(to_wide(context.config.identifier))) {
    data_folder = std::move(*folder);
  }
  if (!data_folder.empty()) {
    if (auto made = ensure_folder(data_folder); !made) return made;
  }
  core::startup_mark("data folder ready");

  if (!m_runtime_present) {
    show_missing_runtime_dialog(m_download_url);
    return core::runtime_error("Could not find the webview runtime, make sure it is installed");
  }

  auto window =
      Window::create(config, context.default_window_icon, m_background, std::move(on_closed));
  if (!window) return window.error();
  OpenWindow open{std::move(window).value(), nullptr};

  auto parameters = web_view_parameters(config, std::move(data_folder), automation());
  parameters.background = m_background;
  open.web_view =
      WebViewHost::start(*m_loader, *open.window, std::move(parameters), std::move(services),
                         [this](core::Error error) { fail(std::move(error)); });
  m_windows.push_back(std::move(open));
  if (m_failure) return *std::exchange(m_failure, std::nullopt);
  return {};
}

core::Result<int> Win32Backend::run_loop() {
  if (!m_failure) {
    MSG message;
    // The loop ends on WM_QUIT, posted when the last window is gone, when a web view could not
    // be made, or by anyone else; all but the failure end the application normally.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  if (m_failure) return *std::exchange(m_failure, std::nullopt);
  return core::exit_status_success;
}

void Win32Backend::quit() noexcept {
  PostQuitMessage(0);
}

void Win32Backend::fail(core::Error error) noexcept {
  if (!m_failure) m_failure = core::runtime_error(error.message);
  PostQuitMessage(0);
}

void Win32Backend::close_all() noexcept {
  for (auto& open : m_windows) {
    // The window first: its WM_DESTROY closes the web view while the web view's windows exist.
    open.window.reset();
    open.web_view.reset();
  }
  m_windows.clear();
}

}  // namespace shell::win32
