// Which of WebKitGTK's load errors mean that the server could not be reached.
#pragma once

#include <glib.h>

namespace shell::gtk {

// Whether `error`, as "load-failed" reports it, is a failure to reach the server: refused, reset
// or closed connections, time-outs, unreachable hosts and networks, names that do not resolve,
// TLS failures and answers that are not HTTP. Cancelled loads, policy decisions (a download, a
// restricted port) and redirect loops are not; an HTTP error status never fails a load.
bool is_network_failure(const GError* error) noexcept;

}  // namespace shell::gtk
