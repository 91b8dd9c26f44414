#include "shell/gtk/window.hpp"

#include <utility>

#include "shell/core/app/startup_trace.hpp"
#include "shell/gtk/asset_scheme.hpp"
#include "shell/gtk/data_folder.hpp"
#include "shell/gtk/drop_target.hpp"
#include "shell/gtk/unreachable_page.hpp"
#include "shell/gtk/window_icons.hpp"

namespace shell::gtk {
namespace {

int pixels(double logical) {
  return static_cast<int>(logical + 0.5);
}

void apply_size(GtkWindow* window, const core::WindowConfig& config) {
  // GTK sizes are logical pixels and, with the system frame, those of the client area.
  gtk_window_set_default_size(window, pixels(config.width), pixels(config.height));
  GdkGeometry geometry{};
  int hints = 0;
  if (config.min_width || config.min_height) {
    geometry.min_width = pixels(config.min_width.value_or(0));
    geometry.min_height = pixels(config.min_height.value_or(0));
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (config.max_width || config.max_height) {
    geometry.max_width = config.max_width ? pixels(*config.max_width) : G_MAXINT;
    geometry.max_height = config.max_height ? pixels(*config.max_height) : G_MAXINT;
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints != 0) {
    gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  }
  gtk_window_set_resizable(window, config.resizable);
  if (config.x && config.y) {
    gtk_window_move(window, pixels(*config.x), pixels(*config.y));
  } else if (config.center) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
}

// The frame's flags; GTK3 has no per-window switch for the minimize and maximize buttons.
void apply_frame(GtkWindow* window, const core::WindowConfig& config) {
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_deletable(window, config.closable);
  gtk_window_set_keep_above(window, config.always_on_top);
  gtk_window_set_keep_below(window, config.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
  gtk_window_set_accept_focus(window, config.focusable);
  if (config.maximized) {
    gtk_window_maximize(window);
  }
  if (config.fullscreen) {
    gtk_window_fullscreen(window);
  }
}

void apply_icon(GtkWindow* window, const core::Icon& image) {
  // A program that gave GTK its whole icon set keeps it: one image would be scaled up blurred.
  if (has_window_icons()) return;
  const auto width = static_cast<int>(image.width);
  const auto height = static_cast<int>(image.height);
  if (width == 0 || height == 0 || image.rgba.size() != image.width * image.height * 4U) {
    return;
  }
  // The data is constant and outlives the window, so the pixbuf refers to it without a copy.
  GObjectPtr<GdkPixbuf> icon(gdk_pixbuf_new_from_data(
      image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, width, height, width * 4, nullptr, nullptr));
  gtk_window_set_icon(window, icon.get());
}

// The web context keeps its data in the per-user data folder, when there is one.
GObjectPtr<WebKitWebContext> make_web_context(const WebViewParameters& parameters) {
  GObjectPtr<WebKitWebsiteDataManager> manager;
  if (const auto& folder = parameters.data_folder) {
    manager.reset(webkit_website_data_manager_new(
        "base-data-directory", folder->c_str(), "base-cache-directory", folder->c_str(), nullptr));
  } else {
    manager.reset(webkit_website_data_manager_new(nullptr));
  }
  GObjectPtr<WebKitWebContext> context(
      webkit_web_context_new_with_website_data_manager(manager.get()));
  webkit_web_context_set_automation_allowed(context.get(),
                                            parameters.automation == core::WebViewAutomation::on);
  return context;
}

WebKitSettings* make_settings(const core::WindowConfig& config) {
  // Developer extras stay off whatever `devtools` holds: no inspector, no "Inspect Element".
  return webkit_settings_new_with_settings(
      "enable-javascript", !config.javascript_disabled, "enable-developer-extras", FALSE,
      "javascript-can-open-windows-automatically", FALSE, nullptr);
}

// Requests for a new window are handled by opening nothing.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) noexcept {
  return nullptr;
}

// A page shown for a failed replace navigation (the host's page when the loading page's hand-over
// fails) stands in the history entry of the page before it. WebKit reloads it as a new navigation,
// which would leave that earlier page behind it for Back; it is reloaded in place instead.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) noexcept {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_RELOAD) {
    return FALSE;
  }
  auto* entry =
      webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(view));
  const gchar* shown = webkit_web_view_get_uri(view);
  if (entry == nullptr || shown == nullptr ||
      g_strcmp0(webkit_back_forward_list_item_get_uri(entry), shown) == 0) {
    return FALSE;
  }
  webkit_policy_decision_ignore(decision);
  static constexpr char reload_in_place[] = "location.replace(location.href)";
  webkit_web_view_evaluate_javascript(view, reload_in_place, -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
  return TRUE;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer) noexcept {
  for (GList* item = webkit_context_menu_get_items(menu); item != nullptr;) {
    GList* next = item->next;
    auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
    if (webkit_context_menu_item_get_stock_action(entry) ==
        WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT) {
      webkit_context_menu_remove(menu, entry);
    }
    item = next;
  }
  return FALSE;
}

// WebKitGTK binds no zoom to Ctrl with plus, minus, zero or the wheel, so those reach the page as
// ordinary input; its one zoom gesture is the touchpad pinch, swallowed before the view sees it.
gboolean on_event(GtkWidget*, GdkEvent* event, gpointer config) noexcept {
  const bool zoom_enabled = static_cast<const core::WindowConfig*>(config)->zoom_hotkeys_enabled;
  return !zoom_enabled && event->type == GDK_TOUCHPAD_PINCH;
}

core::ProcessEnd process_end(WebKitWebProcessTerminationReason reason) noexcept {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return core::ProcessEnd::page_out_of_memory;
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return core::ProcessEnd::page_ended_on_request;
    case WEBKIT_WEB_PROCESS_CRASHED:
    default:
      return core::ProcessEnd::page_crashed;
  }
}

}  // namespace

