#include "shell/gtk/window_icons.hpp"

#include <gtk/gtk.h>

namespace shell::gtk {

void set_window_icons(std::span<const core::Icon> icons) {
  GList* list = nullptr;
  for (const auto& icon : icons) {
    const auto width = static_cast<int>(icon.width);
    const auto height = static_cast<int>(icon.height);
    if (width == 0 || height == 0 || icon.rgba.size() != icon.width * icon.height * 4U) continue;
    // The data is constant and outlives the windows, so the pixbuf refers to it without a copy.
    list =
        g_list_append(list, gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                     width, height, width * 4, nullptr, nullptr));
  }
  // GTK takes its own references.
  gtk_window_set_default_icon_list(list);
  g_list_free_full(list, g_object_unref);
}

bool has_window_icons() {
  GList* list = gtk_window_get_default_icon_list();
  g_list_free(list);
  return list != nullptr;
}

}  // namespace shell::gtk
