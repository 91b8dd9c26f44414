// The icon list every window of the program carries.
#pragma once

#include <span>

#include "shell/core/app/context.hpp"

namespace shell::gtk {

// Makes `icons` (every size a program has; constant data that outlives the windows) GTK's
// default icon list, which the windows then carry in place of the context's one default icon:
// the window manager's _NET_WM_ICON holds each size, so a dock or switcher picks a sharp one
// instead of scaling one image. Call it before the first window opens; GTK need not be started.
void set_window_icons(std::span<const core::Icon> icons);

// Whether a program gave GTK its icon list.
bool has_window_icons();

}  // namespace shell::gtk
