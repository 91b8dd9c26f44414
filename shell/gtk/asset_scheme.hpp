// The asset scheme on WebKitGTK: a custom URI scheme whose every request is answered from the
// embedded asset table by the core's request resolution.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "shell/core/assets/asset_origin.hpp"
#include "shell/core/assets/embedded_assets.hpp"
#include "shell/core/error.hpp"

namespace shell::gtk {

// Registers the asset scheme on `context` as a secure, CORS-enabled scheme. `assets` must
// outlive the context; `allow_origin` is the origin of the window's start address.
core::Result<void> register_asset_scheme(WebKitWebContext* context,
                                         const core::EmbeddedAssets& assets,
                                         std::string allow_origin);

}  // namespace shell::gtk
