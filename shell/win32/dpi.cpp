/*
 * Sets the process's DPI awareness once and turns logical sizes into pixels for a window's or
 * monitor's DPI. Newer system entry points are looked up once each and preferred; when one is
 * missing or fails, the code falls back to an older call, and DPI queries end at the screen's
 * device DPI or default_dpi.
 */
#include "shell/win32/dpi.hpp"

#include <shellscalingapi.h>

#include <cmath>
#include <mutex>

#include "shell/win32/process.hpp"

namespace shell::win32 {
namespace {

// Newer entry points are looked up at run time, so the executable still starts on systems
// that lack them.
using SetProcessDpiAwarenessContextFn = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
using SetProcessDpiAwarenessFn = HRESULT(WINAPI*)(PROCESS_DPI_AWARENESS);
using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, MONITOR_DPI_TYPE, UINT*, UINT*);
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

// The screen device context's horizontal DPI; default_dpi when there is no context or it reports
// no positive value.
UINT system_dpi() noexcept {
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return default_dpi;
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : default_dpi;
}

UINT monitor_dpi(HMONITOR monitor) noexcept {
  static const auto get_dpi_for_monitor =
      system_function<GetDpiForMonitorFn>(L"shcore.dll", "GetDpiForMonitor");
  if (monitor != nullptr && get_dpi_for_monitor != nullptr) {
    UINT x = 0;
    UINT y = 0;
    // A zero x counts as no answer and falls through to the system DPI.
    if (SUCCEEDED(get_dpi_for_monitor(monitor, MDT_EFFECTIVE_DPI, &x, &y)) && x != 0) return x;
  }
  return system_dpi();
}

}  // namespace

void enable_dpi_awareness() noexcept {
  static std::once_flag once;
  // Only the first call acts. It tries per-monitor v2, then per-monitor awareness, then
  // system-wide awareness.
  std::call_once(once, []() noexcept {
    if (const auto set_context = system_function<SetProcessDpiAwarenessContextFn>(
            L"user32.dll", "SetProcessDpiAwarenessContext")) {
      if (set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) return;
    }
    if (const auto set_awareness =
            system_function<SetProcessDpiAwarenessFn>(L"shcore.dll", "SetProcessDpiAwareness")) {
      if (SUCCEEDED(set_awareness(PROCESS_PER_MONITOR_DPI_AWARE))) return;
    }
    SetProcessDPIAware();
  });
}

int scale_to_dpi(double logical, UINT dpi) noexcept {
  // Rounded, not truncated: 101 logical at 1.5 times default_dpi is 151.5, giving 152.
  return static_cast<int>(std::lround(logical * static_cast<double>(dpi) / default_dpi));
}

UINT window_dpi(HWND window) noexcept {
  static const auto get_dpi_for_window =
      system_function<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
  if (window != nullptr && get_dpi_for_window != nullptr) {
    if (const UINT dpi = get_dpi_for_window(window); dpi != 0) return dpi;
  }
  // A null window, or one whose DPI query failed, resolves to its nearest or the primary monitor.
  return monitor_dpi(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY));
}

UINT primary_monitor_dpi() noexcept {
  return monitor_dpi(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

SIZE window_size_for_client(int client_width, int client_height, DWORD style, DWORD ex_style,
                            UINT dpi) noexcept {
  static const auto adjust_for_dpi =
      system_function<AdjustWindowRectExForDpiFn>(L"user32.dll", "AdjustWindowRectExForDpi");
  RECT rect{0, 0, client_width, client_height};
  if (adjust_for_dpi == nullptr || !adjust_for_dpi(&rect, style, FALSE, ex_style, dpi)) {
    // The failed call may have changed rect, so it is reset. The older call then sizes the frame
    // without the given dpi.
    rect = RECT{0, 0, client_width, client_height};
    AdjustWindowRectEx(&rect, style, FALSE, ex_style);
  }
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace shell::win32
