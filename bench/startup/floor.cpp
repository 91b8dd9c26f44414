// The engine's own floor for the start-up benchmark: the least a GTK3 + WebKitGTK program does to
// show the web application, with none of our host around it. With ZEV_STARTUP_TRACE set it marks
// the same milestones as the program, in the same form.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

namespace {

void mark(const char* milestone) {
  static const bool enabled = std::getenv("ZEV_STARTUP_TRACE") != nullptr;
  if (enabled) {
    std::fprintf(stderr, "startup-trace %lld %s\n", static_cast<long long>(g_get_real_time()),
                 milestone);
    std::fflush(stderr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  mark("main");
  gtk_init(&argc, &argv);
  mark("event loop created");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Zevurir OD floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 1360, 860);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  mark("web view created");
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "http://localhost:8000/app/chat/");
  gtk_widget_show_all(window);
  mark("window opened");
  gtk_main();
  return 0;
}
