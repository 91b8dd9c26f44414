#include "shell/gtk/window.hpp"

#include <cstdlib>
#include <utility>

#include "shell/core/app/environment.hpp"
#include "shell/gtk/asset_scheme.hpp"
#include "shell/gtk/data_folder.hpp"
#include "shell/gtk/drops.hpp"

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

// The web context keeps its data in the per-user data folder, created on first start.
core::Result<GObjectPtr<WebKitWebContext>> make_web_context(const core::App& app) {
  const auto folder = data_folder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"),
                                  app.context().config.identifier);
  GObjectPtr<WebKitWebsiteDataManager> manager;
  if (folder) {
    if (auto made = ensure_data_folder(*folder); !made) {
      return made.error();
    }
    manager.reset(webkit_website_data_manager_new(
        "base-data-directory", folder->c_str(), "base-cache-directory", folder->c_str(), nullptr));
  } else {
    manager.reset(webkit_website_data_manager_new(nullptr));
  }
  GObjectPtr<WebKitWebContext> context(
      webkit_web_context_new_with_website_data_manager(manager.get()));
  webkit_web_context_set_automation_allowed(
      context.get(),
      core::webview_automation_enabled(std::getenv(core::webview_automation_variable)));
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

}  // namespace

core::Result<std::unique_ptr<Window>> Window::create(const core::App& app,
                                                     const core::WindowConfig& config,
                                                     core::WebViewServices services,
                                                     core::WindowClosed on_closed) {
  std::unique_ptr<Window> self(new Window());
  self->m_on_closed = std::move(on_closed);

  auto web_context = make_web_context(app);
  if (!web_context) {
    return web_context.error();
  }
  self->m_web_context = std::move(web_context).value();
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

void Window::on_destroy(GtkWidget*, gpointer self) noexcept {
  auto* window = static_cast<Window*>(self);
  window->m_window = nullptr;
  window->m_view = nullptr;
  if (window->m_on_closed) {
    window->m_on_closed();
  }
}

}  // namespace shell::gtk
