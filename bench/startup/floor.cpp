// The engine's own floor for the start-up benchmark: the least a GTK3 + WebKitGTK program does to
// show the web application, with none of our host around it. With ZEV_STARTUP_TRACE set it marks
// the same milestones as the program, in the same form.
//
// Built twice. The bare floor loads the web application's address directly. The loading-page
// floor (ZEV_FLOOR_LOADING_PAGE) first shows the program's own loading page, byte for byte, from
// a custom scheme of the same name, and that page hands over to the application as it does in
// the program: the least any host that keeps this start-up order can do.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

#ifdef ZEV_FLOOR_LOADING_PAGE
#include "floor_loading_page.hpp"  // bench::loading_page: the staged dist/index.html
#endif

namespace {

void mark(const char* milestone) {
  static const bool enabled = std::getenv("ZEV_STARTUP_TRACE") != nullptr;
  if (enabled) {
    std::fprintf(stderr, "startup-trace %lld %s\n", static_cast<long long>(g_get_real_time()),
                 milestone);
    std::fflush(stderr);
  }
}

#ifdef ZEV_FLOOR_LOADING_PAGE
void answer_with_loading_page(WebKitURISchemeRequest* request, gpointer) {
  mark("first asset request");
  const auto size = static_cast<gssize>(bench::loading_page.size());
  GInputStream* body =
      g_memory_input_stream_new_from_data(bench::loading_page.data(), size, nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, size);
  webkit_uri_scheme_response_set_content_type(response, "text/html");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(body);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  mark("main");
  gtk_init(&argc, &argv);
  mark("event loop created");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Zevurir OD floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 1360, 860);
#ifdef ZEV_FLOOR_LOADING_PAGE
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "zevurir", answer_with_loading_page, nullptr,
                                         nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), "zevurir");
  const char* start = "zevurir://localhost/";
#else
  const char* start = "http://localhost:8000/app/chat/";
#endif
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  mark("web view created");
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), start);
  gtk_widget_show_all(window);
  mark("window opened");
  gtk_main();
  return 0;
}
