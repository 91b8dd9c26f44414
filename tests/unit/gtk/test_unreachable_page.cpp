// Which WebKitGTK load errors mean that the server could not be reached. The first cases are the
// errors WebKitGTK 2.50 with libsoup 3 reports for a real server that refuses, resets, cannot be
// resolved, presents a bad certificate or answers with something other than HTTP.
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "shell/gtk/unreachable_page.hpp"

namespace {

// Checks shell::gtk::is_network_failure against a table of GError domain and code pairs; each
// case's text serves as both the error message and the label printed when a verdict is wrong.
TEST(NetworkFailure, OnlyFailuresToReachTheServerCount) {
  struct Case {
    GQuark domain;
    int code;
    bool network;
    const char* what;
  };
  // The false cases show that cancellation does not count, even G_IO_ERROR_CANCELLED from the
  // connection layer, and neither do policy errors, plug-in handling, an unknown scheme, a
  // redirect loop or WebKit's generic WEBKIT_NETWORK_ERROR_FAILED. WEBKIT_NETWORK_ERROR_TRANSPORT
  // does count.
  const Case cases[] = {
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, true, "connection refused"},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, true, "connection reset"},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, true, "name not resolved"},
      {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, true, "certificate refused"},
      {SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_PARSING, true, "answer that is not HTTP"},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, true, "timed out"},
      {G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, true, "host unreachable"},
      {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, true, "network unreachable"},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, true, "resolver unavailable"},
      {G_TLS_ERROR, G_TLS_ERROR_EOF, true, "TLS connection cut"},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, true, "transport failure"},
      {G_IO_ERROR, G_IO_ERROR_CANCELLED, false, "cancelled in the connection"},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, false, "load cancelled"},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, false, "unspecified failure"},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, false, "unknown scheme"},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, false,
       "became a download"},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT, false,
       "restricted port"},
      {SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS, false, "redirect loop"},
      {WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD, false, "plug-in"},
  };
  for (const auto& c : cases) {
    // Each error is created fresh and freed right after its check, so no case sees another's
    // error; g_error_new_literal takes the text as is, with no printf formatting.
    GError* error = g_error_new_literal(c.domain, c.code, c.what);
    EXPECT_EQ(shell::gtk::is_network_failure(error), c.network) << c.what;
    g_error_free(error);
  }
  // A null error must read as no network failure.
  EXPECT_FALSE(shell::gtk::is_network_failure(nullptr));
}

}  // namespace
