/*
 * Connects WebKitGTK's custom-scheme requests to the core's asset handler. register_asset_scheme()
 * marks the scheme secure and CORS-enabled and gives WebKit a heap copy of the handler as the
 * callback data, with delete_handler() as its destroy function. on_request() calls that handler
 * with each request's URI, and finish() turns the resulting HttpResponse into a WebKit response.
 * An exception thrown on the way finishes the request with a G_IO_ERROR instead.
 */
#include "shell/gtk/asset_scheme.hpp"

#include <libsoup/soup.h>

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "shell/core/app/startup_trace.hpp"
#include "shell/gtk/gobject.hpp"

namespace shell::gtk {
namespace {

void finish(WebKitURISchemeRequest* request, const core::HttpResponse& response) {
  // The body is copied into the GBytes, so the response does not depend on `response` once this
  // returns.
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  const GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);  // the stream holds its own reference

  const GObjectPtr<WebKitURISchemeResponse> answer(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(response.body.size())));
  webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status),
                                        response.reason.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const core::HttpHeader& header : response.headers) {
    soup_message_headers_append(headers, header.name.c_str(), header.value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes the headers
  // The content type is also set on its own, from the handler's Content-Type header when it has
  // one.
  if (const auto type = response.header("Content-Type")) {
    webkit_uri_scheme_response_set_content_type(answer.get(), std::string(*type).c_str());
  }
  webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

void on_request(WebKitURISchemeRequest* request, gpointer data) noexcept {
  try {
    // This is a function-local static, so the start-up mark is made for the first request in the
    // whole process, across every window and context.
    static bool first = true;
    if (std::exchange(first, false)) core::startup_mark("first asset request");
    const auto& assets = *static_cast<const core::AssetHandler*>(data);
    finish(request, assets(webkit_uri_scheme_request_get_uri(request)));
  } catch (const std::exception& e) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, e.what());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }
}

void delete_handler(gpointer data) noexcept {
  delete static_cast<core::AssetHandler*>(data);
}

}  // namespace

core::Result<void> register_asset_scheme(WebKitWebContext* context, std::string_view origin,
                                         core::AssetHandler assets) {
  const std::string scheme(origin.substr(0, origin.find(':')));
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  if (security == nullptr) {
    return core::Error{"the web context has no security manager"};
  }
  // Secure, so pages of the scheme are a secure context like those of an https origin; CORS-
  // enabled, so fetch() works within it. Not local: its pages may not read file: addresses.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  auto handler = std::make_unique<core::AssetHandler>(std::move(assets));
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request, handler.release(),
                                         delete_handler);
  return {};
}

}  // namespace shell::gtk
