/*
 * Derives the asset origin, the origin of an address and each window's start address by scanning
 * strings, with no URL library. window_asset_location reads the settings into plain values;
 * asset_location picks the base, resolves the start address against it and takes that address's
 * origin.
 */
#include "shell/core/assets/asset_origin.hpp"

namespace shell::core {
namespace {

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Length of a leading "scheme:" (RFC 3986), 0 when there is none.
std::size_t scheme_length(std::string_view url) {
  if (url.empty() || !is_alpha(url[0])) return 0;
  for (std::size_t i = 1; i < url.size(); ++i) {
    const char c = url[i];
    if (c == ':') return i + 1;
    if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

}  // namespace

std::string asset_origin(AssetPlatform platform, AssetScheme scheme) {
  if (platform == AssetPlatform::webkit) {
    return std::string(webkit_asset_scheme) + "://" + std::string(webkit_asset_host);
  }
  const std::string_view http = scheme == AssetScheme::secure ? "https" : "http";
  return std::string(http) + "://" + std::string(webview2_asset_host);
}

std::string origin_of(std::string_view url) {
  const std::size_t scheme = scheme_length(url);
  if (scheme == 0) return {};
  // Without "//" there is no host, and the origin is the scheme alone: "about:blank" gives
  // "about".
  if (url.substr(scheme, 2) != "//") return std::string(url.substr(0, scheme - 1));
  // The authority ends at the first "/", "?" or "#"; with none, npos keeps the rest of the text.
  const std::size_t end = url.find_first_of("/?#", scheme + 2);
  std::string_view origin = url.substr(0, end);
  // User information is no part of an origin; like browsers, the host follows the last "@".
  if (const std::size_t at = origin.rfind('@'); at != std::string_view::npos && at >= scheme + 2) {
    return std::string(origin.substr(0, scheme + 2)) + std::string(origin.substr(at + 1));
  }
  return std::string(origin);
}

std::string window_start_url(std::string_view base, std::string_view url) {
  // An address with a scheme, external or asset, is used as written.
  if (scheme_length(url) != 0) return std::string(url);
  const std::string origin = origin_of(base);
  if (base == origin) {
    // The asset origin: "index.html" is its root, anything else is a path below it.
    if (url == "index.html") return origin + "/";
    return origin + (url.starts_with('/') ? "" : "/") + std::string(url);
  }
  // A front end served from an address: paths from its origin, names from its folder.
  if (url.starts_with('/')) return origin + std::string(url);
  std::string folder(base);
  folder.resize(folder.rfind('/') + 1);
  return folder + std::string(url);
}

AssetLocation asset_location(AssetPlatform platform, AssetScheme scheme, FrontendKind kind,
                             std::string_view frontend, std::string_view window_url) {
  AssetLocation location;
  location.origin = asset_origin(platform, scheme);
  // Only a front-end address becomes the base; a folder front end resolves against the asset
  // origin.
  const std::string_view base = kind == FrontendKind::address ? frontend : location.origin;
  location.start_url = window_start_url(base, window_url);
  location.start_origin = origin_of(location.start_url);
  return location;
}

AssetLocation window_asset_location(AssetPlatform platform, const Config& config,
                                    const WindowConfig& window) {
  auto kind = FrontendKind::folder;
  std::string frontend;
  // frontend_dist is optional; only its FrontendUrl alternative makes an address, any other leaves
  // a folder with an empty front end.
  if (config.build.frontend_dist) {
    if (const auto* address = std::get_if<FrontendUrl>(&*config.build.frontend_dist)) {
      kind = FrontendKind::address;
      frontend = address->url;
    }
  }
  // The flag changes only the WebView2 origin; asset_origin ignores the scheme for WebKit.
  const auto scheme = window.use_https_scheme ? AssetScheme::secure : AssetScheme::plain;
  const auto* path = std::get_if<AppPath>(&window.url);
  const std::string url = path ? path->path : std::get<ExternalUrl>(window.url).url;
  return asset_location(platform, scheme, kind, frontend, url);
}

}  // namespace shell::core
