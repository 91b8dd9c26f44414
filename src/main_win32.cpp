// The Windows executable's entry point. A GUI program: it takes no arguments and shows no
// console; everything it needs is compiled in and assembled on the start-up thread.
#include <windows.h>

#include "shell/core/app/startup.hpp"
#include "shell/win32/backend.hpp"
#include "shell/win32/startup_platform.hpp"
#include "src/context.hpp"
#include "src/generated_data.hpp"

#ifndef ZEV_WEBVIEW2_DOWNLOAD_URL
#error "ZEV_WEBVIEW2_DOWNLOAD_URL must name the WebView2 download page"
#endif

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  shell::win32::Win32StartupPlatform platform;
  shell::win32::Win32Backend backend(L"" ZEV_WEBVIEW2_DOWNLOAD_URL);
  return shell::core::run_main(platform, backend, app::build_context, app::embedded_assets());
}
