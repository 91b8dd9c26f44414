// The Windows backend: Win32 event loop and windows, each filled by a WebView2 web view.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/app/runner.hpp"
#include "shell/win32/loader.hpp"
#include "shell/win32/webview_host.hpp"
#include "shell/win32/window.hpp"

namespace shell::win32 {

// The runtime folder of a fixed-runtime install mode; nothing for every other mode.
std::optional<std::wstring> fixed_runtime_path(const core::Config& config);

class Win32Backend final : public core::Backend {
 public:
  // `download_url` is the WebView2 download page offered when the runtime is missing;
  // `background` is the loading page's background, shown wherever the page has not painted yet.
  // Without a `loader`, the runtime is found as the shipped program finds it (runtime_loader()).
  Win32Backend(std::wstring download_url, COLORREF background,
               std::unique_ptr<WebViewLoader> loader = nullptr);
  ~Win32Backend() override;

  core::AssetPlatform asset_platform() const noexcept override;
  core::Result<void> prepare_runtime(const core::App& app) override;
  core::Result<void> create_event_loop(const core::App& app) override;
  core::Result<void> open_window(const core::App& app, const core::WindowConfig& config,
                                 core::WebViewServices services,
                                 core::WindowClosed on_closed) override;
  core::Result<int> run_loop() override;
  void quit() noexcept override;
  void close_all() noexcept override;

 private:
  struct OpenWindow {
    std::unique_ptr<Window> window;
    std::unique_ptr<WebViewHost> web_view;
  };

  void fail(core::Error error) noexcept;

  std::wstring m_download_url;
  COLORREF m_background;
  std::unique_ptr<WebViewLoader> m_loader;
  bool m_runtime_present = false;
  bool m_ole_initialized = false;
  std::vector<OpenWindow> m_windows;
  std::optional<core::Error> m_failure;
};

}  // namespace shell::win32
