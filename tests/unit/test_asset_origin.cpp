/*
 * Checks how asset origins and window start addresses are built from the platform, scheme and
 * front-end settings. asset_origin gives the fixed origin each platform serves assets from.
 * asset_location combines that origin with the front-end kind and a window's address to produce a
 * start URL, and window_asset_location does the same from a Config and a WindowConfig. origin_of
 * reduces an absolute address to its scheme, host and port.
 */
#include "shell/core/assets/asset_origin.hpp"

#include <gtest/gtest.h>

namespace {

using namespace shell::core;

// On WebKit the scheme makes no difference, while on WebView2 it chooses between http and https.
TEST(AssetOrigin, OriginPerPlatform) {
  EXPECT_EQ(asset_origin(AssetPlatform::webkit, AssetScheme::plain), "zevurir://localhost");
  EXPECT_EQ(asset_origin(AssetPlatform::webkit, AssetScheme::secure), "zevurir://localhost");
  EXPECT_EQ(asset_origin(AssetPlatform::webview2, AssetScheme::plain), "http://zevurir.localhost");
  EXPECT_EQ(asset_origin(AssetPlatform::webview2, AssetScheme::secure),
            "https://zevurir.localhost");
}

TEST(AssetOrigin, ResolvesWindowStartAddresses) {
  // Each tuple is front-end kind, front-end source, window address and expected start URL. For a
  // folder, "index.html" maps to the origin root while "/index.html" keeps its path. For an
  // address, a relative path joins onto the front end's path and a leading slash resets to its
  // host root. Full URLs pass through unchanged.
  const std::tuple<FrontendKind, std::string_view, std::string_view, std::string_view> cases[] = {
      {FrontendKind::folder, "", "index.html", "http://zevurir.localhost/"},
      {FrontendKind::folder, "", "/index.html", "http://zevurir.localhost/index.html"},
      {FrontendKind::folder, "", "pages/about.html", "http://zevurir.localhost/pages/about.html"},
      {FrontendKind::folder, "", "https://example.test:8443/a?b#c",
       "https://example.test:8443/a?b#c"},
      {FrontendKind::address, "http://127.0.0.1:5173/app/", "index.html",
       "http://127.0.0.1:5173/app/index.html"},
      {FrontendKind::address, "http://127.0.0.1:5173/app/", "/root.html",
       "http://127.0.0.1:5173/root.html"},
  };
  for (const auto& [kind, frontend, url, start] : cases) {
    const AssetLocation location =
        asset_location(AssetPlatform::webview2, AssetScheme::plain, kind, frontend, url);
    // The origin stays the asset origin even when the start URL points to another server.
    EXPECT_EQ(location.origin, "http://zevurir.localhost");
    EXPECT_EQ(location.start_url, start) << url;
  }

  // On WebKit, "index.html" also becomes the root, and start_origin is the start URL's origin
  // without the trailing slash.
  const AssetLocation linux_main = asset_location(AssetPlatform::webkit, AssetScheme::plain,
                                                  FrontendKind::folder, "../dist", "index.html");
  EXPECT_EQ(linux_main.start_url, "zevurir://localhost/");
  EXPECT_EQ(linux_main.start_origin, "zevurir://localhost");
}

TEST(AssetOrigin, WindowOfTheSettingsRecord) {
  Config config;
  config.build.frontend_dist = ConfigPath("../dist");
  WindowConfig window;  // "index.html" on the plain scheme
  EXPECT_EQ(window_asset_location(AssetPlatform::webview2, config, window).start_url,
            "http://zevurir.localhost/");
  EXPECT_EQ(window_asset_location(AssetPlatform::webkit, config, window).start_url,
            "zevurir://localhost/");
  // Setting use_https_scheme switches the WebView2 start origin to https.
  window.use_https_scheme = true;
  EXPECT_EQ(window_asset_location(AssetPlatform::webview2, config, window).start_origin,
            "https://zevurir.localhost");

  // With an address front end, an AppPath resolves against the development server's path, and an
  // ExternalUrl passes through unchanged even on WebKit.
  config.build.frontend_dist = FrontendUrl{"http://127.0.0.1:5173/app/"};
  window.url = AppPath{"index.html"};
  EXPECT_EQ(window_asset_location(AssetPlatform::webview2, config, window).start_url,
            "http://127.0.0.1:5173/app/index.html");
  window.url = ExternalUrl{"https://example.test/x"};
  EXPECT_EQ(window_asset_location(AssetPlatform::webkit, config, window).start_url,
            "https://example.test/x");
}

TEST(AssetOrigin, OriginOfAnAddress) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"zevurir://localhost/", "zevurir://localhost"},
      {"http://localhost:8000/app/chat/", "http://localhost:8000"},
      {"https://user:pw@example.test/x", "https://example.test"},
      {"http://zevurir.localhost@evil.test@remote.test/", "http://remote.test"},
      {"http://zevurir.localhost?q#f", "http://zevurir.localhost"},
      {"index.html", ""},
      {"/app/chat/", ""},
  };
  for (const auto& [url, origin] : cases) {
    EXPECT_EQ(origin_of(url), origin) << url;
  }
}

}  // namespace
