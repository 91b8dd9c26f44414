// Whether the title bar is drawn dark, and how Windows is asked for it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

namespace shell::win32 {

struct TitleBarInputs {
  // AppsUseLightTheme of the user's personalisation settings; absent where it cannot be read.
  std::optional<std::uint32_t> apps_use_light_theme;
  // The system's own report of dark mode for applications, consulted only without the value.
  bool system_reports_dark = false;
  bool high_contrast = false;
  std::uint32_t windows_build = 0;
};

// The DwmSetWindowAttribute attribute that asks for a dark title bar, or nothing when the
// title bar stays light: light mode, high contrast, or a build without dark title bars.
std::optional<DWORD> dark_title_bar_attribute(const TitleBarInputs& inputs) noexcept;

// Reads the inputs from this system.
TitleBarInputs read_title_bar_inputs() noexcept;

// Applies the decision to `window`; a light title bar needs no call.
void apply_title_bar_theme(HWND window) noexcept;

}  // namespace shell::win32
