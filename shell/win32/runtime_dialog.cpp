#include "shell/win32/runtime_dialog.hpp"

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <string>
#include <string_view>

#include "shell/core/standard_error.hpp"
#include "shell/win32/system_error.hpp"

namespace shell::win32 {
namespace {

HRESULT CALLBACK dialog_callback(HWND /*dialog*/, UINT notification, WPARAM /*wparam*/,
                                 LPARAM lparam, LONG_PTR /*data*/) noexcept {
  if (notification == TDN_HYPERLINK_CLICKED) {
    const auto* url = reinterpret_cast<const wchar_t*>(lparam);
    ShellExecuteW(nullptr, nullptr, url, nullptr, nullptr, SW_SHOWNORMAL);
    // Anything but S_OK here keeps the dialog open.
    return S_FALSE;
  }
  return S_OK;
}

constexpr std::string_view not_shown_prefix = "The missing-runtime dialog could not be shown: ";

// One line on standard error; the start-up failure that follows still ends the process.
void report_not_shown(const std::string& why) {
  core::write_stderr(std::string(not_shown_prefix) + why + "\n");
}

}  // namespace

std::wstring missing_runtime_text(std::wstring_view download_url) {
  std::wstring text = L"Could not find the WebView2 Runtime.\n\n";
  text += L"Make sure it is installed or download it from <a href=\"";
  text += download_url;
  text += L"\">";
  text += download_url;
  text += L"</a>\n\n";
  text +=
      L"You may have it installed on another user account, but it is not available for this one.\n";
  return text;
}

void show_missing_runtime_dialog(std::wstring_view download_url) noexcept {
  try {
    const std::wstring content = missing_runtime_text(download_url);
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = nullptr;
    config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.pszWindowTitle = L"Error";
    config.pszMainIcon = TD_ERROR_ICON;
    config.pszContent = content.c_str();
    config.pfCallback = &dialog_callback;
    int button = 0;
    const HRESULT result = TaskDialogIndirect(&config, &button, nullptr, nullptr);
    // Closing the dialog yields OK or Cancel. Any other outcome means it never appeared, for
    // example for want of a desktop (Wine then reports success with no button at all).
    if (FAILED(result)) {
      report_not_shown(describe_hresult(result));
    } else if (button != IDOK && button != IDCANCEL) {
      report_not_shown("it ended with no button pressed (" + std::to_string(button) + ")");
    }
  } catch (...) {
    core::write_stderr(not_shown_prefix);
    core::write_stderr("out of memory\n");
  }
}

}  // namespace shell::win32
