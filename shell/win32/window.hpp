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

// What fills a window's client area (the web view), told of what happens to the window. Calls
// come from the window's thread, from its window procedure.
class WindowContent {
 public:
  virtual void resized(const RECT& client) noexcept = 0;
  virtual void minimized() noexcept = 0;
  virtual void restored() noexcept = 0;
  virtual void moved() noexcept = 0;
  // The window was activated or got the keyboard focus.
  virtual void focused() noexcept = 0;
  // WM_DESTROY: the last moment the window and its children exist. No call follows.
  virtual void destroying() noexcept = 0;
  // Work the content asked for with Window::post_deferred().
  virtual void run_deferred() noexcept = 0;
  // The user's session may be ending (true: WM_QUERYENDSESSION), or it goes on after all
  // (false: WM_ENDSESSION without the end). While it may end, nothing is started anew.
  virtual void session_ending(bool ending) noexcept = 0;
  // A window was made somewhere below this one (WM_PARENTNOTIFY), by us or by the web view.
  virtual void child_created() noexcept = 0;

 protected:
  ~WindowContent() = default;
};

class Window {
 public:
  // Called once the native window has been destroyed.
  using DestroyedHandler = std::function<void()>;

  // Creates, shows and focuses the window. The position is left to the system; `background`
  // paints the client area wherever no content covers it.
  static core::Result<std::unique_ptr<Window>> create(const core::WindowConfig& config,
                                                      const core::Icon& icon, COLORREF background,
                                                      DestroyedHandler on_destroyed);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  HWND hwnd() const noexcept { return m_hwnd; }
  RECT client_rect() const noexcept;
  // `content` stays told until it is replaced or the window is destroyed.
  void set_content(WindowContent* content) noexcept { m_content = content; }
  // Calls the content's run_deferred() from the event loop, outside whatever runs now.
  void post_deferred() noexcept;

 private:
  Window(WindowSizes sizes, COLORREF background, DestroyedHandler on_destroyed);
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam,
                                      LPARAM lparam) noexcept;
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam) noexcept;

  HWND m_hwnd = nullptr;
  HBRUSH m_background;
  UINT m_dpi;
  WindowSizes m_sizes;
  bool m_minimized = false;
  WindowContent* m_content = nullptr;
  DestroyedHandler m_on_destroyed;
};

}  // namespace shell::win32