core::Result<std::unique_ptr<Window>> Window::create(const core::App& app,
                                                     const core::WindowConfig& config,
                                                     const WebViewParameters& parameters,
                                                     core::WebViewServices services,
                                                     core::WindowClosed on_closed) {
  std::unique_ptr<Window> self(new Window());
  self->m_on_closed = std::move(on_closed);
  self->m_unreachable = std::move(services.unreachable);
  self->m_process_ended = std::move(services.process_ended);
  self->m_crash_page = std::move(services.crash_page);
  self->m_start_url = services.start_url;

  self->m_web_context = make_web_context(parameters);
  self->m_content_manager.reset(webkit_user_content_manager_new());
  // The asset scheme goes on the web context and the bridge on the content manager before the
  // view exists, so the view's first request already finds both.
  if (auto registered = register_asset_scheme(self->m_web_context.get(), services.asset_origin,
                                              std::move(services.assets));
      !registered) {
    return registered.error();
  }
  auto bridge = BridgeTransport::create(services, self->m_content_manager.get());
  if (!bridge) {
    return bridge.error();
  }
  self->m_bridge = std::move(bridge).value();

  const GObjectPtr<WebKitSettings> settings(make_settings(config));
  self->m_view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", self->m_web_context.get(), "user-content-manager",
      self->m_content_manager.get(), "settings", settings.get(), nullptr));
  self->m_bridge->attach(self->m_view);
  auto* view = GTK_WIDGET(self->m_view);
  // No handler for "notify::title": the window keeps its own title whatever the page sets.
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  if (self->m_unreachable) {
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), self.get());
  }
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), self.get());
  if (self->m_process_ended) {
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                     self.get());
  }
  g_signal_connect(view, "event", G_CALLBACK(on_event), const_cast<core::WindowConfig*>(&config));

  self->m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  auto* window = GTK_WINDOW(self->m_window);
  gtk_window_set_title(window, config.title.c_str());
  apply_size(window, config);
  apply_frame(window, config);
  apply_icon(window, app.context().default_window_icon);
  gtk_container_add(GTK_CONTAINER(window), view);
  if (config.drag_drop_enabled) {
    take_over_drops(self->m_window, view);
  }
  g_signal_connect(self->m_window, "destroy", G_CALLBACK(on_destroy), self.get());

  core::startup_mark("web view created");
  webkit_web_view_load_uri(self->m_view, services.start_url.c_str());
  if (config.visible) {
    gtk_widget_show_all(self->m_window);
    if (config.focus) {
      gtk_window_present(window);
    }
  }
  return self;
}

