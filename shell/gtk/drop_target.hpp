// Drops on a window of the Linux twin. As on Windows, a drag that carries files is taken with the
// copy action and every other drag is refused, so nothing ever drops into the page. A link
// travels as text/uri-list just like files do, so the decision needs the list itself.
#pragma once

#include <gtk/gtk.h>

namespace shell::gtk {

// The action a drag gets: copy when `uris` (a null-terminated list, or null) names at least one
// URI, every one of them a file: URI, and the source `offered` the copy action; none otherwise.
GdkDragAction drop_action(const gchar* const* uris, GdkDragAction offered) noexcept;

// Makes `window` the only drop target over `view`, deciding each drag with drop_action(). A drop
// that is taken changes nothing in the page.
void take_over_drops(GtkWidget* window, GtkWidget* view);

}  // namespace shell::gtk
