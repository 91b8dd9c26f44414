// The program's settings record: the shell's defaults with this program's own values.
#pragma once

#include <array>
#include <string_view>

#include "shell/core/config/config.hpp"

namespace app {

// Icon files for the packages and the executable; the Windows icon comes before the macOS one.
inline constexpr std::array<std::string_view, 5> icon_files = {
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico",
    "icons/icon.icns"};

// The application's only window, label "main".
shell::core::WindowConfig make_main_window();

// The whole settings record with the main window as its only window.
shell::core::Config make_config();

}  // namespace app
