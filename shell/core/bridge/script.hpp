// The bridge script injected into pages, with this run's key written into it.
#pragma once

#include <string>
#include <string_view>

#include "shell/core/bridge/key.hpp"

namespace shell::core::bridge {

// Name of the WebKit script message handler the bridge script posts to
// (window.webkit.messageHandlers.<name>); WebView2 pages post through chrome.webview instead.
inline constexpr std::string_view script_message_handler = "zevurir";

// The script, from bridge.js embedded at build time, with the key substituted.
std::string render_bridge_script(const BridgeKey& key);

// The bridge.js text as embedded, key placeholder included (for tests).
std::string_view bridge_script_template() noexcept;

}  // namespace shell::core::bridge
