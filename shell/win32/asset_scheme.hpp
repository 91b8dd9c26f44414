// The asset scheme on WebView2: requests to the asset origin's reserved host are intercepted and
// answered by the core's asset handler.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/core/app/web_view_services.hpp"
#include "shell/core/assets/asset_protocol.hpp"
#include "shell/core/error.hpp"
#include "shell/win32/webview2.hpp"

namespace shell::win32 {

// The web-resource filters that cover every address of `origin` ("http://zevurir.localhost"),
// with the default port and with any port written out: no request to the asset host is left to
// go on to the network, which for a *.localhost host is the loopback interface.
std::vector<std::wstring> asset_request_filters(std::string_view origin);

// The header block CreateWebResourceResponse takes: "Name: value\r\n" per header, in order.
std::wstring response_header_block(const core::HttpResponse& response);

// Registers the filters for `origin` and the handler that answers each request on the UI thread
// through `assets`, which the web view keeps. Every intercepted request gets an answer: when
// making it fails, a plain-text 500.
core::Result<void> install_asset_scheme(ICoreWebView2Environment& environment,
                                        ICoreWebView2& webview, std::string_view origin,
                                        core::AssetHandler assets);

}  // namespace shell::win32
