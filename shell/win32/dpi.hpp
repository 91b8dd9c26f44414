// Per-monitor scale awareness and the conversion of logical sizes to physical pixels.
#pragma once

#include <windows.h>

namespace shell::win32 {

inline constexpr UINT default_dpi = 96;

// Declares the process aware of each monitor's scale: per-monitor version 2 where the system
// offers it, else per-monitor, else system-wide. Runs once per process; later calls do nothing.
void enable_dpi_awareness() noexcept;

// `logical` device-independent pixels at `dpi`, rounded to the nearest physical pixel.
int scale_to_dpi(double logical, UINT dpi) noexcept;

// The DPI of the monitor a window is on (or of the system, where the system cannot tell).
UINT window_dpi(HWND window) noexcept;
// The DPI of the monitor that a new window at the default position opens on.
UINT primary_monitor_dpi() noexcept;

// The outer window size whose client area is `client_width` by `client_height` physical pixels
// for a window with `style` and `ex_style`, at `dpi`.
SIZE window_size_for_client(int client_width, int client_height, DWORD style, DWORD ex_style,
                            UINT dpi) noexcept;

}  // namespace shell::win32
