// The page the host shows in place of the engine's error page when the web application cannot
// be reached, and which failed navigations get it. Backends decide which of their engine's
// errors are network failures; everything else is decided here, the same for every engine.
#pragma once

#include <string>
#include <string_view>

namespace shell::core {

// Whether a main-frame navigation to `url` that failed at the network level gets the page: it
// went to the origin (scheme, host and port) of the web application address `app_url`. Failures
// elsewhere keep the engine's own error page; without an address nothing gets the page.
bool shows_unreachable_page(std::string_view app_url, std::string_view url);

// The page for a failed navigation to `url`, in the loading page's look: it says that
// `product_name` cannot reach its server, shows `url`, tries it again by itself (after 1, 2, 4 ...
// at most 30 seconds, at once when the browser is back online or the user asks) and replaces
// itself with `url` as soon as the server answers. It needs nothing from the host.
std::string unreachable_page(std::string_view product_name, std::string_view url);

// `text` with every character that is markup in HTML text or a quoted attribute value written as
// a character reference.
std::string escape_html(std::string_view text);

}  // namespace shell::core
