#include "shell/win32/runtime_dialog.hpp"

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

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
    TaskDialogIndirect(&config, &button, nullptr, nullptr);
  } catch (...) {
    // Without memory for the text there is no dialog; the start-up failure still follows.
  }
}

}  // namespace shell::win32
