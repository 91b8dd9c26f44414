#include "shell/gtk/unreachable_page.hpp"

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

namespace shell::gtk {

bool is_network_failure(const GError* error) noexcept {
  if (error == nullptr) return false;
  // For a load over HTTP, GIO's errors come from the connection: WebKit reports a refused
  // connection as G_IO_ERROR_CONNECTION_REFUSED and a reset one as G_IO_ERROR_CONNECTION_CLOSED.
  if (error->domain == G_IO_ERROR) return error->code != G_IO_ERROR_CANCELLED;
  if (error->domain == G_RESOLVER_ERROR || error->domain == G_TLS_ERROR) return true;
  if (error->domain == SOUP_SESSION_ERROR) {
    return error->code == SOUP_SESSION_ERROR_PARSING || error->code == SOUP_SESSION_ERROR_ENCODING;
  }
  if (error->domain == WEBKIT_NETWORK_ERROR) return error->code == WEBKIT_NETWORK_ERROR_TRANSPORT;
  return false;
}

}  // namespace shell::gtk
