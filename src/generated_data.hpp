// Constant data that the build generates into the build tree and compiles into the program.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "shell/core/assets/embedded_assets.hpp"

namespace shell::core {
struct Icon;
}

namespace app {

// The embedded asset table, generated from the front-end folder named by the settings record.
const shell::core::EmbeddedAssets& embedded_assets();

// The default window icon: the 32-pixel image of the icon set decoded at build time,
// 32 x 32 pixels, RGBA, 8 bits a channel, not premultiplied, rows top to bottom.
inline constexpr std::uint32_t default_window_icon_size = 32;
extern const std::uint8_t default_window_icon_rgba[4096];

// Linux only: every size of the icon set, smallest first, in the same form, for the window's
// icon list (the Windows executable carries its sizes as icon resources).
std::span<const shell::core::Icon> window_icon_set();

// The web application address, the one the loading page replaces itself with: ZEV_APP_URL, or
// the address the front end's page names. Empty when there is none.
extern const std::string_view web_app_url;

}  // namespace app
