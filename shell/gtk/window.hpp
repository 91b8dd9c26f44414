// One native window with the web view that fills it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

#include "shell/core/app/environment.hpp"
#include "shell/core/app/runner.hpp"
#include "shell/core/app/web_view_services.hpp"
#include "shell/core/config/config.hpp"
#include "shell/gtk/bridge_transport.hpp"
#include "shell/gtk/gobject.hpp"

namespace shell::gtk {

// What the backend chose for a window's web view before it is made.
struct WebViewParameters {
  std::optional<std::string> data_folder;  // none: WebKit's own default
  core::WebViewAutomation automation = core::WebViewAutomation::off;
};

class Window {
 public:
  // Opens the window of `config` and its web view, made with `parameters` and served by
  // `services`. `on_closed` runs when the user has closed the window, never when it is destroyed
  // with this object.
  static core::Result<std::unique_ptr<Window>> create(const core::App& app,
                                                      const core::WindowConfig& config,
                                                      const WebViewParameters& parameters,
                                                      core::WebViewServices services,
                                                      core::WindowClosed on_closed);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

 private:
  // A page of the host's own: its markup and the address it shows under (none: about:blank).
  struct HostPage {
    std::string markup;
    std::string uri;
  };

  Window() = default;
  static void on_destroy(GtkWidget* widget, gpointer self) noexcept;
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri,
                                 GError* error, gpointer self) noexcept;
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) noexcept;
  static void on_web_process_terminated(WebKitWebView* view,
                                        WebKitWebProcessTerminationReason reason,
                                        gpointer self) noexcept;
  void show_host_page(HostPage page);

  GtkWidget* m_window = nullptr;  // owned by GTK until destroyed
  WebKitWebView* m_view = nullptr;
  GObjectPtr<WebKitWebContext> m_web_context;
  GObjectPtr<WebKitUserContentManager> m_content_manager;
  std::unique_ptr<BridgeTransport> m_bridge;
  core::WindowClosed m_on_closed;
  core::UnreachableHandler m_unreachable;  // read by the view's "load-failed" handler
  core::ProcessEndHandler m_process_ended;
  std::string m_crash_page;
  std::string m_start_url;
  std::optional<HostPage> m_host_page_loading;  // asked for and not committed yet
  std::optional<HostPage> m_host_page;          // what the window shows, when it is the host's
};

}  // namespace shell::gtk
