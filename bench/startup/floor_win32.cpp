// The floor of the Windows start-up benchmark: the least a Win32 program does to show the
// program's loading page in a WebView2 web view, with none of our host around it. It has no
// start-up thread, no settings, no bridge, no dialog and no checks beyond what it needs to go on.
// With ZEV_STARTUP_TRACE set it marks the same milestones as the program, in the same form; the
// runtime's own log (the stand-in's timed mode) gives the rest.
//
// It reaches the runtime through the program's own loader code (shell/win32/loader.cpp: the same
// search, the same DLLs, in the same way), so that when that road changes both follow it. Like
// the program it keeps its web view's data in "com.zevurirod.desktop" in the user's local
// application-data folder and answers requests to the asset origin, here with the loading page's
// bytes from memory.
#include <windows.h>

#include <ole2.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstdint>
#include <memory>
#include <string>

#ifdef ZEV_FLOOR_IMPORT_COMCTL32
#include <commctrl.h>
#endif

#include ZEV_FLOOR_LOADING_PAGE  // bench::loading_page: the staged dist/index.html
#include "shell/core/app/startup_trace.hpp"
#include "shell/win32/com.hpp"
#include "shell/win32/loader.hpp"

namespace {

using shell::win32::ComPtr;
using shell::win32::CoTaskString;
using shell::win32::make_completion_handler;
using shell::win32::make_handler;

constexpr wchar_t start_address[] = L"http://zevurir.localhost/";
constexpr wchar_t request_filter[] = L"http://zevurir.localhost/*";

struct Floor {
  HWND window = nullptr;
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> webview;
  int status = 0;
};
Floor floor_state;

void give_up() {
  floor_state.status = 1;
  PostQuitMessage(1);
}

HRESULT answer_request(ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<IStream> body = ComPtr<IStream>::adopt(
      SHCreateMemStream(reinterpret_cast<const BYTE*>(bench::loading_page.data()),
                        static_cast<UINT>(bench::loading_page.size())));
  ComPtr<ICoreWebView2WebResourceResponse> response;
  HRESULT result = floor_state.environment->CreateWebResourceResponse(
      body.get(), 200, L"OK", L"Content-Type: text/html", response.put());
  if (SUCCEEDED(result)) result = args->put_Response(response.get());
  return result;
}

HRESULT on_controller(HRESULT result, ICoreWebView2Controller* controller) {
  if (FAILED(result) || controller == nullptr) {
    give_up();
    return S_OK;
  }
  floor_state.controller = ComPtr<ICoreWebView2Controller>::retain(controller);
  controller->get_CoreWebView2(floor_state.webview.put());
  RECT client{};
  GetClientRect(floor_state.window, &client);
  controller->put_Bounds(client);
  EventRegistrationToken token{};
  floor_state.webview->add_WebResourceRequested(
      make_handler<ICoreWebView2WebResourceRequestedEventHandler>(&answer_request).get(), &token);
  floor_state.webview->AddWebResourceRequestedFilter(request_filter,
                                                     COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  floor_state.webview->Navigate(start_address);
  return S_OK;
}

HRESULT on_environment(HRESULT result, ICoreWebView2Environment* environment) {
  if (FAILED(result) || environment == nullptr) {
    give_up();
    return S_OK;
  }
  floor_state.environment = ComPtr<ICoreWebView2Environment>::retain(environment);
  environment->CreateCoreWebView2Controller(
      floor_state.window,
      make_completion_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
          &on_controller)
          .get());
  return S_OK;
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SIZE:
      if (floor_state.controller) {
        RECT client{};
        GetClientRect(window, &client);
        floor_state.controller->put_Bounds(client);
      }
      return 0;
    case WM_DESTROY:
      // The web view goes while its window still exists.
      if (floor_state.controller) floor_state.controller->Close();
      floor_state.webview.reset();
      floor_state.controller.reset();
      floor_state.environment.reset();
      PostQuitMessage(floor_state.status);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  shell::core::startup_mark("main");
  // The variants that measure what the program's imports cost the floor bind the same DLLs at
  // load time and call none of them (the Common Controls variant has the program's manifest).
  [[maybe_unused]] static void* volatile imports[] = {
      nullptr,
#ifdef ZEV_FLOOR_IMPORT_COMCTL32
      reinterpret_cast<void*>(&TaskDialogIndirect),
#endif
  };
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  if (FAILED(OleInitialize(nullptr))) return 1;
  // No version query of its own: creating the environment finds the runtime, as the loader's
  // export does.
  const std::unique_ptr<shell::win32::WebViewLoader> loader = shell::win32::runtime_loader();
  shell::core::startup_mark("event loop created");

  CoTaskString local;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, local.put()))) return 1;
  const std::wstring data_folder = std::wstring(local.view()) + L"\\com.zevurirod.desktop";
  CreateDirectoryW(data_folder.c_str(), nullptr);
  shell::core::startup_mark("data folder ready");

  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.lpszClassName = L"ZevurirOdFloor";
#ifdef ZEV_FLOOR_PROGRAM_WINDOW
  // What the program's window must do besides: paint the loading page's colour before the page
  // does, keep that paint off the web view, and take the focus.
  constexpr std::uint32_t background = ZEV_LOADING_PAGE_BACKGROUND;
  window_class.hbrBackground =
      CreateSolidBrush(RGB(background >> 16 & 0xFF, background >> 8 & 0xFF, background & 0xFF));
  constexpr DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
#else
  constexpr DWORD style = WS_OVERLAPPEDWINDOW;
#endif
  RegisterClassExW(&window_class);
  floor_state.window =
      CreateWindowExW(0, window_class.lpszClassName, L"Zevurir OD floor", style, CW_USEDEFAULT,
                      CW_USEDEFAULT, 1360, 860, nullptr, nullptr, instance, nullptr);
  if (floor_state.window == nullptr) return 1;
  ShowWindow(floor_state.window, SW_SHOWNORMAL);
  UpdateWindow(floor_state.window);
#ifdef ZEV_FLOOR_PROGRAM_WINDOW
  SetForegroundWindow(floor_state.window);
  SetFocus(floor_state.window);
#endif
  shell::core::startup_mark("window shown");

  if (FAILED(loader->create_environment(
          data_folder.c_str(), nullptr,
          make_completion_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
              &on_environment)
              .get()))) {
    return 1;
  }
  shell::core::startup_mark("window opened");

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  OleUninitialize();
  return floor_state.status;
}
