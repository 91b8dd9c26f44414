// The native window that hosts one web view.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/core/app/context.hpp"
#include "shell/core/config/config.hpp"
#include "shell/core/error.hpp"

namespace shell::win32 {

// Sizes of a window in logical pixels, as its definition gives them.
struct WindowSizes {
  double width = 0;
  double height = 0;
  std::optional<double> min_width;
  std::optional<double> min_height;
};

// A window's client size in physical pixels at `dpi`.
SIZE client_size_at_dpi(const WindowSizes& sizes, UINT dpi) noexcept;

// An HICON made from an RGBA image (32 bits a pixel, not premultiplied). Null on failure.
HICON create_icon_from_rgba(const core::Icon& icon) noexcept;

class Window {
 public:
  // Called with the new client size whenever it changes.
  using ResizeHandler = std::function<void(const RECT& client)>;
  // Called once the native window has been destroyed.
  using DestroyedHandler = std::function<void()>;

  // Creates, shows and focuses the window. The position is left to the system.
  static core::Result<std::unique_ptr<Window>> create(const core::WindowConfig& config,
                                                      const core::Icon& icon,
                                                      DestroyedHandler on_destroyed);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  HWND hwnd() const noexcept { return m_hwnd; }
  RECT client_rect() const noexcept;
  void set_resize_handler(ResizeHandler handler) { m_on_resize = std::move(handler); }

 private:
  Window(WindowSizes sizes, DestroyedHandler on_destroyed);
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam,
                                      LPARAM lparam) noexcept;
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam) noexcept;

  HWND m_hwnd = nullptr;
  HICON m_icon = nullptr;
  UINT m_dpi;
  WindowSizes m_sizes;
  ResizeHandler m_on_resize;
  DestroyedHandler m_on_destroyed;
};

}  // namespace shell::win32
