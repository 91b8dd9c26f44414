#include "shell/gtk/drop_target.hpp"

namespace shell::gtk {
namespace {

// What is known of a drag, kept on its context: nothing (0), the list is on its way, or the
// decision.
enum Decision : int { pending = 1, refused, copy };
constexpr char decision_key[] = "zev-drop-decision";

int decision_of(GdkDragContext* context) {
  return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(context), decision_key));
}

void set_decision(GdkDragContext* context, Decision decision) {
  g_object_set_data(G_OBJECT(context), decision_key, GINT_TO_POINTER(decision));
}

bool is_file_uri(const gchar* uri) {
  gchar* scheme = g_uri_parse_scheme(uri);
  const bool file = scheme != nullptr && g_ascii_strcasecmp(scheme, "file") == 0;
  g_free(scheme);
  return file;
}

// The list is only known once asked for, so the first motion of a drag asks for it and the
// answer comes from on_data_received().
gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time) noexcept {
  const GdkAtom target = gtk_drag_dest_find_target(widget, context, nullptr);
  if (target == GDK_NONE) return FALSE;  // GTK refuses the drag
  switch (decision_of(context)) {
    case 0:
      set_decision(context, pending);
      gtk_drag_get_data(widget, context, target, time);
      break;
    case refused:
      gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
      break;
    case copy:
      gdk_drag_status(context, GDK_ACTION_COPY, time);
      break;
    default:
      break;
  }
  return TRUE;
}

void on_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                      GtkSelectionData* data, guint, guint time) noexcept {
  gchar** uris = gtk_selection_data_get_uris(data);
  const GdkDragAction action = drop_action(uris, gdk_drag_context_get_actions(context));
  g_strfreev(uris);
  set_decision(context, action == GDK_ACTION_COPY ? copy : refused);
  if (action == GDK_ACTION_COPY) gtk_drag_highlight(widget);
  gdk_drag_status(context, action, time);
}

void on_leave(GtkWidget* widget, GdkDragContext*, guint) noexcept {
  gtk_drag_unhighlight(widget);
}

gboolean on_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time) noexcept {
  gtk_drag_finish(context, decision_of(context) == copy, FALSE, time);
  return TRUE;
}

}  // namespace

GdkDragAction drop_action(const gchar* const* uris, GdkDragAction offered) noexcept {
  if (uris == nullptr || uris[0] == nullptr || (offered & GDK_ACTION_COPY) == 0) {
    return static_cast<GdkDragAction>(0);
  }
  for (const gchar* const* uri = uris; *uri != nullptr; ++uri) {
    if (!is_file_uri(*uri)) return static_cast<GdkDragAction>(0);
  }
  return GDK_ACTION_COPY;
}

void take_over_drops(GtkWidget* window, GtkWidget* view) {
  gtk_drag_dest_unset(view);
  // No default handling: GTK's own would accept any text/uri-list, links included.
  static const GtkTargetEntry uri_list[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  gtk_drag_dest_set(window, static_cast<GtkDestDefaults>(0), uri_list, 1, GDK_ACTION_COPY);
  g_signal_connect(window, "drag-motion", G_CALLBACK(on_motion), nullptr);
  g_signal_connect(window, "drag-data-received", G_CALLBACK(on_data_received), nullptr);
  g_signal_connect(window, "drag-leave", G_CALLBACK(on_leave), nullptr);
  g_signal_connect(window, "drag-drop", G_CALLBACK(on_drop), nullptr);
}

}  // namespace shell::gtk
