#include "shell/win32/window.hpp"

#include <cstring>
#include <utility>
#include <vector>

#include "shell/core/app/startup_trace.hpp"
#include "shell/win32/com.hpp"
#include "shell/win32/dpi.hpp"
#include "shell/win32/system_error.hpp"
#include "shell/win32/title_bar.hpp"

namespace shell::win32 {
namespace {

constexpr wchar_t window_class_name[] = L"ZevurirOdWindow";
// The web view's window is a child: clipping it keeps the parent from painting over the page
// while the window is resized.
constexpr DWORD window_style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD window_ex_style = 0;
// Posted to the window for its content's deferred work.
constexpr UINT deferred_message = WM_APP + 1;

// The icon goes with the class, so the window has it from the moment it exists and the system
// takes it in once, rather than once more for each WM_SETICON. The class, and its icon, last as
// long as the process.
core::Result<void> register_window_class(WNDPROC procedure, const core::Icon& icon) {
  static bool registered = false;
  if (registered) return {};
  // Without an icon of its own the window shows the system's default one.
  HICON class_icon = create_icon_from_rgba(icon);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hIcon = class_icon;
  window_class.hIconSm = class_icon;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // No class brush: each window paints its own background (WM_ERASEBKGND).
  window_class.lpszClassName = window_class_name;
  if (RegisterClassExW(&window_class) == 0) {
    auto failed = last_error();
    if (class_icon != nullptr) DestroyIcon(class_icon);
    return failed;
  }
  registered = true;
  return {};
}

}  // namespace

SIZE client_size_at_dpi(const WindowSizes& sizes, UINT dpi) noexcept {
  return SIZE{scale_to_dpi(sizes.width, dpi), scale_to_dpi(sizes.height, dpi)};
}

HICON create_icon_from_rgba(const core::Icon& icon) noexcept {
  const auto width = static_cast<LONG>(icon.width);
  const auto height = static_cast<LONG>(icon.height);
  if (width <= 0 || height <= 0 ||
      icon.rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
    return nullptr;
  }
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = width;
  header.bV5Height = -height;  // top-down rows, as the image stores them
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;

  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                   &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (color == nullptr || bits == nullptr) {
    if (color != nullptr) DeleteObject(color);
    return nullptr;
  }
  // RGBA in, BGRA out: the DIB's byte order on little-endian x86.
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
    out[i + 0] = icon.rgba[i + 2];
    out[i + 1] = icon.rgba[i + 1];
    out[i + 2] = icon.rgba[i + 0];
    out[i + 3] = icon.rgba[i + 3];
  }
  // The alpha channel decides; the mask only has to exist.
  HBITMAP mask = CreateBitmap(width, height, 1, 1, nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = color;
  info.hbmMask = mask;
  HICON result = mask != nullptr ? CreateIconIndirect(&info) : nullptr;
  DeleteObject(color);
  if (mask != nullptr) DeleteObject(mask);
  return result;
}

Window::Window(WindowSizes sizes, COLORREF background, DestroyedHandler on_destroyed)
    : m_background(CreateSolidBrush(background)),
      m_dpi(primary_monitor_dpi()),
      m_sizes(sizes),
      m_on_destroyed(std::move(on_destroyed)) {}

core::Result<std::unique_ptr<Window>> Window::create(const core::WindowConfig& config,
                                                     const core::Icon& icon, COLORREF background,
                                                     DestroyedHandler on_destroyed) {
  if (auto registered = register_window_class(&Window::window_proc, icon); !registered) {
    return registered.error();
  }
  std::unique_ptr<Window> window(
      new Window(WindowSizes{config.width, config.height, config.min_width, config.min_height},
                 background, std::move(on_destroyed)));
  if (window->m_background == nullptr) return last_error();

  // The window opens on the primary monitor at the default position; sizes follow its DPI.
  const SIZE client = client_size_at_dpi(window->m_sizes, window->m_dpi);
  const SIZE outer =
      window_size_for_client(client.cx, client.cy, window_style, window_ex_style, window->m_dpi);
  const std::wstring title = to_wide(config.title);
  HWND hwnd = CreateWindowExW(window_ex_style, window_class_name, title.c_str(), window_style,
                              CW_USEDEFAULT, CW_USEDEFAULT, outer.cx, outer.cy, nullptr, nullptr,
                              GetModuleHandleW(nullptr), window.get());
  if (hwnd == nullptr) return last_error();

  // Should the system have put it on another monitor after all, size it for that one.
  if (const UINT dpi = window_dpi(hwnd); dpi != window->m_dpi) {
    window->m_dpi = dpi;
    const SIZE scaled = client_size_at_dpi(window->m_sizes, dpi);
    const SIZE resized =
        window_size_for_client(scaled.cx, scaled.cy, window_style, window_ex_style, dpi);
    SetWindowPos(hwnd, nullptr, 0, 0, resized.cx, resized.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  apply_title_bar_theme(hwnd);

  ShowWindow(hwnd, SW_SHOWNORMAL);
  UpdateWindow(hwnd);
  SetForegroundWindow(hwnd);
  SetFocus(hwnd);
  core::startup_mark("window shown");
  return window;
}

Window::~Window() {
  if (m_hwnd != nullptr) {
    // Destroyed by its owner rather than by the user: no one is to be told.
    m_on_destroyed = nullptr;
    DestroyWindow(m_hwnd);
  }
  if (m_background != nullptr) DeleteObject(m_background);
}

void Window::post_deferred() noexcept {
  if (m_hwnd != nullptr) PostMessageW(m_hwnd, deferred_message, 0, 0);
}

RECT Window::client_rect() const noexcept {
  RECT rect{};
  if (m_hwnd != nullptr) GetClientRect(m_hwnd, &rect);
  return rect;
}

LRESULT CALLBACK Window::window_proc(HWND hwnd, UINT message, WPARAM wparam,
                                     LPARAM lparam) noexcept {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* window = static_cast<Window*>(create->lpCreateParams);
    window->m_hwnd = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
  }
  auto* window = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (window == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  return window->handle(message, wparam, lparam);
}

LRESULT Window::handle(UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  switch (message) {
    case WM_GETMINMAXINFO: {
      // Minimum track size is an outer size; the definition's minimum is a logical client size.
      if (m_sizes.min_width || m_sizes.min_height) {
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        const int min_client_width = scale_to_dpi(m_sizes.min_width.value_or(0), m_dpi);
        const int min_client_height = scale_to_dpi(m_sizes.min_height.value_or(0), m_dpi);
        const SIZE outer = window_size_for_client(min_client_width, min_client_height, window_style,
                                                  window_ex_style, m_dpi);
        if (m_sizes.min_width) info->ptMinTrackSize.x = outer.cx;
        if (m_sizes.min_height) info->ptMinTrackSize.y = outer.cy;
      }
      return 0;
    }
    case WM_DPICHANGED: {
      m_dpi = HIWORD(wparam);
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(m_hwnd, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_ERASEBKGND: {
      // The colour of the loading page, so nothing white shows before the page paints.
      RECT client{};
      GetClientRect(m_hwnd, &client);
      FillRect(reinterpret_cast<HDC>(wparam), &client, m_background);
      return 1;
    }
    case WM_SIZE: {
      const bool was_minimized = std::exchange(m_minimized, wparam == SIZE_MINIMIZED);
      if (m_content == nullptr) return 0;
      if (m_minimized) {
        m_content->minimized();
      } else {
        m_content->resized(client_rect());
        if (was_minimized) m_content->restored();
      }
      return 0;
    }
    case WM_PARENTNOTIFY:
      if (m_content != nullptr && LOWORD(wparam) == WM_CREATE) m_content->child_created();
      return 0;
    case WM_MOVE:
      if (m_content != nullptr) m_content->moved();
      return 0;
    case WM_ACTIVATE: {
      // The default sets the focus to this window itself; the content takes it from there.
      const LRESULT result = DefWindowProcW(m_hwnd, message, wparam, lparam);
      if (m_content != nullptr && LOWORD(wparam) != WA_INACTIVE && HIWORD(wparam) == 0) {
        m_content->focused();
      }
      return result;
    }
    case WM_SETFOCUS:
      if (m_content != nullptr) m_content->focused();
      return 0;
    case deferred_message:
      if (m_content != nullptr) m_content->run_deferred();
      return 0;
    case WM_QUERYENDSESSION:
      // Nothing to save: the session may end. From here the runtime's processes may go first.
      if (m_content != nullptr) m_content->session_ending(true);
      return TRUE;
    case WM_ENDSESSION:
      if (wparam == FALSE) {
        if (m_content != nullptr) m_content->session_ending(false);
        return 0;
      }
      // The session ends: the window closes as if the user closed it, before the system ends
      // the process, so the program leaves with status 0.
      if (m_content != nullptr) m_content->session_ending(true);
      DestroyWindow(m_hwnd);
      return 0;
    case WM_DESTROY: {
      // The content goes first, while its child windows still exist.
      if (auto* content = std::exchange(m_content, nullptr)) content->destroying();
      SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, 0);
      m_hwnd = nullptr;
      if (auto on_destroyed = std::move(m_on_destroyed)) {
        try {
          on_destroyed();
        } catch (...) {
        }
      }
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(m_hwnd, message, wparam, lparam);
}

}  // namespace shell::win32
