// The asset scheme on WebView2: requests to the asset origin's reserved host are intercepted and
// answered from the embedded asset table through the core's request resolution.
#pragma once

#include <memory>
#include <string>

#include "shell/core/assets/asset_protocol.hpp"
#include "shell/core/error.hpp"
#include "shell/win32/backend.hpp"
#include "shell/win32/webview2.hpp"

namespace shell::win32 {

// The web-resource filter that covers every address of `origin` ("http://zevurir.localhost").
std::wstring asset_request_filter(std::string_view origin);

// The header block CreateWebResourceResponse takes: "Name: value\r\n" per header, in order.
std::wstring response_header_block(const core::HttpResponse& response);

// Registers the filter for `origin` and the handler that answers each request on the UI thread
// with one lookup. The protocol is shared with the handler, which the web view keeps.
core::Result<void> install_asset_scheme(ICoreWebView2Environment& environment,
                                        ICoreWebView2& webview, std::string_view origin,
                                        std::shared_ptr<const core::AssetProtocol> protocol);

// The plugin form for Win32Backend: serves the application's table under its asset origin,
// with the origin of the window's start address as Access-Control-Allow-Origin.
WebViewPlugin asset_scheme_plugin();

}  // namespace shell::win32
