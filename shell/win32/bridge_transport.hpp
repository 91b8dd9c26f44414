// The script bridge on WebView2: the bridge script runs at every document's creation, calls
// arrive as web messages and answers are evaluated in the page, those of one turn of the message
// loop together, as on the Linux twin.
#pragma once

#include <functional>
#include <string_view>

#include "shell/core/app/web_view_services.hpp"
#include "shell/core/bridge/bridge.hpp"
#include "shell/core/error.hpp"
#include "shell/win32/webview2.hpp"

namespace shell::win32 {

// Adds `script` to run at document creation and routes every web message of `webview` through
// `bridge`. The sender's URL is the runtime's source of the event, never anything the page
// wrote; a message that is not a string is dropped with one line to `dropped`. When the runtime
// reports, later, that it could not add the script, `failed` gets that: pages would have no
// bridge.
core::Result<void> install_bridge_transport(ICoreWebView2& webview, std::string_view script,
                                            core::BridgeHandler bridge, core::BridgeNotice dropped,
                                            std::function<void(core::Error)> failed);

// Diagnostic line for a web message that is not a string (the bridge script only posts strings).
inline constexpr std::string_view non_string_message_line =
    "bridge: dropped a web message that is not a string";

}  // namespace shell::win32