Window::~Window() {
  if (m_window != nullptr) {
    g_signal_handlers_disconnect_by_data(m_window, this);
    gtk_widget_destroy(m_window);
  }
}

// A main-frame load that could not reach its server shows the host's page, when the core has one
// for that address, in place of WebKit's error text. Loaded from "load-failed" for the failed
// address, it takes the failed load's place in the back-forward list (no place of its own when
// that load was to replace the page before it), and a reload tries the address again. A failure
// after the load committed means the server answered; that is left to WebKit.
gboolean Window::on_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error,
                                gpointer self) noexcept {
  if (event == WEBKIT_LOAD_COMMITTED || uri == nullptr || !is_network_failure(error)) {
    return FALSE;
  }
  auto* window = static_cast<Window*>(self);
  try {
    auto page = window->m_unreachable(uri);
    if (!page) return FALSE;
    window->show_host_page({std::move(*page), uri});
    return TRUE;
  } catch (...) {
    return FALSE;  // WebKit's own error page, then
  }
}

// Which page the window shows is known when a load commits: the host's page it asked for, when
// that load is the one committed, or else a page it did not write.
void Window::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) noexcept {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* window = static_cast<Window*>(self);
  const gchar* shown = webkit_web_view_get_uri(view);
  auto loading = std::exchange(window->m_host_page_loading, std::nullopt);
  if (loading &&
      g_strcmp0(shown, loading->uri.empty() ? "about:blank" : loading->uri.c_str()) == 0) {
    window->m_host_page = std::move(loading);
  } else {
    window->m_host_page.reset();
  }
}

// The web process ended (it crashed, was killed, or ran out of memory) and the view shows
// nothing. Every reason is an end of the page's process; the core decides what follows.
void Window::on_web_process_terminated(WebKitWebView* view,
                                       WebKitWebProcessTerminationReason reason,
                                       gpointer self) noexcept {
  auto* window = static_cast<Window*>(self);
  if (window->m_view == nullptr) return;  // the window is going
  try {
    const auto shown =
        window->m_host_page ? core::PageShown::host_page : core::PageShown::application;
    switch (window->m_process_ended(process_end(reason), shown)) {
      case core::Recovery::reload:
        // Before the first page committed there is nothing to reload: it starts over.
        if (webkit_back_forward_list_get_current_item(
                webkit_web_view_get_back_forward_list(view)) == nullptr) {
          webkit_web_view_load_uri(view, window->m_start_url.c_str());
        } else {
          webkit_web_view_reload(view);
        }
        break;
      case core::Recovery::show_crash_page:
        window->show_host_page({window->m_crash_page, {}});
        break;
      case core::Recovery::show_host_page:
        window->show_host_page(*window->m_host_page);
        break;
      default:
        break;
    }
  } catch (...) {
    // Without memory for the page the view stays empty until the user closes the window.
  }
}

void Window::show_host_page(HostPage page) {
  if (page.uri.empty()) {
    webkit_web_view_load_html(m_view, page.markup.c_str(), nullptr);
  } else {
    webkit_web_view_load_alternate_html(m_view, page.markup.c_str(), page.uri.c_str(),
                                        page.uri.c_str());
  }
  m_host_page_loading = std::move(page);
}

void Window::on_destroy(GtkWidget*, gpointer self) noexcept {
  auto* window = static_cast<Window*>(self);
  window->m_window = nullptr;
  window->m_view = nullptr;
  if (window->m_on_closed) {
    window->m_on_closed();
  }
}

}  // namespace shell::gtk
