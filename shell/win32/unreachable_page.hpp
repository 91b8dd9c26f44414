// The host's page on WebView2 for a web application that cannot be reached.
#pragma once

#include "shell/core/app/web_view_services.hpp"
#include "shell/core/error.hpp"
#include "shell/win32/webview2.hpp"

namespace shell::win32 {

// Whether a failed navigation's `status` means that the server could not be reached: no
// connection, reset or aborted connections, time-outs, names that do not resolve, certificate
// failures and answers that are not HTTP. Cancelled navigations, redirect loops, requests for
// credentials and unknown failures (an HTTP error page among them) are not.
bool is_network_failure(COREWEBVIEW2_WEB_ERROR_STATUS status) noexcept;

// Follows the main-frame navigations of `webview`: one that fails with a network failure shows the
// page `unreachable` gives for its address with NavigateToString, in place of the runtime's error
// page; without a page the runtime's stays.
core::Result<void> install_unreachable_page(ICoreWebView2& webview,
                                            core::UnreachableHandler unreachable);

}  // namespace shell::win32
