// The Windows backend: Win32 event loop and windows, each filled by a WebView2 web view.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/app/builder.hpp"
#include "shell/win32/loader.hpp"
#include "shell/win32/webview_host.hpp"
#include "shell/win32/window.hpp"

namespace shell::win32 {

// A part of the shell that plugs into every new web view before it navigates (the asset
// scheme, the bridge).
using WebViewPlugin = std::function<core::Result<void>(
    core::App& app, const core::WindowConfig& config, ICoreWebView2Environment& environment,
    ICoreWebView2& webview)>;

// Where a window starts, from the settings: the asset origin (plain or secure scheme) or the
// front end's own address, with the window's `url` resolved against it.
std::string start_url(const core::Config& config, const core::WindowConfig& window);

// The runtime folder of a fixed-runtime install mode; nothing for every other mode.
std::optional<std::wstring> fixed_runtime_path(const core::Config& config);

class Win32Backend final : public core::Backend {
 public:
  // `download_url` is the WebView2 download page offered when the runtime is missing. Without
  // a `loader`, WebView2Loader.dll beside the executable is used.
  explicit Win32Backend(std::wstring download_url, std::unique_ptr<WebViewLoader> loader = nullptr);
  ~Win32Backend() override;

  void add_web_view_plugin(WebViewPlugin plugin) { m_plugins.push_back(std::move(plugin)); }

  core::Result<void> prepare_runtime(const core::App& app) override;
  core::Result<void> create_event_loop(const core::App& app) override;
  core::Result<int> run(core::App& app) override;

 private:
  struct OpenWindow {
    std::unique_ptr<Window> window;
    std::unique_ptr<WebViewHost> web_view;
  };

  core::Result<void> open_window(core::App& app, const core::WindowConfig& config);
  void fail(core::Error error) noexcept;
  void close_all() noexcept;

  std::wstring m_download_url;
  std::unique_ptr<WebViewLoader> m_loader;
  std::vector<WebViewPlugin> m_plugins;
  bool m_runtime_present = false;
  bool m_ole_initialized = false;
  std::size_t m_open = 0;
  std::vector<OpenWindow> m_windows;
  std::optional<core::Error> m_failure;
  core::App* m_app = nullptr;
};

}  // namespace shell::win32
