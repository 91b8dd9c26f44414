// What the shell serves each web view: the asset scheme and the script bridge, as two handlers of
// the core's own types. The core makes them once per window; every backend wires them into its
// engine the same way and only translates between the engine's events and these types.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/core/assets/asset_origin.hpp"
#include "shell/core/assets/asset_protocol.hpp"
#include "shell/core/bridge/bridge.hpp"
#include "shell/core/config/config.hpp"
#include "shell/core/error.hpp"
#include "shell/core/offline/crash_page.hpp"

namespace shell::core {

class App;

// Answers one request of the web view to the asset origin; `url` is the request's whole address.
using AssetHandler = std::function<HttpResponse(std::string_view url)>;

// Decides one text a page posted through the bridge script. `page_url` is the engine's address
// of the sending document, never one the page wrote; engines that name no sender pass an empty
// one (see bridge::SenderAddress). Gives the answer that settles the call in that document, or
// nothing when the call is dropped; a bridge::AnswerQueue carries the answers to the page.
using BridgeHandler = std::function<std::optional<bridge::Answer>(std::string_view message,
                                                                  std::string_view page_url)>;

// Takes a text about the web view's top frame or the messages it posts: an address or one line
// of diagnostics.
using BridgeNotice = std::function<void(std::string_view text)>;

// Decides one main-frame navigation to `url` that failed at the network level: the server could
// not be reached (refused, reset, timed out, name not resolved, TLS failure), not an HTTP error
// status, a cancellation or a policy decision, which are left to the engine. Gives the page to
// show in its place, or nothing to leave the engine's own error page.
using UnreachableHandler = std::function<std::optional<std::string>(std::string_view url)>;

// Decides what the window does when one of its web view's engine processes ended: `end` as the
// backend reads its engine's report, `shown` what the window showed at the time.
using ProcessEndHandler = std::function<Recovery(ProcessEnd end, PageShown shown)>;

// One window's web view as the shell sets it up. Before the web view's first request, `assets`
// answers every request to `asset_origin` and `bridge_script` is added to the start of every
// top-level document, whose posted texts go to `bridge`; then the web view opens `start_url`.
// Network failures of main-frame navigations go to `unreachable`, ends of the engine's processes
// to `process_ended`.
struct WebViewServices {
  std::string asset_origin;  // "zevurir://localhost", "http://zevurir.localhost"
  std::string start_url;     // the window's start address, computed once from the settings
  AssetHandler assets;
  std::string_view bridge_script;  // the application's, which outlives every window
  BridgeHandler bridge;
  // One diagnostic line about a posted message the backend dropped before `bridge` saw it (one
  // that is not text); the bridge throttles these lines with its own.
  BridgeNotice bridge_dropped;
  UnreachableHandler unreachable;
  ProcessEndHandler process_ended;
  std::string crash_page;  // shown when `process_ended` decides so
};

// The services of `window` on `platform`'s engine: the application's asset table under the asset
// origin, with the start address's origin as Access-Control-Allow-Origin, a bridge of the
// window's own that decides with the application's permission set, modules and key, and the
// host's page for navigations to the web application's origin that cannot reach its server, and
// the window's own count of its process ends, with a crash page that leaves for the web
// application's address (the start address in a build without one).
Result<WebViewServices> web_view_services(const App& app, const WindowConfig& window,
                                          AssetPlatform platform);

}  // namespace shell::core
