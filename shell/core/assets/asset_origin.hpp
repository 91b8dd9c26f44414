// Where the web view finds the embedded assets, and where a window starts. Computed once from
// the settings; every other place takes these values instead of writing the origin again.
#pragma once

#include <string>
#include <string_view>

#include "shell/core/config/config.hpp"

namespace shell::core {

// The engine that serves the asset origin: WebKit takes a URI scheme of its own, WebView2
// intercepts requests to a reserved host name.
enum class AssetPlatform { webkit, webview2 };
// The main window definition's `useHttpsScheme` flag.
enum class AssetScheme { plain, secure };
// The kind of the settings record's front-end folder setting.
enum class FrontendKind { folder, address };

// The Linux twin's custom scheme and the Windows host name.
inline constexpr std::string_view webkit_asset_scheme = "zevurir";
inline constexpr std::string_view webkit_asset_host = "localhost";
inline constexpr std::string_view webview2_asset_host = "zevurir.localhost";

struct AssetLocation {
  std::string origin;        // scheme and host, no trailing "/": "zevurir://localhost"
  std::string start_url;     // the window's start address
  std::string start_origin;  // the origin of the start address, for Access-Control-Allow-Origin
};

// The asset origin for `platform`: "zevurir://localhost" (WebKit), "http://zevurir.localhost"
// or, with the secure scheme, "https://zevurir.localhost" (WebView2).
std::string asset_origin(AssetPlatform platform, AssetScheme scheme);

// Resolves a window's `url` setting against `base`, the asset origin or the front-end address.
// Absolute addresses stay as they are; on the asset origin exactly "index.html" opens the bare
// origin "<origin>/" and any other relative address is joined to it.
std::string window_start_url(std::string_view base, std::string_view url);

// Scheme, host and port of an absolute address, without a path ("" when it has no scheme).
std::string origin_of(std::string_view url);

// Everything the host needs for its main window, from the settings that decide it.
AssetLocation asset_location(AssetPlatform platform, AssetScheme scheme, FrontendKind kind,
                             std::string_view frontend, std::string_view window_url);

// The same for a window of the settings record: the front-end setting's kind, the window's
// `useHttpsScheme` flag and its `url` decide it.
AssetLocation window_asset_location(AssetPlatform platform, const Config& config,
                                    const WindowConfig& window);

}  // namespace shell::core
