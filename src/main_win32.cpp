// The Windows executable's entry point. A GUI program: it takes no arguments and shows no
// console; everything it needs is compiled in and assembled on the start-up thread.
#include <windows.h>

#include <cstdint>
#include <new>

#include "shell/core/app/startup.hpp"
#include "shell/core/standard_error.hpp"
#include "shell/win32/backend.hpp"
#include "shell/win32/process.hpp"
#include "shell/win32/startup_platform.hpp"
#include "src/context.hpp"
#include "src/generated_data.hpp"

#ifndef ZEV_WEBVIEW2_DOWNLOAD_URL
#error "ZEV_WEBVIEW2_DOWNLOAD_URL must name the WebView2 download page"
#endif
#ifndef ZEV_LOADING_PAGE_BACKGROUND
#error "ZEV_LOADING_PAGE_BACKGROUND must give the loading page's background as 0xRRGGBB"
#endif

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Before anything could load a DLL by name.
  shell::win32::restrict_dll_search();
  // Every allocation that fails stops the process at once.
  std::set_new_handler(&shell::win32::stop_on_allocation_failure);
  // Every line for standard error goes out byte for byte, or is lost when there is no stream.
  shell::core::set_stderr_writer(&shell::win32::write_standard_error);

  constexpr std::uint32_t background = ZEV_LOADING_PAGE_BACKGROUND;
  shell::win32::Win32StartupPlatform platform;
  shell::win32::Win32Backend backend(
      L"" ZEV_WEBVIEW2_DOWNLOAD_URL,
      RGB(background >> 16 & 0xFF, background >> 8 & 0xFF, background & 0xFF));
  return shell::core::run_main(platform, backend, app::build_context, app::embedded_assets());
}
