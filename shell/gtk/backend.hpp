// The Linux twin's backend: GTK3 owns the event loop on the main thread, and each window is a
// GtkWindow filled by one WebKitWebView.
#pragma once

#include <memory>
#include <vector>

#include "shell/core/app/runner.hpp"

namespace shell::gtk {

class Window;

class GtkBackend final : public core::Backend {
 public:
  GtkBackend();
  ~GtkBackend() override;
  GtkBackend(const GtkBackend&) = delete;
  GtkBackend& operator=(const GtkBackend&) = delete;

  core::AssetPlatform asset_platform() const noexcept override;
  // WebKitGTK has no fixed-runtime install mode: nothing to prepare.
  core::Result<void> prepare_runtime(const core::App& app) override;
  core::Result<void> create_event_loop(const core::App& app) override;
  core::Result<void> open_window(const core::App& app, const core::WindowConfig& window,
                                 core::WebViewServices services,
                                 core::WindowClosed on_closed) override;
  core::Result<int> run_loop() override;
  void quit() noexcept override;
  void close_all() noexcept override;

 private:
  std::vector<std::unique_ptr<Window>> m_windows;
};

}  // namespace shell::gtk
