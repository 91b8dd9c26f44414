// The asset scheme on WebKitGTK: a custom URI scheme whose every request is answered by the
// core's asset handler.
#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

#include "shell/core/app/web_view_services.hpp"
#include "shell/core/error.hpp"

namespace shell::gtk {

// Registers the scheme of `origin` ("zevurir://localhost") on `context` as a secure, CORS-enabled
// scheme whose requests `assets` answers.
core::Result<void> register_asset_scheme(WebKitWebContext* context, std::string_view origin,
                                         core::AssetHandler assets);

}  // namespace shell::gtk
